import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { Command } from './commands'
import { TransportState } from './deviceTransport'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import { engineOver, readEntry, readInstruction, settle } from './testing/engineFixture'
import { deviceFrame } from './testing/scriptedDevice'
import { formatHexForLog } from './textBytes'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('a lost link', () => {
  it('shows one notice for two engines that lose their links within a second', async () => {
    const first = engineOver()
    const second = engineOver()
    first.device.setState(TransportState.DISCONNECTED)
    await vi.advanceTimersByTimeAsync(900)
    second.device.setState(TransportState.DISCONNECTED)
    expect([...first.notices, ...second.notices]).toEqual([{ text: '当前设备未连接', timeout: 2000 }])
    expect(first.log.texts('warn')).toEqual(['当前设备未连接'])
    expect(second.log.texts('warn')).toEqual(['当前设备未连接'])
    await vi.advanceTimersByTimeAsync(700)
    second.device.setState(TransportState.DISCONNECTED)
    expect(second.notices).toHaveLength(1)
  })

  it('takes the catalog text when the catalog has one', () => {
    const translated = engineOver(undefined, { translate: (key) => (key === 'common.disconnect' ? 'Device disconnected' : key) })
    translated.device.setState(TransportState.DISCONNECTED)
    expect(translated.notices[0]?.text).toBe('Device disconnected')
  })

  it('ignores the other states', () => {
    const { device, notices } = engineOver()
    device.setState(TransportState.CONNECTING)
    device.setState(TransportState.CONNECTED)
    expect(notices).toEqual([])
  })

  it('ends a run in progress at once: no further try, no further entry', async () => {
    const { device, engine } = engineOver()
    engine.push_command(readEntry(Command.DevEui, '设备EUI'))
    engine.push_command(readEntry(Command.AppEui, '应用EUI'))
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(100)
    device.setState(TransportState.DISCONNECTED)
    expect(engine.is_processing).toBe(false)
    expect(engine.device_state.is_busy).toBe(false)
    expect(await settle(run)).toBe(false)
    expect(device.sent).toHaveLength(1)
  })
})

describe('restart and factory reset', () => {
  it.each([
    { operation: 'restart' as const, frame: 'CE DE 04 00 04 EC ED', name: '重启设备' },
    { operation: 'reset' as const, frame: 'CE DE 04 01 05 EC ED', name: '恢复出厂设置' },
  ])('$operation sends its frame outside the queue and awaits no reply', async ({ operation, frame, name }) => {
    const { device, engine, log } = engineOver()
    expect(await settle(engine[operation]())).toBe(true)
    expect(device.sent.map(formatHexForLog)).toEqual([frame])
    expect(log.lines.find((line) => line.level === 'tx')).toMatchObject({ text: `发送数据: [${name}] 不等待同步回复`, hex: frame })
  })

  it('ends a run that is still retrying instead of waiting for its tries, then restarts', async () => {
    const { device, engine, log } = engineOver()
    engine.push_command(readEntry(Command.DevEui, '设备EUI', { timeout_ms: 1000 }))
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(1500)
    expect(await settle(engine.restart())).toBe(true)
    expect(await settle(run)).toBe(false)
    expect(device.sent.map(readInstruction)).toEqual([Command.DevEui, Command.DevEui, undefined])
    expect(log.has('前协议队列未退出')).toBe(false)
  })

  it('fails when the send fails', async () => {
    const { device, engine, log } = engineOver()
    device.failSends = '串口未打开'
    expect(await settle(engine.restart())).toBe(false)
    expect(log.texts('error')).toEqual(['重启设备发送失败: 串口未打开'])
  })
})

describe('foreground operations', () => {
  it('stops the heartbeat, cancels a startup sequence and waits for a running queue', async () => {
    const { engine } = engineOver((request) => [deviceFrame(readInstruction(request) ?? 0, [1])])
    engine.start_heartbeat()
    engine.push_command(readEntry(Command.DevType, '设备类型'))
    void engine.process_queue()
    const before = engine.post_read_startup_version
    expect(await settle(engine.suspendHeartbeatForForegroundOp())).toBe(true)
    expect(engine.heartbeat.running).toBe(false)
    expect(engine.post_read_startup_version).toBe(before + 1)
    expect(engine.is_processing).toBe(false)
  })

  it('forces a queue that does not end in time empty and goes on', async () => {
    const { engine, log } = engineOver()
    engine.push_command(readEntry(Command.DevEui, '设备EUI', { timeout_ms: 5000 }))
    void engine.process_queue()
    await vi.advanceTimersByTimeAsync(60)
    expect(await settle(engine.suspendHeartbeatForForegroundOp(500))).toBe(false)
    expect(log.texts('warn')).toContain('协议队列未在 500ms 内结束，强制清空后继续前台操作')
  })

  it('refreshes live data once and restarts a heartbeat that was running', async () => {
    const { device, engine } = engineOver((request) => [deviceFrame(readInstruction(request) ?? 0, [DeviceType.Smoke])])
    engine.protocol_param.info.dev_type = DeviceType.Smoke
    engine.start_heartbeat()
    expect(await settle(engine.refresh_realtime_data_once())).toBe(true)
    expect(device.sent.map(readInstruction)).toEqual([Command.DevType])
    expect(engine.heartbeat.running).toBe(true)
    engine.stop_heartbeat()
  })

  it('has nothing to refresh for a type without a heartbeat', async () => {
    const { device, engine } = engineOver()
    engine.protocol_param.info.dev_type = 27
    expect(await engine.refresh_realtime_data_once()).toBe(true)
    expect(device.sent).toEqual([])
  })
})

describe('suspended incoming frames', () => {
  it('drops received chunks until resumed', () => {
    const { device, engine } = engineOver()
    engine.suspendIncomingFrames()
    device.emitRx(deviceFrame(Command.DevType, [DeviceType.Smoke]))
    expect(engine.protocol_param.info.dev_type).toBe(0)
    engine.resumeIncomingFrames()
    device.emitRx(deviceFrame(Command.DevType, [DeviceType.Smoke]))
    expect(engine.protocol_param.info.dev_type).toBe(DeviceType.Smoke)
  })
})
