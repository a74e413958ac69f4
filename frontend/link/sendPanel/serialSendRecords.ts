// The serial assistant's saved-command records. Both are built from partial records that copy
// only the given fields over the defaults, so a stored or imported record with missing or extra
// fields still gives a complete one.

export interface SerialSend {
  label: string
  send_hex: boolean
  add_crlf: boolean
  name: string
}

export interface SerialCfg {
  show_datatime: boolean
  show_hex: boolean
  send_hex: boolean
  add_crlf: boolean
  data_list: SerialSend[]
}

function pick<T>(given: Record<string, unknown>, key: string, fallback: T, accept: (value: unknown) => boolean): T {
  return Object.hasOwn(given, key) && accept(given[key]) ? (given[key] as T) : fallback
}

const isText = (value: unknown) => typeof value === 'string'
const isFlag = (value: unknown) => typeof value === 'boolean'

export function isPlainRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

export function createSerialSend(partial: unknown = {}): SerialSend {
  const given = isPlainRecord(partial) ? partial : {}
  return {
    label: pick(given, 'label', '', isText),
    send_hex: pick(given, 'send_hex', false, isFlag),
    add_crlf: pick(given, 'add_crlf', false, isFlag),
    name: pick(given, 'name', '', isText),
  }
}

export function createSerialCfg(partial: unknown = {}): SerialCfg {
  const given = isPlainRecord(partial) ? partial : {}
  const list = Object.hasOwn(given, 'data_list') && Array.isArray(given.data_list) ? given.data_list : []
  return {
    show_datatime: pick(given, 'show_datatime', false, isFlag),
    show_hex: pick(given, 'show_hex', false, isFlag),
    send_hex: pick(given, 'send_hex', false, isFlag),
    add_crlf: pick(given, 'add_crlf', false, isFlag),
    data_list: list.filter(isPlainRecord).map(createSerialSend),
  }
}
