import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { Command } from './commands'
import { heartbeatCommandFor } from './heartbeat'
import { engineOver, readEntry, readInstruction, settle } from './testing/engineFixture'
import { answeringWake, deviceFrame } from './testing/scriptedDevice'
import { formatHexForLog } from './textBytes'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('heartbeat instruction per device type', () => {
  it.each([
    { type: DeviceType.RtuKm41, version: 0, command: Command.DataPush },
    { type: DeviceType.RtuKm44Pa, version: 0, command: Command.DataPush },
    { type: DeviceType.SoundLightAlarm, version: 0, command: Command.DataPush },
    { type: DeviceType.Sos, version: 4, command: Command.DevType },
    { type: DeviceType.Sos, version: 5, command: Command.DataPush },
    { type: DeviceType.InfraredRect, version: 0, command: Command.SensorData },
    { type: DeviceType.InfraredCircle, version: 0, command: Command.SensorData },
    { type: DeviceType.Sht3x, version: 0, command: Command.SensorData },
    { type: DeviceType.Smoke, version: 0, command: Command.DevType },
    { type: DeviceType.DtuXv8, version: 0, command: Command.ItermHeart },
    { type: DeviceType.Idle, version: 0, command: Command.DevType },
    { type: 27, version: 0, command: undefined },
  ])('type $type at protocol $version reads $command', ({ type, version, command }) => {
    expect(heartbeatCommandFor(type, version)).toBe(command)
  })
})

/** Answers every heartbeat read with a frame of the instruction it asks for. */
const answerBeats = (request: number[]) => {
  const instruction = readInstruction(request)
  return instruction === undefined ? undefined : [deviceFrame(instruction, [DeviceType.Smoke])]
}

describe('the heartbeat', () => {
  it('reads the live packet of an RTU with its own frame', async () => {
    const { device, engine } = engineOver()
    engine.protocol_param.info.dev_type = DeviceType.RtuKm42
    void engine.send_heartbeat()
    await vi.advanceTimersByTimeAsync(60)
    expect(formatHexForLog(device.sent[0] ?? [])).toBe('CE DE 02 56 00 54 EC ED')
  })

  it.each([
    { version: '4.1', instruction: Command.DevType },
    { version: '5.0', instruction: Command.DataPush },
  ])('reads an emergency alarm of protocol $version with $instruction', async ({ version, instruction }) => {
    const { device, engine } = engineOver()
    engine.protocol_param.info.dev_type = DeviceType.Sos
    engine.protocol_param.info.version.protocol = version
    void engine.send_heartbeat()
    await vi.advanceTimersByTimeAsync(60)
    expect(readInstruction(device.sent[0] ?? [])).toBe(instruction)
  })

  it('gives an infrared live read at least 4000 ms', async () => {
    const { engine } = engineOver()
    engine.protocol_param.info.dev_type = DeviceType.InfraredRect
    void engine.send_heartbeat()
    expect(engine.pending_queue[0]?.timeout_ms).toBeGreaterThanOrEqual(4000)
    expect(engine.pending_queue[0]).toMatchObject({ sent_command: [Command.WakeOrGetConfig, Command.SensorData], max_retries: 0, is_heartbeat: true })
  })

  it('sends nothing for a type without a heartbeat, during a run or while busy', async () => {
    const { device, engine } = engineOver(answerBeats)
    engine.protocol_param.info.dev_type = 27
    expect(await engine.send_heartbeat()).toBe(false)
    engine.protocol_param.info.dev_type = DeviceType.Smoke
    engine.push_command(readEntry(Command.DevEui, '设备EUI', { timeout_ms: 2000, max_retries: 0 }))
    const run = engine.process_queue()
    expect(await engine.send_heartbeat()).toBe(false)
    await settle(run)
    engine.device_state.is_busy = true
    expect(await engine.send_heartbeat()).toBe(false)
    expect(device.sent.map(readInstruction)).toEqual([Command.DevEui])
  })

  it('beats one period after its start', async () => {
    const { device, engine, log } = engineOver(answerBeats)
    engine.protocol_param.info.dev_type = DeviceType.Smoke
    engine.set_heartbeat_interval(1000)
    engine.start_heartbeat()
    expect(log.texts('info')).toContain('启动心跳定时器，间隔: 1000ms')
    await vi.advanceTimersByTimeAsync(990)
    expect(device.sent).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(3000)
    expect(device.sent).toHaveLength(3)
    engine.stop_heartbeat()
    expect(log.texts('info')).toContain('停止心跳定时器')
  })

  it('restarts a running timer for a new period only', async () => {
    const { engine, log } = engineOver()
    engine.set_heartbeat_interval(20000)
    expect(log.lines).toEqual([])
    engine.set_heartbeat_interval(3000)
    expect(engine.heartbeat.running).toBe(false)
    engine.start_heartbeat()
    engine.set_heartbeat_interval(2000)
    expect(log.texts('info')).toEqual(['启动心跳定时器，间隔: 3000ms', '停止心跳定时器', '启动心跳定时器，间隔: 2000ms'])
  })

  it('stops the session at the eleventh unanswered heartbeat in a row', async () => {
    const { engine, log, notices } = engineOver()
    engine.protocol_param.info.dev_type = DeviceType.Smoke
    engine.set_heartbeat_interval(1000)
    engine.start_heartbeat()
    await vi.advanceTimersByTimeAsync(10 * 1000 + 500)
    expect(log.texts('warn').filter((text) => text.startsWith('心跳未收到回复'))).toEqual(
      Array.from({ length: 10 }, (_, i) => `心跳未收到回复 (${i + 1}/10)`),
    )
    expect(engine.heartbeat.running).toBe(true)
    await vi.advanceTimersByTimeAsync(1000)
    expect(log.texts('warn')).toContain('连续超过 10 次心跳未收到回复，已停止协议')
    expect(notices).toEqual([{ text: '连续超过 10 次心跳未收到回复，已停止协议', timeout: 3000 }])
    expect(engine.heartbeat.running).toBe(false)
    expect(engine.heartbeat_miss_count).toBe(0)
  })

  it('starts counting again after any answered entry', async () => {
    let silent = true
    const { engine, log } = engineOver(answeringWake((request) => (silent ? undefined : answerBeats(request))))
    engine.protocol_param.info.dev_type = DeviceType.Smoke
    engine.set_heartbeat_interval(1000)
    engine.start_heartbeat()
    await vi.advanceTimersByTimeAsync(3500)
    expect(engine.heartbeat_miss_count).toBe(3)
    silent = false
    await vi.advanceTimersByTimeAsync(1000)
    expect(engine.heartbeat_miss_count).toBe(0)
    expect(log.texts('info')).toContain('心跳未回复计数已清零: 心跳已收到回复')
    engine.stop_heartbeat()
  })
})
