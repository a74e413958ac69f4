import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ModbusServerPanel, entriesOfTable, type ModbusServerCalls } from './modbusServerPanel'
import type { ModbusRegisterEntry } from './toolsApi'

const STORE: ModbusRegisterEntry[] = [
  { reg_type: 'HoldingRegister', address: 7, value: 70 },
  { reg_type: 'Coil', address: 3, value: 1 },
  { reg_type: 'HoldingRegister', address: 2, value: 20 },
]

function fakeServer() {
  let update: (() => void) | null = null
  const calls = {
    start: vi.fn(async () => null),
    stop: vi.fn(async () => null),
    getData: vi.fn(async () => STORE.map((entry) => ({ ...entry }))),
    setData: vi.fn(async () => null),
    onUpdate: vi.fn(async (callback: () => void) => {
      update = callback
      return () => (update = null)
    }),
  } satisfies ModbusServerCalls
  const notices = { success: vi.fn(), error: vi.fn() }
  const panel = new ModbusServerPanel(calls, notices, (key) => key)
  return { calls, notices, panel, sendUpdate: () => update?.(), subscribed: () => update !== null }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}))
afterEach(() => vi.restoreAllMocks())

describe('register list', () => {
  it('shows one table sorted by address', () => {
    expect(entriesOfTable(STORE, 'HoldingRegister').map((entry) => entry.address)).toEqual([2, 7])
    expect(entriesOfTable(STORE, 'DiscreteInput')).toEqual([])
  })

  it('reads the store at mount and again on every update event, until disposed', async () => {
    const { calls, panel, sendUpdate, subscribed } = fakeServer()
    await panel.mount()
    await settle()
    expect(panel.shownEntries.map((entry) => entry.value)).toEqual([20, 70])
    sendUpdate()
    sendUpdate()
    await settle()
    expect(calls.getData).toHaveBeenCalledTimes(3)
    panel.dispose()
    expect(subscribed()).toBe(false)
  })

  it('keeps its list when a refresh fails', async () => {
    const { calls, panel } = fakeServer()
    await panel.refresh()
    calls.getData.mockRejectedValueOnce('door closed')
    await panel.refresh()
    expect(panel.registers).toHaveLength(3)
    expect(console.error).toHaveBeenCalledWith('Failed to fetch registers', 'door closed')
  })
})

describe('start and stop', () => {
  it('runs only after its own start resolves, and refreshes then', async () => {
    const { calls, notices, panel } = fakeServer()
    await panel.start()
    expect(panel.running).toBe(true)
    expect(notices.success).toHaveBeenCalledWith('desktop.modbusServer.startSuccess')
    expect(calls.getData).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['Server is already running', true],
    ['RTU Server is already running', true],
    ['Failed to open port /dev/ttyUSB0: busy', false],
    ['invalid args `port` for command `start_modbus_server`: out of range', false],
  ])('shows a start refused with "%s"; running afterwards: %s', async (reason, running) => {
    const { calls, notices, panel } = fakeServer()
    calls.start.mockRejectedValueOnce(reason)
    await panel.start()
    expect(notices.error).toHaveBeenCalledWith(`desktop.modbusServer.startFailed: ${reason}`)
    expect(notices.success).not.toHaveBeenCalled()
    expect(panel.running).toBe(running)
  })

  it.each(['Server is already running', 'RTU Server is already running'])(
    'offers Stop for a server another page started ("%s"), stops it and starts it again',
    async (reason) => {
      const { calls, notices, panel } = fakeServer()
      calls.start.mockRejectedValueOnce(new Error(reason))
      await panel.start()
      expect(panel.running).toBe(true)
      await panel.stop()
      expect(calls.stop).toHaveBeenCalledTimes(1)
      expect(notices.success).toHaveBeenCalledWith('desktop.modbusServer.stopSuccess')
      expect(panel.running).toBe(false)
      await panel.start()
      expect(calls.start).toHaveBeenCalledTimes(2)
      expect(notices.success).toHaveBeenCalledWith('desktop.modbusServer.startSuccess')
      expect(panel.running).toBe(true)
    },
  )

  it.each([
    ['Server is not running', false],
    ['RTU Server is not running', false],
    ['Failed to close port /dev/ttyUSB0: busy', true],
  ])('shows a stop refused with "%s" as it stands; running afterwards: %s', async (reason, stillRunning) => {
    const { calls, notices, panel } = fakeServer()
    await panel.start()
    calls.stop.mockRejectedValueOnce(reason)
    await panel.stop()
    expect(notices.error).toHaveBeenCalledWith(reason)
    expect(panel.running).toBe(stillRunning)
  })

  it('offers Start again after a stop found its server already ended, and starts it', async () => {
    const { calls, notices, panel } = fakeServer()
    await panel.start()
    calls.stop.mockRejectedValueOnce(new Error('RTU Server is not running'))
    await panel.stop()
    expect(panel.running).toBe(false)
    expect(notices.success).not.toHaveBeenCalledWith('desktop.modbusServer.stopSuccess')
    await panel.start()
    expect(calls.start).toHaveBeenCalledTimes(2)
    expect(panel.running).toBe(true)
  })
})

describe('preset and edits', () => {
  it('fills consecutive addresses of the chosen table without waiting for the answers', async () => {
    const { calls, panel } = fakeServer()
    panel.selectedTable = 'Coil'
    panel.preset = { address: 10, value: 5 }
    panel.apply()
    panel.apply()
    panel.apply()
    expect(calls.setData.mock.calls).toEqual([
      ['Coil', 10, 5],
      ['Coil', 11, 5],
      ['Coil', 12, 5],
    ])
    expect(panel.preset.address).toBe(13)
    expect(calls.getData).not.toHaveBeenCalled()
    // Each set that answered reads the list again, so the new entries show without an update event.
    await settle()
    expect(calls.getData).toHaveBeenCalledTimes(3)
    expect(panel.registers).toHaveLength(3)
  })

  it('does not read the list again after a refused set', async () => {
    const { calls, notices, panel } = fakeServer()
    calls.setData.mockRejectedValueOnce('Server is not running')
    panel.apply()
    await settle()
    expect(notices.error).toHaveBeenCalledWith('Server is not running')
    expect(calls.getData).not.toHaveBeenCalled()
  })

  it('moves on past 65535 and shows the refusal of the next apply', async () => {
    const { calls, notices, panel } = fakeServer()
    panel.preset = { address: 65535, value: 1 }
    panel.apply()
    expect(panel.preset.address).toBe(65536)
    calls.setData.mockRejectedValueOnce('invalid args `address` for command `set_modbus_server_data`: out of range')
    panel.apply()
    await settle()
    expect(notices.error).toHaveBeenCalledWith('invalid args `address` for command `set_modbus_server_data`: out of range')
  })

  it('writes an edited entry with its own table and address', () => {
    const { calls, panel } = fakeServer()
    panel.commitEdit({ reg_type: 'InputRegister', address: 4, value: 99 })
    expect(calls.setData).toHaveBeenCalledWith('InputRegister', 4, 99)
  })
})
