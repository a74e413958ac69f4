// A whole session against a scripted device on a fake clock: wake, identity, a batched read with
// a lost reply and an error reply, a heartbeat that ends when the device falls silent, and a
// foreground operation that resets a request in flight.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import type { ProtocolParam } from '../params/protocolParam'
import { Command } from './commands'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import { CommandData } from './records'
import { engineOver, readInstruction, settle } from './testing/engineFixture'
import { deviceFrame } from './testing/scriptedDevice'

// A DevEUI whose bytes hold the frame trailer EC ED.
const DEV_EUI = [0x70, 0xb3, 0xd5, 0x7e, 0xec, 0xed, 0x00, 0x01]
const APP_EUI = [1, 2, 3, 4, 5, 6, 7, 8]

/** The device's side: state, and what it does to each request. */
function smokeDetector() {
  const state = { silent: false, batchReads: 0, heartbeats: 0, requests: [] as number[][] }
  const script = (request: number[]): number[][] | undefined => {
    state.requests.push(request)
    if (state.silent) return undefined
    const instruction = request[2]
    if (instruction === Command.WakeOrGetConfig) {
      const read = readInstruction(request)
      if (read === Command.AnyOrder) return [deviceFrame(Command.Reply, [0, 0])]
      if (read === Command.DevType) {
        state.heartbeats += 1
        return [deviceFrame(Command.DevType, [DeviceType.Smoke])]
      }
      return undefined
    }
    if (instruction === Command.Batch && request[4] === Command.WakeOrGetConfig) {
      state.batchReads += 1
      // The first reply is lost on the way.
      if (state.batchReads === 1) return undefined
      const payload = [Command.DevType, DeviceType.Smoke, Command.DevEui, ...DEV_EUI, Command.AppEui, ...APP_EUI]
      return [deviceFrame(Command.Batch, [payload.length, ...payload])]
    }
    if (instruction === Command.Batch) {
      // The device refuses the ADR setting (9: not supported) and takes the spreading factor.
      const payload = [Command.Reply, Command.Sf, 0, Command.Reply, Command.Adr, 9]
      return [deviceFrame(Command.Batch, [payload.length, ...payload])]
    }
    return undefined
  }
  return { state, script }
}

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => {
  vi.useRealTimers()
})

const read = (instruction: number, description: string) =>
  new CommandData({ instr: Command.WakeOrGetConfig, data: [instruction, 0], description })
const set = (instruction: number, value: number, description: string) =>
  new CommandData({ instr: instruction, is_set: true, data: [value], description })

describe('a device session', () => {
  it('wakes, reads, keeps a heartbeat until the device is silent, and resets a request in flight', async () => {
    const device = smokeDetector()
    const { engine, log, notices, device: link } = engineOver(device.script)
    const published: ProtocolParam[] = []
    link.on_param_change((param) => published.push(param))

    // Wake.
    expect(await settle(engine.wake_up())).toBe(true)
    expect(log.texts('info')).toContain('唤醒成功')
    expect(engine.heartbeat.running).toBe(false)

    // Device type.
    const [identity] = engine.build_mixed_frames([read(Command.DevType, '设备类型')])
    engine.push_command({
      buff: identity!.buff,
      sent_command: [Command.DevType],
      description: ['设备类型'],
      timeout_ms: engine.getCommonTimeoutMs(identity!, 'identity'),
    })
    expect(await settle(engine.process_queue())).toBe(true)
    expect(engine.protocol_param.info.dev_type).toBe(DeviceType.Smoke)
    expect(published).toHaveLength(1)

    // A batched read whose first reply is lost, and a batched write that the device refuses in part.
    const reads = [read(Command.DevType, '设备类型'), read(Command.DevEui, '设备EUI'), read(Command.AppEui, '应用EUI')]
    const writes = [set(Command.Sf, 7, '扩频因子'), set(Command.Adr, 1, 'ADR')]
    for (const [kind, commands] of [['read', reads], ['write', writes]] as const) {
      for (const frame of engine.build_mixed_frames(commands)) {
        engine.push_command({
          buff: frame.buff,
          sent_command: frame.commands.map((command) => (kind === 'read' ? (command.data[0] as number) : command.instr)),
          description: frame.commands.map((command) => command.description ?? ''),
          timeout_ms: engine.getCommonTimeoutMs(frame, kind),
          max_retries: 2,
        })
      }
    }
    expect(await settle(engine.process_queue())).toBe(false)
    expect(device.state.batchReads).toBe(2)
    expect(engine.protocol_param.lorawan.dev_eui).toBe('70b3d57eeced0001')
    expect(log.texts('warn')).toContain('正在重试 (1/2)...')
    expect(log.texts('error')).toEqual(['命令超时或失败: 扩频因子,ADR'])
    expect(engine.last_reply_errors).toEqual([{ command: Command.Adr, code: 9, label: 'ADR' }])

    // The heartbeat runs while the device answers and ends the session after eleven silent beats.
    engine.set_heartbeat_interval(1000)
    engine.start_heartbeat()
    await vi.advanceTimersByTimeAsync(3500)
    expect(device.state.heartbeats).toBe(1 + 3)
    expect(engine.heartbeat_miss_count).toBe(0)
    device.state.silent = true
    await vi.advanceTimersByTimeAsync(11 * 1000)
    expect(log.texts('warn')).toContain('心跳未收到回复 (10/10)')
    expect(notices).toEqual([{ text: '连续超过 10 次心跳未收到回复，已停止协议', timeout: 3000 }])
    expect(engine.heartbeat.running).toBe(false)
    const sentWhenStopped = device.state.requests.length
    await vi.advanceTimersByTimeAsync(5000)
    expect(device.state.requests).toHaveLength(sentWhenStopped)

    // The engine stays usable. A request in flight is reset by a wake: its frame is not tried
    // again, and the wake goes through.
    device.state.silent = false
    const [slowRead] = engine.build_mixed_frames([read(Command.DevAddress, '设备地址')])
    engine.push_command({ buff: slowRead!.buff, sent_command: [Command.DevAddress], description: ['设备地址'], timeout_ms: 1000 })
    const stale = engine.process_queue()
    await vi.advanceTimersByTimeAsync(100)
    const woke = engine.wake_up()
    expect(await settle(stale)).toBe(false)
    expect(await settle(woke)).toBe(true)
    const lastRequests = device.state.requests.slice(sentWhenStopped).map(readInstruction)
    expect(lastRequests).toEqual([Command.DevAddress, Command.DevAddress, Command.DevAddress, Command.AnyOrder])
    expect(log.texts('warn')).toContain('协议队列未在 2400ms 内结束，强制清空后继续前台操作')
    expect(engine.is_processing).toBe(false)
    expect(engine.device_state.is_busy).toBe(false)
  })
})
