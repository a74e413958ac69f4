// The Modbus client pages' rules: the request record built from the form, the values text,
// and the session that sends one request at a time and keeps the log of requests and answers.
import { errorText } from '../shell/utils/errorText'
import type { ModbusClientResult, ModbusRtuRequest, ModbusTcpRequest } from './toolsApi'

export const MODBUS_FUNCTION_CHOICES = [
  { value: 1, label: '01 Read Coils' },
  { value: 2, label: '02 Read Discrete Inputs' },
  { value: 3, label: '03 Read Holding Registers' },
  { value: 4, label: '04 Read Input Registers' },
  { value: 5, label: '05 Write Single Coil' },
  { value: 6, label: '06 Write Single Register' },
  { value: 15, label: '15 Write Multiple Coils' },
  { value: 16, label: '16 Write Multiple Registers' },
]

export const CLIENT_LOG_LIMIT = 50

/** The form as the fields hold it: numbers, or an empty text for an emptied field. */
export type FieldValue = number | string

export interface ModbusClientForm {
  /** The serial port name (null once cleared) or the TCP port. */
  port: FieldValue | null
  baud?: FieldValue
  host?: string
  unit_id: FieldValue
  function_code: FieldValue
  address: FieldValue
  quantity: FieldValue
  values_str: string
}

export function startingRtuClientForm(): ModbusClientForm {
  return { port: '', baud: 9600, unit_id: 1, function_code: 3, address: 0, quantity: 1, values_str: '' }
}

export function startingTcpClientForm(): ModbusClientForm {
  return { host: '127.0.0.1', port: 502, unit_id: 1, function_code: 3, address: 0, quantity: 1, values_str: '' }
}

/** Functions that write, for which the values field is shown. */
export function writesValues(functionCode: unknown): boolean {
  return [5, 6, 15, 16].includes(Number(functionCode))
}

/** Functions that write one value, for which the quantity is fixed. */
export function writesSingleValue(functionCode: unknown): boolean {
  return [5, 6].includes(Number(functionCode))
}

/**
 * Splits at every run of blanks and commas and reads each piece as a JavaScript number
 * ("0x10" is 16); an empty piece at either end counts as 0, a piece that is no number is dropped.
 */
export function parseWriteValues(text: string): number[] {
  if (text === '') return []
  return text
    .split(/[\s,]+/)
    .map((piece) => Number(piece))
    .filter((value) => !Number.isNaN(value))
}

function withValues<T extends object>(request: T, valuesText: string): T & { values?: number[] } {
  const values = parseWriteValues(valuesText)
  return values.length > 0 ? { ...request, values } : request
}

export function buildRtuRequest(form: ModbusClientForm): ModbusRtuRequest {
  const { port, baud, unit_id, function_code, address, quantity } = form
  return withValues({ port, baud, unit_id, function_code, address, quantity }, form.values_str)
}

export function buildTcpRequest(form: ModbusClientForm): ModbusTcpRequest {
  const { host, port, unit_id, function_code, address, quantity } = form
  return withValues({ host, port, unit_id, function_code, address, quantity }, form.values_str)
}

export interface ClientLogEntry {
  time: string
  type: 'req' | 'res' | 'err'
  msg: string
}

type SentRequest = { function_code: unknown; address: unknown; quantity: unknown }

/** The message of an error object; undefined for a plain rejection text or value. */
function messageOf(reason: unknown): string | undefined {
  if (reason instanceof Error) return reason.message
  if (typeof reason === 'object' && reason !== null && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message
  }
  return undefined
}

export class ModbusClientSession {
  log: ClientLogEntry[] = []
  busy = false

  constructor(
    private readonly notifyError: (text: string) => void,
    private readonly timeOfDay: () => string = () => new Date().toLocaleTimeString(),
  ) {}

  /** Sends one request unless one is outstanding; never rejects. */
  async send<R extends SentRequest>(request: R, call: (request: R) => Promise<ModbusClientResult>): Promise<void> {
    if (this.busy) return
    this.busy = true
    try {
      this.add('req', `FC${request.function_code} Addr:${request.address} Qty:${request.quantity}`)
      const result = await call(request)
      if (result.success) {
        this.add('res', Array.isArray(result.data) ? `Data: [${result.data.join(', ')}]` : 'OK')
      } else {
        this.add('err', result.error || 'Unknown error')
        this.notifyError(result.error || 'Request failed')
      }
    } catch (reason) {
      const message = messageOf(reason)
      this.add('err', message ?? errorText(reason))
      this.notifyError(message ?? 'Connection error')
    } finally {
      this.busy = false
    }
  }

  clear(): void {
    this.log = []
  }

  private add(type: ClientLogEntry['type'], msg: string): void {
    this.log = [{ time: this.timeOfDay(), type, msg }, ...this.log].slice(0, CLIENT_LOG_LIMIT)
  }
}
