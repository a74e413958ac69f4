import { describe, expect, it } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { Command } from './commands'
import { engineOver, readEntry, readInstruction } from './testing/engineFixture'
import { ManualClock } from './testing/manualClock'

describe('an engine on its own clock', () => {
  it('times its tries, pauses and heartbeat by the clock it is given', async () => {
    const clock = new ManualClock()
    const { device, engine } = engineOver(undefined, { clock })
    engine.push_command(readEntry(Command.DevEui, '设备EUI', { timeout_ms: 1000, max_retries: 1 }))
    let result: boolean | undefined
    void engine.process_queue().then((value) => (result = value))
    await clock.advance(1049)
    expect(device.sent).toHaveLength(1)
    await clock.advance(1)
    expect(device.sent).toHaveLength(2)
    await clock.advance(1010)
    expect(result).toBe(false)

    engine.protocol_param.info.dev_type = DeviceType.Smoke
    engine.set_heartbeat_interval(500)
    engine.start_heartbeat()
    await clock.advance(560)
    expect(device.sent.map(readInstruction).at(-1)).toBe(Command.DevType)
    engine.stop_heartbeat()
  })
})
