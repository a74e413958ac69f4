// A save of two settings that go out in one Batch frame, from the protocol engine over the back
// end's serial link to the simulated sensor: the save is a success only when the device
// acknowledged every set, also when it answers late, one set at a time or busy at some tries,
// and afterwards the engine's model holds what the device acknowledged and nothing it did not. Runs when ZELVOFT_BIN names a built application and the simulator is
// built beside it.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { collectChanges } from '../params/collectChanges'
import { CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema } from '../params/configFieldSchema'
import { ProtocolParam } from '../params/protocolParam'
import { Command } from './commands'
import { doorEngineAvailable, openDoorEngine, type DoorEngine } from './testing/doorEngine'

interface DeviceState {
  values: Record<string, string>
  set_frames: string[]
}

// The sensor holds a send period of 60 s (collect period 10 s) and an activation back-off of 10 to 60 s.
const cases: [name: string, fault: Record<string, unknown>, saved: boolean, sendPeriod: number, backoffMin: number][] = [
  ['both sets acknowledged', {}, true, 600, 20],
  ['the back-off set left out of the Batch reply', { unanswered_sets: ['84'] }, false, 600, 10],
  ['the back-off set refused', { error_codes: { '84': 14 } }, false, 600, 10],
  ['the back-off set refused, each set answered alone', { error_codes: { '84': 14 }, replies_one_by_one: true }, false, 600, 10],
  ['each set answered alone', { replies_one_by_one: true }, true, 600, 20],
  ['each set busy at one try and taken at the other', { frame_plan: [{ busy_entries: [1] }, { busy_entries: [0] }] }, true, 600, 20],
  ['the first try answered past its limit', { frame_plan: [{ delay_ms: 900 }] }, true, 600, 20],
]

describe.skipIf(!doorEngineAvailable)('a save against the simulated sensor', { timeout: 60_000 }, () => {
  let bench: DoorEngine | undefined

  beforeEach(async () => {
    bench = await openDoorEngine('sht3x')
    expect(await bench.engine.read_data()).toBe(true)
    bench.engine.stop_heartbeat()
  }, 60_000)

  afterEach(async () => {
    await bench?.close()
  })

  it.each(cases)('%s', async (_name, fault, saved, sendPeriod, backoffMin) => {
    const { engine, devsim } = bench!
    expect(engine.protocol_param.sensor.send_period).toBe(60)
    expect(engine.protocol_param.timeout.activate_backoff_min).toBe(10)
    const edited = new ProtocolParam(JSON.parse(JSON.stringify(engine.protocol_param)))
    edited.sensor.send_period = 600
    edited.timeout.activate_backoff_min = 20
    const changes = collectChanges(engine.protocol_param, edited, [CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema])
    expect(changes.map((change) => change.instr).sort()).toEqual([Command.Period, Command.TimeoutOrder].sort())
    await devsim.command({ op: 'config_fault', ...fault })

    expect(await engine.save_data(changes, edited)).toBe(saved)

    const state = (await devsim.command({ op: 'config_state' })) as unknown as DeviceState
    // Both sets went out together, as one Batch frame.
    expect(state.set_frames[0]).toMatch(/^CEDEFF/)
    // Type 1, send period, collect period 10 s; back-off minimum, maximum 60 s.
    expect(state.values['50']).toBe(`01${sendPeriod.toString(16).padStart(6, '0')}00000A`.toUpperCase())
    expect(state.values['84']!.slice(0, 8)).toBe(`${backoffMin.toString(16).padStart(4, '0')}003C`.toUpperCase())
    expect(engine.protocol_param.sensor.send_period).toBe(sendPeriod)
    expect(engine.protocol_param.timeout.activate_backoff_min).toBe(backoffMin)
    expect(engine.protocol_param.timeout.activate_backoff_max).toBe(60)
  })
})
