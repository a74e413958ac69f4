import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ShellWindowBridge } from '../shell/bridge'
import { toolsApi } from './toolsApi'

let invoked: Array<{ command: string; args: Record<string, unknown> }>
let deliver: (event: string, payload: unknown) => void

beforeEach(() => {
  invoked = []
  const shell: ShellWindowBridge = {
    label: 'main',
    osType: 'windows',
    invoke: async (command, args) => {
      invoked.push({ command, args })
      if (command === 'stop_modbus_server') throw 'Server is not running'
      return null
    },
    onEvent: (callback) => {
      deliver = callback
      return () => {}
    },
  }
  window.__ZELVOFT_SHELL__ = shell
})

describe('toolbox back-end calls', () => {
  it.each([
    { call: () => toolsApi.calculateGatewayLoad({ sf: 7 } as never), command: 'calculate_gateway_load', args: { config: { sf: 7 } } },
    { call: () => toolsApi.startModbusServer(502), command: 'start_modbus_server', args: { port: 502 } },
    { call: () => toolsApi.setModbusServerData('Coil', 10, 1), command: 'set_modbus_server_data', args: { regType: 'Coil', address: 10, value: 1 } },
    { call: () => toolsApi.getModbusServerData(), command: 'get_modbus_server_data', args: {} },
    { call: () => toolsApi.modbusClientRequest({ host: '127.0.0.1' } as never), command: 'modbus_client_request', args: { req: { host: '127.0.0.1' } } },
    { call: () => toolsApi.startModbusRtuServer('COM3', 9600, 1), command: 'start_modbus_rtu_server', args: { port: 'COM3', baud: 9600, unitId: 1 } },
    { call: () => toolsApi.stopModbusRtuServer(), command: 'stop_modbus_rtu_server', args: {} },
    { call: () => toolsApi.setModbusRtuServerData('HoldingRegister', 0, 7), command: 'set_modbus_rtu_server_data', args: { regType: 'HoldingRegister', address: 0, value: 7 } },
    { call: () => toolsApi.getModbusRtuServerData(), command: 'get_modbus_rtu_server_data', args: {} },
    { call: () => toolsApi.modbusRtuClientRequest({ port: 'COM3' } as never), command: 'modbus_rtu_client_request', args: { req: { port: 'COM3' } } },
  ])('invokes $command', async ({ call, command, args }) => {
    await call()
    expect(invoked).toEqual([{ command, args }])
  })

  it('rejects with the back end error text', async () => {
    await expect(toolsApi.stopModbusServer()).rejects.toBe('Server is not running')
  })

  it('calls an update listener without argument for its own event only, until unsubscribed', async () => {
    const tcp = vi.fn()
    const rtu = vi.fn()
    const endTcp = await toolsApi.onModbusServerUpdate(tcp)
    await toolsApi.onModbusRtuServerUpdate(rtu)
    deliver('modbus-server-update', null)
    expect(tcp).toHaveBeenCalledWith()
    expect(rtu).not.toHaveBeenCalled()
    endTcp()
    deliver('modbus-server-update', null)
    deliver('modbus-rtu-server-update', null)
    expect(tcp).toHaveBeenCalledTimes(1)
    expect(rtu).toHaveBeenCalledTimes(1)
  })
})
