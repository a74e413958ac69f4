// The fixed vocabulary of the point-to-point DTUs' AT command set.

/** Longest line in either direction, without its CR LF. */
export const AT_MAX_LINE = 576

export const AT_ERROR_CODES = [
  'SYNTAX', 'TOO_LONG', 'INVALID', 'UNSUPPORTED', 'BUSY', 'READONLY', 'FLASH_ERROR', 'INTERNAL',
] as const
export type AtErrorReply = (typeof AT_ERROR_CODES)[number]

export const AT_TX_ERRORS = ['CHANNEL_BUSY', 'RADIO_TIMEOUT', 'RADIO_ERROR'] as const
export type AtTxError = (typeof AT_TX_ERRORS)[number]

export const AT_CONFIG_STATUSES = ['OK', 'INVALID', 'UNSUPPORTED', 'BUSY', 'READONLY', 'FLASH_ERROR'] as const
export type AtConfigStatus = (typeof AT_CONFIG_STATUSES)[number]

/** Items a remote GET reads, in the order the page offers them. */
export const AT_ITEMS = ['INFO', 'UART', 'NODE', 'GROUP', 'RANGE', 'RSPTO', 'GAP', 'STATUS'] as const
export type AtItem = (typeof AT_ITEMS)[number]

export const AT_REMOTE_KINDS = ['SEND', 'GET', 'SET'] as const
export type AtRemoteKind = (typeof AT_REMOTE_KINDS)[number]

/** 14400 lies inside the numeric range but is not a rate the radios support. */
export const AT_UART_BAUDS = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200] as const

/** Counters every STATUS report must carry; a device may add more. */
export const AT_STATUS_COUNTERS = [
  'REQ_DROP', 'RADIO_ERROR', 'SENSOR_TIMEOUT', 'FRAME_ERROR', 'TX_DROP', 'UART1_ERROR', 'UART2_ERROR',
] as const

/** Local settings read with AT+{FIELD}? and answered with +{FIELD}={value}. */
export const AT_LOCAL_FIELDS = ['GROUP', 'RANGE', 'NODE', 'UART', 'RSPTO', 'GAP'] as const
export type AtLocalField = (typeof AT_LOCAL_FIELDS)[number]

/** Ranges of the one-number settings, shared by local lines and remote CONFIG values. */
export const AT_NUMBER_RANGES = {
  NODE: [1, 16],
  GROUP: [0, 255],
  RANGE: [1, 6],
  RSPTO: [50, 60000],
  GAP: [0, 100],
} as const
export type AtNumberField = keyof typeof AT_NUMBER_RANGES

/** Own names only: a device line naming an inherited member such as constructor is no field. */
export const isNumberField = (name: string): name is AtNumberField => Object.hasOwn(AT_NUMBER_RANGES, name)

export function isOneOf<T extends string>(list: readonly T[], value: string): value is T {
  return (list as readonly string[]).includes(value)
}
