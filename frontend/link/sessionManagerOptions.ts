// What both device stores hand their device manager: a logger that writes to the log file and to
// the in-page log, the message catalog, the notices, local storage, and the field schemas along
// which a save finds its writes.

import { CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema } from '../params/configFieldSchema'
import type { DeviceManagerOptions } from '../params/deviceManager'
import { translate } from '../shell/i18n'
import type { useLogStore } from '../shell/logStore'
import { $log } from '../shell/logger'
import { toast } from '../shell/toast'

export function sessionManagerOptions(
  logStore: ReturnType<typeof useLogStore>,
): Pick<DeviceManagerOptions, 'logger' | 'translate' | 'notify' | 'storage' | 'changeSchemas'> {
  const logBoth = (level: 'info' | 'warn' | 'error') => (text: string) => {
    $log[level](text)
    logStore[level](text)
  }
  const logTraffic = (direction: 'rx' | 'tx') => (message: string, data: string, name?: string) => {
    $log.info(`[${direction.toUpperCase()}] ${message}${name ? ` (${name})` : ''}`)
    logStore[direction](message, data, name)
  }
  return {
    logger: { info: logBoth('info'), warn: logBoth('warn'), error: logBoth('error'), rx: logTraffic('rx'), tx: logTraffic('tx') },
    translate: (key, values) => translate(key, values ?? {}),
    notify: { warning: (text, timeout) => toast.warning(text, timeout) },
    changeSchemas: [CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema],
    storage: {
      get: (key) => localStorage.getItem(key),
      set: (key, value) => localStorage.setItem(key, value),
      remove: (key) => localStorage.removeItem(key),
    },
  }
}
