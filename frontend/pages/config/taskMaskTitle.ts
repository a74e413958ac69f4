// The title of a configuration page's activity mask: the store's running task, else the stage
// of the first read.
const TITLE_KEYS: Record<string, string> = {
  wake: 'bluetooth.waking_up',
  read: 'bluetooth.reading',
  save: 'config.saving',
  reboot: 'config.restarting',
  reset: 'config.resetting',
}

/** The catalog key of the mask's title. */
export function taskMaskTitleKey(activeTask: unknown, initStage: unknown): string {
  return TITLE_KEYS[String(activeTask)] ?? (initStage === 'wake' ? 'bluetooth.waking_up' : 'common.loading')
}
