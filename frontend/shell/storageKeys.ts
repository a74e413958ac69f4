// Every key that more than one part of the front end reads or writes, so that a writer and
// its readers cannot drift apart. Values are always texts; owners convert them themselves.
// Local storage: settings. Session storage: one-shot "1" flags that a page hands to the page
// it opens; the receiver removes a flag when it reads it.
export const STORAGE_KEYS = {
  /** local: "light", "dark" or "gray" */
  THEME_KEY: 'app_theme',
  /** local: "zh", "en" or "cht" */
  LANG_KEY: 'app_lang',
  /** reserved, unused */
  BLE_HEARTBEAT_INTERVAL: 'ble_heartbeat_interval_sec',
  /** local: filter text of the serial assistant's saved commands */
  SERIAL_SEARCH_INPUT: 'serial_search_input',
  /** local: JSON object of command groups (a JSON array is read as the default group) */
  SERIAL_SAVED_COMMANDS: 'serial_saved_commands',
  /** local: name of the selected command group */
  SERIAL_CURRENT_GROUP: 'serial_current_group',
  /** local: "true" once the very first start has handed over to the main window */
  STARTUP_ANIMATION_DONE: 'startup_animation_done',
  /** local: start of the last automatic update check, epoch milliseconds as decimal text */
  DESKTOP_UPDATE_LAST_CHECKED_AT: 'desktop_update_last_checked_at',
  /** reserved, unused */
  DESKTOP_HOME_ACTIVE_PANEL: 'desktop_home_active_panel',
  /** reserved, unused */
  DESKTOP_HOME_REMEMBER_PANEL: 'desktop_home_remember_panel',
  /** local: serial configuration connect mode, "0" manual, anything else automatic */
  SERIAL_CONFIG_AUTO_CONNECT: 'serial_config_auto_connect',
  /** session flag: the serial configuration page is opened from the home dashboard */
  SERIAL_CONFIG_ENTRY_FROM_HOME: 'serial_config_entry_from_home',
  /** session flag: connect directly instead of searching (never set to "1") */
  SERIAL_CONFIG_CONNECT_FROM_HOME: 'serial_config_connect_from_home',
  /** session flag: the serial link was just closed with a device restart */
  SERIAL_CONFIG_DELAY_HOME_SCAN: 'serial_config_delay_home_scan',
  /** session flag: the Bluetooth configuration page is opened from the home dashboard */
  BLUETOOTH_CONFIG_ENTRY_FROM_HOME: 'bluetooth_config_entry_from_home',
  /** session flag: open the Bluetooth connection panel instead of reading the device */
  BLUETOOTH_CONFIG_FORCE_DIALOG: 'bluetooth_config_force_dialog',
} as const
