import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { Command } from './commands'
import { build_frame } from './frameCodec'
import { instructionHandlers, registerInstructionHandler } from './instructionHandlers'
import { CommandData } from './records'
import { engineOver, readEntry, readInstruction, settle } from './testing/engineFixture'
import { deviceFrame } from './testing/scriptedDevice'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

const answerReads = (except: number[] = []) => (request: number[]) => {
  const instruction = readInstruction(request)
  if (instruction === undefined || except.includes(instruction)) return undefined
  return [deviceFrame(instruction, [1, 2, 3, 4, 5, 6, 7, 8])]
}

describe('a queue run', () => {
  it('sends an entry that never answers six times, goes on, and fails the run', async () => {
    const { device, engine, log } = engineOver(answerReads([Command.DevEui]))
    engine.push_command(readEntry(Command.DevType, '设备类型'))
    engine.push_command(readEntry(Command.DevEui, '设备EUI'))
    engine.push_command(readEntry(Command.AppEui, '应用EUI'))
    expect(await settle(engine.process_queue())).toBe(false)
    expect(device.sent.map(readInstruction)).toEqual([3, ...Array(6).fill(0x11), 0x12])
    expect(log.texts('error')).toEqual(['命令超时或失败: 设备EUI'])
    expect(log.texts('warn').filter((text) => text.startsWith('正在重试'))).toEqual([1, 2, 3, 4, 5].map((n) => `正在重试 (${n}/5)...`))
  })

  it('skips an optional entry that fails with a warning, and the run succeeds', async () => {
    const { engine, log } = engineOver(answerReads([Command.DevEui]))
    engine.push_command(readEntry(Command.DevType, '设备类型'))
    engine.push_command(readEntry(Command.DevEui, '设备EUI', { optional_failure: true, max_retries: 1 }))
    engine.push_command(readEntry(Command.AppEui, '应用EUI'))
    expect(await settle(engine.process_queue())).toBe(true)
    expect(log.texts('warn')).toContain('命令超时或失败: 设备EUI，已按兼容项跳过')
    expect(log.texts('error')).toEqual([])
  })

  it('logs each try with its expectation, time limit and frame', async () => {
    const { engine, log } = engineOver(answerReads())
    engine.push_command({ ...readEntry(Command.DevEui, '设备EUI'), sent_command: [0x10, 0x11, 0x12, 0x13, 0x11], timeout_ms: 480 })
    await settle(engine.process_queue())
    const sent = log.lines.find((line) => line.level === 'tx')
    expect(sent?.text).toBe('发送数据: [设备EUI] 期望回复: [设备地址(0x10), 设备EUI(0x11) x2, 应用EUI(0x12), 应用密钥(0x13)] 超时:480ms 重试:0/5')
    expect(sent?.hex).toBe('CE DE 02 11 00 13 EC ED')
  })

  it('tries again at once after an error reply and records the error once', async () => {
    const { device, engine } = engineOver((request) => [deviceFrame(Command.Reply, [request[2] as number, 9])])
    engine.push_command({ buff: build_frame(Command.Sf, [7]), sent_command: [Command.Sf], description: ['扩频因子'], max_retries: 2 })
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(50 + 3 * 10)
    expect(device.sent).toHaveLength(3)
    expect(await settle(run)).toBe(false)
    expect(engine.last_reply_errors).toEqual([{ command: Command.Sf, code: 9, label: '扩频因子' }])
    expect(engine.is_reply_error(Command.Sf, 9)).toBe(true)
  })

  it.each([
    { reply: [0, 0], answered: true, sends: 1 },
    { reply: [0, 5], answered: false, sends: 6 },
  ])('a wake takes Reply $reply as answered: $answered', async ({ reply, answered, sends }) => {
    const { device, engine } = engineOver(() => [deviceFrame(Command.Reply, reply)])
    expect(await settle(engine.wake_up())).toBe(answered)
    expect(device.sent).toHaveLength(sends)
    expect(device.sent[0]).toEqual(build_frame(Command.WakeOrGetConfig, [0, 0]))
  })

  it('applies a late reply, logs it, and keeps waiting; after 12 s it is a mismatch', async () => {
    const { device, engine, log } = engineOver()
    engine.push_command(readEntry(Command.DevType, '设备类型', { max_retries: 0 }))
    engine.push_command(readEntry(Command.DevEui, '设备EUI', { max_retries: 0, timeout_ms: 20000 }))
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(2350)
    device.emitRx(deviceFrame(Command.DevType, [DeviceType.Smoke]))
    expect(engine.protocol_param.info.dev_type).toBe(DeviceType.Smoke)
    expect(log.has('[延迟回复] RX=设备类型(0x03) 属于先前发送的请求，不属于当前等待，已忽略 CURRENT_EXPECTED=[设备EUI(0x11)]')).toBe(true)
    expect(engine.current_pending?.description).toEqual(['设备EUI'])
    await vi.advanceTimersByTimeAsync(11000)
    device.emitRx(deviceFrame(Command.DevType, [DeviceType.Fan]))
    expect(log.has('[协议不匹配] RX=设备类型(0x03) EXPECTED=[设备EUI(0x11)] PENDING=[设备EUI] RETRY=0/0', 'warn')).toBe(true)
    expect(engine.current_pending?.description).toEqual(['设备EUI'])
    device.emitRx(deviceFrame(Command.DevEui, [1, 2, 3, 4, 5, 6, 7, 8]))
    expect(await settle(run)).toBe(false)
  })

  it('waits for every channel of a two-channel sensor and numbers the replies', async () => {
    const channels: (number | undefined)[] = []
    registerInstructionHandler(Command.SensorData, (_context, command) => channels.push(command.responseIndex))
    try {
      const { device, engine, log } = engineOver()
      engine.protocol_param.info.dev_type = DeviceType.Sht3x
      const read = new CommandData({ instr: Command.WakeOrGetConfig, data: [Command.SensorData, 0] })
      engine.push_command({
        buff: build_frame(read.instr, read.data),
        sent_command: [Command.WakeOrGetConfig, Command.SensorData],
        description: ['心跳包'],
        max_retries: 0,
        timeout_ms: 4000,
        answers: engine.frameAnswers([read]),
      })
      const run = engine.process_queue()
      await vi.advanceTimersByTimeAsync(100)
      device.emitRx(deviceFrame(Command.SensorData, [1, 0x41, 0xb8, 0, 0]))
      expect(log.has('[部分回复] 继续等待: [传感器数据(0x54)]')).toBe(true)
      expect(engine.current_pending).not.toBeNull()
      device.emitRx(deviceFrame(Command.SensorData, [1, 0x42, 0x48, 0, 0]))
      expect(await settle(run)).toBe(true)
      expect(channels).toEqual([0, 1])
    } finally {
      instructionHandlers.delete(Command.SensorData)
    }
  })

  it('waits past a linkage reply of another rule', async () => {
    const { device, engine, log } = engineOver()
    const read = new CommandData({ instr: Command.WakeOrGetConfig, data: [Command.RtuRelayLinkage, 6] })
    engine.push_command({
      buff: build_frame(read.instr, read.data),
      sent_command: [Command.RtuRelayLinkage],
      description: ['联动'],
      max_retries: 0,
      timeout_ms: 1000,
      answers: engine.frameAnswers([read]),
    })
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(100)
    device.emitRx(deviceFrame(Command.RtuRelayLinkage, [1, 1, 0, 0, 0, 0]))
    expect(log.has('RX=RTU继电器联动配置(0xB2) EXPECTED=[RTU继电器联动配置(0xB2)]')).toBe(true)
    expect(engine.current_pending).not.toBeNull()
    device.emitRx(deviceFrame(Command.RtuRelayLinkage, [1, 2, 0, 0, 0, 0]))
    expect(await settle(run)).toBe(true)
  })

  it.each([
    { payload: [Command.Sf, 9, Command.Adr, 1], answered: true },
    { payload: [Command.Reply, Command.Sf, 0, Command.Reply, Command.Adr, 9], answered: false },
  ])('a Batch reply $payload answers a batch request: $answered', async ({ payload, answered }) => {
    const { engine, log } = engineOver(() => [deviceFrame(Command.Batch, [payload.length, ...payload])])
    engine.push_command({
      buff: build_frame(Command.Batch, [6, 2, Command.Sf, 0, 2, Command.Adr, 0]),
      sent_command: [Command.Sf, Command.Adr],
      description: ['SF', 'ADR'],
      max_retries: 0,
    })
    expect(await settle(engine.process_queue())).toBe(answered)
    if (!answered) {
      expect(log.texts('warn')).toContain(`Error CMD: ${Command.Adr}, Code: 9`)
      expect(engine.last_reply_errors).toEqual([{ command: Command.Adr, code: 9, label: 'ADR' }])
    }
  })

  const SF_ADR_REQUEST = build_frame(Command.Batch, [6, 2, Command.Sf, 0, 2, Command.Adr, 0])

  it.each([
    { payload: [Command.Sf, 9], decision: 'answers' },
    { payload: [Command.Reply, Command.Adr, 0], decision: 'answers' },
    { payload: [Command.DevEui, 1, 2, 3, 4, 5, 6, 7, 8], decision: 'leaves waiting' },
    { payload: [Command.Reply, Command.DevEui, 9], decision: 'leaves waiting' },
  ])('a Batch reply $payload $decision a request for SF and ADR', async ({ payload, decision }) => {
    const { device, engine } = engineOver()
    engine.push_command({ buff: SF_ADR_REQUEST, sent_command: [Command.Sf, Command.Adr], description: ['SF', 'ADR'], max_retries: 0, timeout_ms: 1000 })
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(100)
    device.emitRx(deviceFrame(Command.Batch, [payload.length, ...payload]))
    await vi.advanceTimersByTimeAsync(0)
    expect(engine.current_pending === null).toBe(decision === 'answers')
    expect(await settle(run)).toBe(decision === 'answers')
  })

  it.each([
    { late: 'reply', payload: [4, Command.Sf, 9, Command.Adr, 1] },
    { late: 'error reply', payload: [6, Command.Reply, Command.Sf, 9, Command.Reply, Command.Adr, 0] },
  ])('takes a late Batch $late to an earlier try of the previous entry as late, not as the next answer, and records no error of it', async ({ payload }) => {
    const sfAdr = [4, Command.Sf, 9, Command.Adr, 1]
    // The first try of SF/ADR goes unanswered; the second is answered at once.
    const { device, engine, log } = engineOver((request, count) => (count === 2 && request[2] === Command.Batch ? [deviceFrame(Command.Batch, sfAdr)] : undefined))
    engine.push_command({ buff: SF_ADR_REQUEST, sent_command: [Command.Sf, Command.Adr], description: ['SF', 'ADR'], max_retries: 1, timeout_ms: 300 })
    engine.push_command({
      buff: build_frame(Command.Batch, [6, 2, Command.DevEui, 0, 2, Command.AppEui, 0]),
      sent_command: [Command.DevEui, Command.AppEui],
      description: ['EUI'],
      max_retries: 0,
      timeout_ms: 1000,
    })
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(50 + 300 + 5 + 10 + 100)
    expect(engine.current_pending?.description).toEqual(['EUI'])
    // The answer to the first try arrives only now.
    device.emitRx(deviceFrame(Command.Batch, payload))
    await vi.advanceTimersByTimeAsync(0)
    expect(engine.current_pending?.description).toEqual(['EUI'])
    expect(log.has('[延迟回复] RX=批次(0xFF) [SF(0x1C), ADR(0x19)] 属于先前发送的请求，不属于当前等待')).toBe(true)
    expect(await settle(run)).toBe(false)
    expect(log.texts('error')).toEqual(['命令超时或失败: EUI'])
    expect(engine.last_reply_errors).toEqual([])
    expect(engine.last_reply_error).toBeNull()
  })

  it('goes on waiting after a Batch reply whose payload was cut short', async () => {
    const { device, engine, log } = engineOver()
    engine.push_command({
      buff: build_frame(Command.Batch, [6, 2, Command.Sf, 0, 2, Command.Adr, 0]),
      sent_command: [Command.Sf, Command.Adr],
      description: ['SF', 'ADR'],
      max_retries: 0,
      timeout_ms: 1000,
    })
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(100)
    device.emitRx(deviceFrame(Command.Batch, [4, Command.Sf, 9]))
    expect(log.texts('warn')).toContain('Batch payload incomplete. Expected: 4, Got: 2')
    expect(engine.current_pending).not.toBeNull()
    device.emitRx(deviceFrame(Command.Batch, [4, Command.Sf, 9, Command.Adr, 1]))
    expect(await settle(run)).toBe(true)
  })

  it('drops a frame with a bad check byte and goes on waiting for the good one', async () => {
    const { device, engine, log } = engineOver()
    engine.push_command(readEntry(Command.DevType, '设备类型', { max_retries: 0, timeout_ms: 1000 }))
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(100)
    device.emitRx([0xce, 0xde, 0x03, 0x01, 0x07, 0xec, 0xed])
    expect(engine.current_pending).not.toBeNull()
    // The bad frame is held in case its trailer was data, until the next header shows it was not.
    device.emitRx(deviceFrame(Command.DevType, [1]))
    expect(log.texts('warn')).toContain('Checksum failed. Calc: 2, Recv: 7, Frame: [CE DE 03 01 07 EC ED]')
    expect(await settle(run)).toBe(true)
    expect(engine.protocol_param.info.dev_type).toBe(1)
  })

  it('refuses to run an empty queue or a second run', async () => {
    const { engine, log } = engineOver(answerReads())
    expect(await engine.process_queue()).toBe(false)
    expect(log.texts('warn')).toEqual(['process_queue skipped: no pending command in queue'])
    engine.push_command(readEntry(Command.DevType, '设备类型'))
    const run = engine.process_queue()
    expect(await engine.process_queue()).toBe(false)
    expect(log.texts('warn')).toContain('process_queue skipped: protocol queue is already processing')
    expect(await settle(run)).toBe(true)
  })

  it('reports progress and publishes busy while an entry is tried', async () => {
    const { device, engine } = engineOver(answerReads())
    const progress: unknown[] = []
    const busy: boolean[] = []
    device.on_device_state_change((state) => busy.push(state.is_busy))
    engine.set_progress_callback((report) => progress.push(report))
    engine.push_command(readEntry(Command.DevType, '设备类型'))
    engine.push_command(readEntry(Command.DevEui, '设备EUI'))
    await settle(engine.process_queue({ baseCompleted: 3, totalCommands: 10 }))
    expect(progress).toEqual([
      { completed: 3, total: 10 },
      { completed: 4, total: 10, description: '设备类型' },
      { completed: 5, total: 10, description: '设备EUI' },
    ])
    expect(busy).toEqual([true, false, true, false])
  })

  it('logs a progress callback that throws and goes on', async () => {
    const { engine, log } = engineOver(answerReads())
    engine.set_progress_callback(() => {
      throw new Error('boom')
    })
    engine.push_command(readEntry(Command.DevType, '设备类型'))
    expect(await settle(engine.process_queue())).toBe(true)
    expect(log.texts('warn')).toContain('progress callback error: boom')
  })

  it('lets the failed send of a terminated run alone fail nothing of the next run', async () => {
    const { device, engine, log } = engineOver(answerReads())
    device.sendMs = 100
    device.failSends = 'link gone'
    engine.push_command(readEntry(Command.DevType, '设备类型', { max_retries: 0 }))
    const first = engine.process_queue()
    await vi.advanceTimersByTimeAsync(60)
    engine.terminate()
    device.failSends = null
    // The new run's try waits from 110 ms; its answer comes at 210 ms, after the old send failed at 150 ms.
    device.replyDelayMs = 100
    engine.push_command(readEntry(Command.DevEui, '设备EUI', { max_retries: 0, timeout_ms: 1000 }))
    const second = engine.process_queue()
    expect(await settle(first)).toBe(false)
    expect(await settle(second)).toBe(true)
    expect(log.texts('error')).toEqual(['发送失败: link gone'])
  })

  it('fails a try at once when the send fails', async () => {
    const { device, engine, log } = engineOver()
    device.failSends = '传输层未初始化'
    engine.push_command(readEntry(Command.DevType, '设备类型', { max_retries: 1 }))
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(80)
    expect(log.texts('error').filter((text) => text === '发送失败: 传输层未初始化')).toHaveLength(2)
    expect(await settle(run)).toBe(false)
  })
})

describe('the pipeline reset', () => {
  it('ends the entry in flight without further tries and sends what was pushed after it', async () => {
    const { device, engine, log } = engineOver((request) =>
      readInstruction(request) === Command.AppEui ? [deviceFrame(Command.AppEui, [1, 2, 3, 4, 5, 6, 7, 8])] : undefined,
    )
    engine.push_command(readEntry(Command.DevEui, '设备EUI', { timeout_ms: 1000 }))
    engine.push_command(readEntry(Command.DevAddress, '设备地址'))
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(200)
    engine.clear_pipeline()
    // Nothing is in flight now: an unrelated frame answers nothing.
    device.emitRx(deviceFrame(Command.DevType, [1]))
    engine.push_command(readEntry(Command.AppEui, '应用EUI'))
    expect(await settle(run)).toBe(false)
    expect(device.sent.map(readInstruction)).toEqual([Command.DevEui, Command.AppEui])
    expect(log.texts('error')).toEqual(['命令超时或失败: 设备EUI', '命令因协议队列重置未发送: 设备地址'])
    expect(engine.is_processing).toBe(false)
  })

  // DevType is sent at 50 ms and answered at 55 ms (at 60 ms when the send takes 10 ms); the
  // 10 ms pause after it ends at 65 ms (70 ms).
  it.each([
    { when: 'in the pause before the run', resetAt: 20, second: {}, sent: [] as number[], dropped: ['设备类型', '设备EUI'] },
    { when: 'in the pause between entries', resetAt: 60, second: {}, sent: [Command.DevType], dropped: ['设备EUI'] },
    { when: 'after an entry answered while its send was still going on', resetAt: 57, sendMs: 10, second: {}, sent: [Command.DevType], dropped: ['设备EUI'] },
    { when: 'in the pause between entries, dropping only an optional entry', resetAt: 60, second: { optional_failure: true }, sent: [Command.DevType], dropped: [] },
  ])('a reset $when makes the run answer whether it sent all it was asked to', async ({ resetAt, sendMs, second, sent, dropped }) => {
    const { device, engine, log } = engineOver(answerReads())
    device.sendMs = sendMs ?? 0
    engine.push_command(readEntry(Command.DevType, '设备类型'))
    engine.push_command(readEntry(Command.DevEui, '设备EUI', second))
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(resetAt)
    engine.clear_pipeline()
    expect(await settle(run)).toBe(dropped.length === 0)
    expect(device.sent.map(readInstruction)).toEqual(sent)
    expect(log.texts('error')).toEqual(dropped.map((description) => `命令因协议队列重置未发送: ${description}`))
  })

  it('answers false when a reset drops what waited behind an optional entry in flight', async () => {
    const { device, engine, log } = engineOver(answerReads([Command.AppEui]))
    engine.push_command(readEntry(Command.AppEui, '应用EUI', { optional_failure: true, timeout_ms: 1000 }))
    engine.push_command(readEntry(Command.DevEui, '设备EUI'))
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(200)
    engine.clear_pipeline()
    expect(await settle(run)).toBe(false)
    expect(device.sent.map(readInstruction)).toEqual([Command.AppEui])
    expect(log.texts('error')).toEqual(['命令因协议队列重置未发送: 设备EUI'])
  })

  it('stays true when every entry it was asked for answered before a reset', async () => {
    const { engine, log } = engineOver(answerReads())
    engine.push_command(readEntry(Command.DevType, '设备类型'))
    const run = engine.process_queue()
    await vi.advanceTimersByTimeAsync(60)
    engine.clear_pipeline()
    expect(await settle(run)).toBe(true)
    expect(log.texts('error')).toEqual([])
  })

  it('clears the reply errors and the receive buffer', async () => {
    const { engine } = engineOver()
    engine.recordReplyError(Command.Sf, 9)
    engine.push_recv_data([0xce, 0xde, 0x03])
    engine.clear_pipeline()
    expect(engine.last_reply_error).toBeNull()
    expect(engine.last_reply_errors).toEqual([])
    engine.push_recv_data([0x01, 0x02, 0xec, 0xed])
    expect(engine.protocol_param.info.dev_type).toBe(0)
  })
})

describe('device reports', () => {
  it('hands lifecycle counters, scan reports and transmit notices to their listeners, past one that throws', async () => {
    const { device, engine, log } = engineOver()
    const seen: string[] = []
    engine.reportListeners.on('channel scan', () => {
      throw new Error('broken panel')
    })
    engine.reportListeners.on('channel scan', (data) => seen.push(`scan ${data.length}`))
    engine.reportListeners.on('lifecycle counters', (data) => seen.push(`counters ${data.length}`))
    const remove = engine.reportListeners.on('lorawan tx notify', (data) => seen.push(`notice ${data.length}`))
    device.emitRx(deviceFrame(0x85, [0, 1, 2, 3, 0, 1]))
    device.emitRx(deviceFrame(0x85, Array<number>(40).fill(1)))
    device.emitRx(deviceFrame(0x86, [2, 10, 0, 0, 0, 0x13, 0x88]))
    remove()
    device.emitRx(deviceFrame(0x86, [2, 10, 0, 0, 0, 0x13, 0x88]))
    expect(seen).toEqual(['scan 6', 'counters 40', 'notice 7'])
    expect(log.texts('warn')).toEqual(['channel scan listener error: broken panel'])
  })

  it('stores a device model and ignores one made of zeros', () => {
    const { device, engine } = engineOver()
    device.emitRx(deviceFrame(0x09, [0x30, 0x30, 0x30, 0, 0, 0, 0, 0]))
    expect(engine.protocol_param.device_model).toBeUndefined()
    device.emitRx(deviceFrame(0x09, [0x58, 0x56, 0x38, 0x2d, 0x41, 0x20, 0, 0x41]))
    expect(engine.protocol_param.device_model).toBe('XV8-A')
  })
})
