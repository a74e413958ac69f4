// The toolbox pages' one way to the back end's toolbox: the gateway-load arithmetic, the two
// Modbus servers with their register stores and update events, and the two Modbus client
// requests. Every method answers the command's promise unchanged: it resolves with the
// command's value and rejects with its error text.
import { invoke, listen } from '../shell/bridge'
import type { GatewayLoadInput, GatewayLoadResult } from './gatewayLoadForm'

/** The four Modbus tables, by the member names the back end reads and writes. */
export type ModbusRegType = 'Coil' | 'DiscreteInput' | 'InputRegister' | 'HoldingRegister'

export interface ModbusRegisterEntry {
  reg_type: ModbusRegType
  address: number
  value: number
}

/** The answer of both client commands: data after a read, error after a failure. */
export interface ModbusClientResult {
  success: boolean
  data?: number[] | null
  error?: string | null
}

/** Fields are sent as the form holds them: the back end refuses what its record cannot hold. */
interface ModbusRequestCommon {
  unit_id: unknown
  function_code: unknown
  address: unknown
  quantity: unknown
  values?: number[]
}

export interface ModbusTcpRequest extends ModbusRequestCommon {
  host: unknown
  port: unknown
}

export interface ModbusRtuRequest extends ModbusRequestCommon {
  port: unknown
  baud: unknown
}

/** Subscribes `callback` to an event without payload; resolves with the unsubscribe function. */
function onSignal(event: string, callback: () => void): Promise<() => void> {
  return listen<unknown>(event, () => callback())
}

export const toolsApi = {
  calculateGatewayLoad: (config: GatewayLoadInput) =>
    invoke<GatewayLoadResult>('calculate_gateway_load', { config }),

  startModbusServer: (port: unknown) => invoke<null>('start_modbus_server', { port }),
  stopModbusServer: () => invoke<null>('stop_modbus_server'),
  setModbusServerData: (regType: ModbusRegType, address: unknown, value: unknown) =>
    invoke<null>('set_modbus_server_data', { regType, address, value }),
  getModbusServerData: () => invoke<ModbusRegisterEntry[]>('get_modbus_server_data'),
  modbusClientRequest: (req: ModbusTcpRequest) => invoke<ModbusClientResult>('modbus_client_request', { req }),
  onModbusServerUpdate: (callback: () => void) => onSignal('modbus-server-update', callback),

  startModbusRtuServer: (port: unknown, baud: unknown, unitId: unknown) =>
    invoke<null>('start_modbus_rtu_server', { port, baud, unitId }),
  stopModbusRtuServer: () => invoke<null>('stop_modbus_rtu_server'),
  setModbusRtuServerData: (regType: ModbusRegType, address: unknown, value: unknown) =>
    invoke<null>('set_modbus_rtu_server_data', { regType, address, value }),
  getModbusRtuServerData: () => invoke<ModbusRegisterEntry[]>('get_modbus_rtu_server_data'),
  modbusRtuClientRequest: (req: ModbusRtuRequest) =>
    invoke<ModbusClientResult>('modbus_rtu_client_request', { req }),
  onModbusRtuServerUpdate: (callback: () => void) => onSignal('modbus-rtu-server-update', callback),
}
