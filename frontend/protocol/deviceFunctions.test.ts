// Link tests, channel scan, lifecycle counters, output control and the post-read sequence,
// against a scripted device on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { normalizeParamShape } from '../params/paramShape'
import { ScriptPort } from '../params/scriptPort'
import { RtuRelayAction } from '../components/rtu/rtuEnums'
import { CHANNEL_SCAN_COMMAND, Command } from './commands'
import { decodeChannelScanReport, decodeLifecycleStats, decodeLorawanTxNotify } from './deviceReports'
import { TransportState } from './deviceTransport'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import { engineOver, readEntry, readInstruction, settle } from './testing/engineFixture'
import { f32 } from './testing/handlerHarness'
import { answeringWake, deviceFrame, type DeviceScript } from './testing/scriptedDevice'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

const LORAWAN_REQUEST = [0xce, 0xde, Command.Test, 0, Command.Test, 0xec, 0xed]
const isTestRequest = (request: number[], kind: number) => request[2] === Command.Test && request[3] === kind

describe('report decoding', () => {
  it.each([
    { data: [0, 1, 3, 9, 0x10, 0x00], report: { frameType: 'status', state: 1, channel: 3, sf: 9, round: 16 } },
    { data: [1, 2, 0, 4, 10, 0x11, 0x22, 0xa6], report: { frameType: 'result', round: 2, channel: 4, sf: 10, rssiAvg: -90 } },
    { data: [1, 2, 0, 4, 10, 0xa6], report: { frameType: 'result', round: 2, rssiAvg: -90 } },
    { data: [2, 1, 0, 0, 7, 7, 12], report: { frameType: 'round_done', round: 1, channelStart: 0, channelEnd: 7, sfStart: 7, sfEnd: 12 } },
    { data: [3, 2], report: { frameType: 'error', error: 2 } },
    { data: [0, 1, 3, 9, 0x10], report: undefined },
    { data: [2, 1, 0, 0, 7, 7], report: undefined },
    { data: [4, 0, 0, 0, 0, 0, 0], report: undefined },
  ])('decodes scan report $data', ({ data, report }) => {
    const decoded = decodeChannelScanReport(data)
    if (report === undefined) expect(decoded).toBeUndefined()
    else expect(decoded).toMatchObject({ ...report, raw: data })
  })

  it.each([
    { data: [2, 11, 1, 0, 0, 0x4e, 0x20], expected: { port: 2, length: 11, ack: true, nextHeartbeatMs: 20000, nextHeartbeatStatus: 'scheduled', nextHeartbeatAt: 1020000 } },
    { data: [2, 11, 0, 0xff, 0xff, 0xff, 0xff], expected: { ack: false, nextHeartbeatStatus: 'disabled' } },
    { data: [2, 11, 1, 0, 0, 0, 0], expected: { nextHeartbeatStatus: 'unknown' } },
    { data: [2, 11, 1], expected: { nextHeartbeatStatus: 'unknown' } },
  ])('decodes transmit notice $data', ({ data, expected }) => {
    const report = decodeLorawanTxNotify(data, 1000000)
    expect(report).toMatchObject({ ...expected, receivedAt: 1000000, raw: data })
    if (expected.nextHeartbeatStatus !== 'scheduled') expect(report?.nextHeartbeatAt).toBeUndefined()
    expect(decodeLorawanTxNotify([2, 11], 0)).toBeUndefined()
  })

  it('decodes 40 counter bytes and nothing else', () => {
    const data = [0, 0, 1, 0, ...Array(24).fill(0), 0, 3, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0]
    expect(decodeLifecycleStats(data)).toMatchObject({ txCount: 256, hardwareResetCount: 3, clearCount: 9, reserved: 0 })
    expect(decodeLifecycleStats(data.slice(0, 39))).toBeUndefined()
  })
})

describe('LoRaWAN link test', () => {
  it('stores the result of the device and succeeds', async () => {
    const { engine } = engineOver((request) => (isTestRequest(request, 0) ? [deviceFrame(Command.Test, [0, 0xb5, 0xff, 0xf6, 0x07])] : undefined))
    expect(await settle(engine.lorawan_link_test())).toBe(true)
    expect(engine.protocol_param.link_test.lorawan).toMatchObject({ status: 'success', rssi: -75, snr: -10, sf: 7 })
    expect(engine.isAnyLinkTestActive()).toBe(false)
  })

  it('is not answered by a script report and fails at its limit', async () => {
    const { engine, device } = engineOver((request) => (isTestRequest(request, 0) ? [deviceFrame(Command.Test, [1, 2, 0, 1, 0xaa])] : undefined))
    expect(await settle(engine.lorawan_link_test(0))).toBe(false)
    expect(device.sent).toEqual([LORAWAN_REQUEST])
    expect(engine.protocol_param.link_test.lorawan.status).toBe('failed')
  })

  it.each([
    { retries: 1, busyReplies: 2, sends: 2, result: false },
    { retries: 1, busyReplies: 1, sends: 2, result: true },
    { retries: 0, busyReplies: 1, sends: 1, result: false },
  ])('with $retries busy retries and $busyReplies busy replies sends $sends times', async ({ retries, busyReplies, sends, result }) => {
    const script: DeviceScript = (_request, count) =>
      count <= busyReplies ? [deviceFrame(Command.Reply, [Command.Test, 20])] : [deviceFrame(Command.Test, [0, 0xb0, 0xff, 0xf6, 9])]
    const { engine, device, log } = engineOver(script)
    expect(await settle(engine.lorawan_link_test(retries))).toBe(result)
    expect(device.sent).toHaveLength(sends)
    if (sends === 2) expect(log.has('LoRaWAN链路测试忙，700ms 后重试 (1/1)', 'warn')).toBe(true)
  })

  it('ends failed at its own 12 s limit even when the reply limit is longer', async () => {
    const { engine, log } = engineOver(() => undefined, { linkTestTiming: { lorawanReplyTimeoutMs: 20000 } })
    expect(await settle(engine.lorawan_link_test(0), 30000)).toBe(false)
    expect(log.has('LoRaWAN链路测试本地超时: 12000ms', 'warn')).toBe(true)
  })

  it('leaves the heartbeat stopped when the session ends while it runs', async () => {
    const { engine } = engineOver(() => undefined)
    engine.start_heartbeat()
    const test = engine.lorawan_link_test(0)
    await vi.advanceTimersByTimeAsync(500)
    engine.terminate()
    expect(await settle(test)).toBe(false)
    expect(engine.heartbeat.running).toBe(false)
  })

  it('is cancelled by a foreground operation, and marked so', async () => {
    const { engine, log } = engineOver((request) => (readInstruction(request) === Command.AnyOrder ? [deviceFrame(Command.Reply, [0, 0])] : undefined))
    const test = engine.lorawan_link_test(0)
    await vi.advanceTimersByTimeAsync(500)
    const wake = engine.wake_up()
    expect(await settle(test)).toBe(false)
    expect(await settle(wake)).toBe(true)
    expect(engine.protocol_param.link_test.lorawan.status).toBe('canceled')
    expect(log.has('前台操作取消正在执行的LoRaWAN链路测试', 'warn')).toBe(true)
  })
})

/** A DTU whose slots 1 and 3 are switched on and on serial ports; slot 2 is on LoRaWAN. */
function dtuEngine(script: DeviceScript) {
  const fixture = engineOver(script)
  const param = fixture.engine.protocol_param
  param.info.dev_type = DeviceType.Dtu
  normalizeParamShape(param)
  Object.assign(param.script[1]!, { is_open: true, script: 'AT', port: ScriptPort.RS485 })
  Object.assign(param.script[2]!, { is_open: true, hex: '0102', port: ScriptPort.LORA })
  Object.assign(param.script[3]!, { is_open: true, hex: '01 03', port: ScriptPort.RS232 })
  return fixture
}

describe('script link test', () => {
  it('runs the enabled serial slots and succeeds when each has its answer', async () => {
    const reports = [
      [1, 1, 0, 0, 0x41, 0x54], [1, 1, 0, 1, 0x4f, 0x4b],
      [1, 3, 1, 0, 0x01, 0x03], [1, 3, 1, 1, 0x05],
    ].map((data) => deviceFrame(Command.Test, data))
    const { engine, device } = dtuEngine((request) => (isTestRequest(request, 1) ? reports : undefined))
    expect(await settle(engine.script_link_test())).toBe(true)
    expect(device.sent).toHaveLength(1)
    const script = engine.protocol_param.link_test.script
    expect(script.status).toBe('success')
    expect(script.items).toHaveLength(4)
    expect(script.items[1]).toMatchObject({ send: '4154', recv: '4f4b', status: 'success' })
    expect(script.items[2]).toMatchObject({ send: '', status: 'idle', visible: false })
    expect(script.items[3]).toMatchObject({ send: '0103', recv: '05', port: ScriptPort.RS232 })
  })

  it('marks every enabled slot not executed when the device refuses the test', async () => {
    const { engine } = dtuEngine(() => [deviceFrame(Command.Reply, [Command.Test, 9])])
    expect(await settle(engine.script_link_test())).toBe(false)
    const items = engine.protocol_param.link_test.script.items
    expect([items[1], items[3]].map((item) => [item?.status, item?.reason])).toEqual([['failed', 'not_executed'], ['failed', 'not_executed']])
    expect(engine.protocol_param.link_test.script.status).toBe('failed')
  })

  it('marks the slots busy on a busy reply', async () => {
    const { engine, log } = dtuEngine(() => [deviceFrame(Command.Reply, [Command.Test, 20])])
    expect(await settle(engine.script_link_test())).toBe(false)
    expect(engine.protocol_param.link_test.script.items[1]?.reason).toBe('busy')
    expect(log.has('脚本/报文链路测试终端忙，当前测试命令未执行', 'warn')).toBe(true)
  })

  it('fails the slots without an answer as no_response at its time limit', async () => {
    const { engine } = dtuEngine((request) => (isTestRequest(request, 1) ? [deviceFrame(Command.Test, [1, 1, 0, 1, 0x4f])] : undefined))
    expect(await settle(engine.script_link_test(), 30000)).toBe(false)
    const items = engine.protocol_param.link_test.script.items
    expect(items[1]?.status).toBe('success')
    expect(items[3]).toMatchObject({ status: 'failed', reason: 'no_response', visible: true })
    expect(engine.protocol_param.link_test.script.status).toBe('failed')
  })

  it.each([
    { slots: 3, wait: 1000, limit: 12000 },
    { slots: 3, wait: 3000, limit: 22980 },
    { slots: 0, wait: -5, limit: 12000 },
  ])('gives $slots slots with a wait of $wait ms a limit of $limit ms', ({ slots, wait, limit }) => {
    const { engine } = engineOver()
    expect(engine.linkTestRunner.scriptTimeLimit(slots, wait)).toBe(limit)
  })

  it('refuses to start while the other test runs', async () => {
    const { engine, log } = dtuEngine(() => undefined)
    const script = engine.script_link_test()
    await vi.advanceTimersByTimeAsync(100)
    const before = JSON.stringify(engine.protocol_param.link_test.lorawan)
    expect(await engine.lorawan_link_test()).toBe(false)
    expect(JSON.stringify(engine.protocol_param.link_test.lorawan)).toBe(before)
    expect(log.has('已有链路测试正在执行，忽略本次 LoRaWAN 链路测试', 'warn')).toBe(true)
    engine.reset_link_test()
    await settle(script, 30000)
    expect(engine.protocol_param.link_test.script.items).toEqual([])
  })
})

describe('channel scan', () => {
  const scanReply = (data: number[]): DeviceScript => (request) => (request[2] === CHANNEL_SCAN_COMMAND && request[3] === 1 ? [deviceFrame(CHANNEL_SCAN_COMMAND, data)] : undefined)

  it('starts with the default range, keeps the heartbeat stopped and hands reports to listeners', async () => {
    const { engine, device } = engineOver(scanReply([0, 1, 0, 7, 1, 0]))
    const reports: string[] = []
    const remove = engine.on_channel_scan_report((report) => reports.push(report.frameType))
    engine.on_channel_scan_report(() => {
      throw new Error('broken panel')
    })
    engine.start_heartbeat()
    expect(await settle(engine.channel_scan_start())).toBe(true)
    expect(device.sent[0]?.slice(2, 8)).toEqual([CHANNEL_SCAN_COMMAND, 1, 0, 7, 7, 12])
    expect(engine.heartbeat.running).toBe(false)
    device.emitRx(deviceFrame(CHANNEL_SCAN_COMMAND, [1, 1, 0, 3, 9, 0xb0]))
    remove()
    device.emitRx(deviceFrame(CHANNEL_SCAN_COMMAND, [1, 1, 0, 3, 9, 0xb0]))
    expect(reports).toEqual(['status', 'result'])
  })

  it.each([
    { code: 1, sends: 9 },
    { code: 20, sends: 9 },
    { code: 2, sends: 1 },
  ])('retries a start refused with code $code: $sends sends', async ({ code, sends }) => {
    const { engine, device } = engineOver(scanReply([3, code]))
    expect(await settle(engine.channel_scan_start(), 30000)).toBe(false)
    expect(device.sent).toHaveLength(sends)
    expect(engine.heartbeat.running).toBe(true)
  })

  const scanStarts = (sent: number[][]) => sent.filter((frame) => frame[2] === CHANNEL_SCAN_COMMAND && frame[3] === 1)

  it('sends its start by its own run while a heartbeat waits for an answer', async () => {
    const { engine, device } = engineOver(scanReply([0, 1, 0, 7, 1, 0]))
    engine.protocol_param.info.dev_type = DeviceType.RtuKm44
    const beat = engine.send_heartbeat()
    await vi.advanceTimersByTimeAsync(60)
    expect(engine.current_pending?.is_heartbeat).toBe(true)
    expect(await settle(engine.channel_scan_start())).toBe(true)
    expect(await settle(beat)).toBe(false)
    expect(scanStarts(device.sent)).toHaveLength(1)
  })

  it('fails without sending its start while another run holds the queue past the reset, and restarts the heartbeat', async () => {
    const { engine, device } = engineOver(scanReply([0, 1, 0, 7, 1, 0]))
    // A send that hangs keeps its run going for a second after the reset.
    device.sendMs = 1000
    engine.push_command(readEntry(Command.DevType, '设备类型', { max_retries: 0 }))
    const other = engine.process_queue()
    await vi.advanceTimersByTimeAsync(60)
    expect(await settle(engine.channel_scan_start())).toBe(false)
    expect(await settle(other)).toBe(false)
    await vi.advanceTimersByTimeAsync(2000)
    expect(scanStarts(device.sent)).toEqual([])
    expect(engine.queue.hasWork()).toBe(false)
    expect(engine.heartbeat.running).toBe(true)
  })

  it('lets go of the heartbeat when the link is lost during a scan, so the next session can start it', async () => {
    const { engine, device } = engineOver(scanReply([0, 1, 0, 7, 1, 0]))
    expect(await settle(engine.channel_scan_start())).toBe(true)
    engine.start_heartbeat()
    expect(engine.heartbeat.running).toBe(false)
    device.setState(TransportState.DISCONNECTED)
    engine.start_heartbeat()
    expect(engine.heartbeat.running).toBe(true)
  })

  const runningScan = [0, 1, 0, 7, 1, 0]

  it.each([
    { report: 'a status of state 0', data: [0, 0, 3, 9, 1, 0], resumes: true },
    { report: 'an error of code 2', data: [3, 2], resumes: true },
    { report: 'an error of code 1 (still running)', data: [3, 1], resumes: false },
    { report: 'a status of state 1', data: [0, 1, 3, 9, 1, 0], resumes: false },
  ])('lets the heartbeat run again when the device ends its scan by $report: $resumes', async ({ data, resumes }) => {
    const { engine, device } = engineOver(scanReply(runningScan))
    engine.start_heartbeat()
    expect(await settle(engine.channel_scan_start())).toBe(true)
    device.emitRx(deviceFrame(CHANNEL_SCAN_COMMAND, data))
    expect(engine.heartbeat.running).toBe(resumes)
    // A read or save that restarts the heartbeat when it ends is not kept from it either.
    engine.start_heartbeat()
    expect(engine.heartbeat.running).toBe(resumes)
  })

  it.each([
    { start: 'a running status and, in the same write, an error of code 2', replies: [{ data: runningScan, afterMs: 0 }, { data: [3, 2], afterMs: 0 }] },
    { start: 'a running status and, 5 ms later, an error of code 2', replies: [{ data: runningScan, afterMs: 0 }, { data: [3, 2], afterMs: 5 }] },
    { start: 'a status of state 0', replies: [{ data: [0, 0, 0, 7, 0, 0], afterMs: 0 }] },
  ])('does not call a scan started whose start the device answers with $start, and lets the heartbeat run', async ({ replies }) => {
    const { engine, device } = engineOver((request) => {
      if (request[2] !== CHANNEL_SCAN_COMMAND || request[3] !== 1) return undefined
      for (const { data, afterMs } of replies) setTimeout(() => device.emitRx(deviceFrame(CHANNEL_SCAN_COMMAND, data)), 5 + afterMs)
      return undefined
    })
    engine.start_heartbeat()
    expect(await settle(engine.channel_scan_start())).toBe(false)
    expect(engine.heartbeat.running).toBe(true)
  })

  it('does not start the heartbeat on an end report while no scan of its own runs', async () => {
    const { engine, device } = engineOver()
    device.emitRx(deviceFrame(CHANNEL_SCAN_COMMAND, [0, 0, 0, 7, 0, 0]))
    expect(engine.heartbeat.running).toBe(false)
  })

  it.each([0, 40, 150])('sends one start for two starts %i ms apart, answers both with its result and holds the heartbeat', async (gapMs) => {
    const { engine, device } = engineOver(scanReply(runningScan))
    // The device takes its time, so the first start is still waiting when the second comes.
    device.replyDelayMs = 200
    engine.start_heartbeat()
    const first = engine.channel_scan_start()
    await vi.advanceTimersByTimeAsync(gapMs)
    const second = engine.channel_scan_start({ channelStart: 1, channelEnd: 2, sfStart: 7, sfEnd: 7 })
    expect(await settle(Promise.all([first, second]))).toEqual([true, true])
    expect(scanStarts(device.sent)).toHaveLength(1)
    engine.start_heartbeat()
    expect(engine.heartbeat.running).toBe(false)
    await vi.advanceTimersByTimeAsync(30000)
    expect(device.sent).toHaveLength(1)
  })

  it('answers two starts alike when the one start fails, and then lets the heartbeat run', async () => {
    const { engine, device } = engineOver(scanReply([3, 2]))
    device.replyDelayMs = 200
    const first = engine.channel_scan_start()
    await vi.advanceTimersByTimeAsync(40)
    const second = engine.channel_scan_start()
    expect(await settle(Promise.all([first, second]))).toEqual([false, false])
    expect(scanStarts(device.sent)).toHaveLength(1)
    expect(engine.heartbeat.running).toBe(true)
  })

  it('keeps the heartbeat held for a running scan when a later start fails', async () => {
    // The later start is refused by a reply, not by a scan report (which would end the scan).
    let startReply = deviceFrame(CHANNEL_SCAN_COMMAND, runningScan)
    const { engine, device } = engineOver((request) => (request[2] === CHANNEL_SCAN_COMMAND && request[3] === 1 ? [startReply] : undefined))
    expect(await settle(engine.channel_scan_start())).toBe(true)
    startReply = deviceFrame(Command.Reply, [CHANNEL_SCAN_COMMAND, 2])
    expect(await settle(engine.channel_scan_start())).toBe(false)
    expect(scanStarts(device.sent)).toHaveLength(2)
    engine.start_heartbeat()
    expect(engine.heartbeat.running).toBe(false)
    expect(await settle(engine.channel_scan_stop())).toBe(true)
    expect(engine.heartbeat.running).toBe(true)
  })

  it('sends the stop straight to the link and restarts the heartbeat', async () => {
    const { engine, device, log } = engineOver()
    expect(await settle(engine.channel_scan_stop())).toBe(true)
    expect(device.sent).toEqual([[0xce, 0xde, 0x85, 2, 0x87, 0xec, 0xed]])
    expect(log.has('发送数据: [频段图谱扫描停止] 不等待同步回复', 'tx')).toBe(true)
    expect(engine.heartbeat.running).toBe(true)
    device.failSends = 'port gone'
    expect(await settle(engine.channel_scan_stop())).toBe(false)
    expect(log.has('频段图谱扫描停止发送失败: port gone', 'error')).toBe(true)
  })
})

describe('lifecycle counters', () => {
  const counters = [0, 0, 1, 0, ...Array(36).fill(0)]

  it.each([
    { clear: false, flag: 0 },
    { clear: true, flag: 1 },
  ])('reads them with clear $clear', async ({ clear, flag }) => {
    const { engine, device } = engineOver((request) => (readInstruction(request) === CHANNEL_SCAN_COMMAND ? [deviceFrame(CHANNEL_SCAN_COMMAND, counters)] : undefined))
    const scans: unknown[] = []
    engine.on_channel_scan_report((report) => scans.push(report))
    expect(await settle(engine.lifecycle_statistics(clear))).toMatchObject({ txCount: 256 })
    expect(device.sent[0]?.slice(2, 5)).toEqual([Command.WakeOrGetConfig, CHANNEL_SCAN_COMMAND, flag])
    expect(scans).toEqual([])
    expect(engine.heartbeat.running).toBe(true)
  })

  it('answers null when the device is silent', async () => {
    const { engine } = engineOver()
    expect(await settle(engine.lifecycle_statistics())).toBeNull()
  })
})

describe('output control', () => {
  it('fails with the firmware text on code 9, without a second stage', async () => {
    const { engine, device } = engineOver(() => [deviceFrame(Command.Reply, [Command.RtuRelayCtrl, 9])])
    await expect(settle(engine.rtu_relay_control(1, 1).catch((error: Error) => error.message))).resolves.toBe('设备当前固件未实现单通道输出控制指令(0xB5)')
    expect(device.sent).toEqual([[0xce, 0xde, 0xb5, 1, 1, 0, 0, 0xb5, 0xec, 0xed]])
    expect(engine.heartbeat.running).toBe(true)
  })

  it('names any other refusal by its code', async () => {
    const { engine } = engineOver(() => [deviceFrame(Command.Reply, [Command.RtuRelayCtrl, 14])])
    await expect(settle(engine.rtu_relay_control(0, 0).catch((error: Error) => error.message))).resolves.toBe('单通道输出控制失败，错误码: 14')
  })

  it.each([
    { action: 0, sends: 4 },
    { action: 1, sends: 4 },
    { action: 2, sends: 1 },
    { action: 3, sends: 1 },
    { action: 5, sends: 1 },
  ])('sends action $action without an answer $sends times in all', async ({ action, sends }) => {
    const { engine, device } = engineOver()
    await expect(settle(engine.rtu_relay_control(2, action).catch((error: Error) => error.message))).resolves.toBe('单通道输出控制失败')
    expect(device.sent).toHaveLength(sends)
    expect(engine.heartbeat.running).toBe(true)
  })

  it('succeeds on the second stage and restarts the heartbeat', async () => {
    // The device is asked once, between the two stages, whether it owes the first an answer.
    const { engine, log } = engineOver(answeringWake((_request, count) => (count === 3 ? [deviceFrame(Command.Reply, [Command.RtuRelayCtrl, 0])] : undefined)))
    expect(await settle(engine.rtu_relay_control(0, 1))).toBe(true)
    expect(log.has('读取单通道输出状态 1')).toBe(true)
    expect(engine.heartbeat.running).toBe(true)
  })

  const relayFrames = (sent: number[][]) => sent.filter((frame) => frame[2] === Command.RtuRelayCtrl)

  it.each([RtuRelayAction.On, RtuRelayAction.Toggle])('switches output action %i by its own run while a heartbeat waits for an answer', async (action) => {
    const { engine, device } = engineOver((request) => (request[2] === Command.RtuRelayCtrl ? [deviceFrame(Command.Reply, [Command.RtuRelayCtrl, 0])] : undefined))
    engine.protocol_param.info.dev_type = DeviceType.RtuKm44
    const beat = engine.send_heartbeat()
    await vi.advanceTimersByTimeAsync(60)
    expect(engine.current_pending?.is_heartbeat).toBe(true)
    expect(await settle(engine.rtu_relay_control(1, action).catch((error: Error) => error.message))).toBe(true)
    expect(await settle(beat)).toBe(false)
    expect(relayFrames(device.sent)).toEqual([[0xce, 0xde, 0xb5, 1, action, 0, 0, 0xb5 ^ 1 ^ action, 0xec, 0xed]])
  })

  it.each([RtuRelayAction.On, RtuRelayAction.Toggle])('fails output action %i without sending it while another run holds the queue', async (action) => {
    const { engine, device } = engineOver((request) => (request[2] === Command.RtuRelayCtrl ? [deviceFrame(Command.Reply, [Command.RtuRelayCtrl, 0])] : undefined))
    // A send that hangs keeps its run going for a second after the reset.
    device.sendMs = 1000
    engine.push_command(readEntry(Command.DevType, '设备类型', { max_retries: 0 }))
    const other = engine.process_queue()
    await vi.advanceTimersByTimeAsync(60)
    await expect(settle(engine.rtu_relay_control(1, action).catch((error: Error) => error.message))).resolves.toBe('单通道输出控制失败')
    expect(await settle(other)).toBe(false)
    await vi.advanceTimersByTimeAsync(2000)
    expect(relayFrames(device.sent)).toEqual([])
    expect(engine.queue.hasWork()).toBe(false)
  })
})

describe('post-read startup sequence', () => {
  /** A temperature-humidity sensor: the live read fails first, the link test fails first. */
  function flakySensor() {
    let liveReads = 0
    let tests = 0
    const script: DeviceScript = (request) => {
      if (readInstruction(request) === Command.SensorData) {
        liveReads += 1
        // One frame per channel: temperature, then humidity.
        return liveReads === 1 ? undefined : [21.5, 40].map((value) => deviceFrame(Command.SensorData, [DeviceType.Sht3x, ...f32(value)]))
      }
      if (isTestRequest(request, 0)) {
        tests += 1
        return tests === 1 ? [deviceFrame(Command.Reply, [Command.Test, 5])] : [deviceFrame(Command.Test, [0, 0xb0, 0xff, 0xf6, 9])]
      }
      return undefined
    }
    const fixture = engineOver(answeringWake(script))
    fixture.engine.protocol_param.info.dev_type = DeviceType.Sht3x
    return fixture
  }

  it('refreshes again and tests again after failures, and starts the heartbeat', async () => {
    const { engine } = flakySensor()
    expect(await settle(engine.run_post_read_startup_sequence(), 60000)).toEqual({ realtimeOk: true, lorawanOk: true, lorawanAttempts: 2 })
    expect(engine.protocol_param.sensor.humi).toEqual({ value: 40 })
    expect(engine.heartbeat.running).toBe(true)
  })

  it.each([
    { meanwhile: 'nothing else', terminated: false, heartbeat: true },
    { meanwhile: 'a terminate', terminated: true, heartbeat: false },
  ])('ends after its current step when a save starts; after $meanwhile the save starts the heartbeat: $heartbeat', async ({ terminated, heartbeat }) => {
    const { engine } = flakySensor()
    const sequence = engine.run_post_read_startup_sequence()
    await vi.advanceTimersByTimeAsync(100)
    if (terminated) engine.terminate()
    const save = engine.save_data([], null)
    const result = await settle(sequence, 60000)
    await settle(save, 60000)
    expect(result.lorawanAttempts).toBe(0)
    expect(engine.heartbeat.running).toBe(heartbeat)
  })

  it('does not restart the heartbeat after a terminate', async () => {
    const { engine } = flakySensor()
    const sequence = engine.run_post_read_startup_sequence()
    await vi.advanceTimersByTimeAsync(100)
    engine.terminate()
    await settle(sequence, 60000)
    expect(engine.heartbeat.running).toBe(false)
  })
})
