import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('../shell/logger', () => ({ $log: { info: vi.fn(), warn: vi.fn(), error: vi.fn() } }))

import { $log } from '../shell/logger'
import type { OtaBridge } from './otaBridge'
import { buildOtaCommandFrame, buildOtaMetaFrame } from './otaFrames'
import type { OtaUploadPlan } from './otaPlan'
import { OtaSession, type OtaLogLevel, type OtaSessionResult, type OtaSessionSnapshot } from './otaSession'
import { OTA_SESSION_TEXTS } from './otaSessionTexts'

const PREFIX = Uint8Array.from({ length: 12 }, (_, index) => index + 1)

function plan(length: number, target: 'app' | 'bootloader' = 'app'): OtaUploadPlan {
  const param = { len: length - 4, crc: 0x1234abcd, key: 0x0badf00d, clear: true, target }
  return {
    fileName: 'fw.ota',
    firmware: new Uint8Array(length).fill(0x5a),
    fileSize: length - 4,
    maxFileSize: target === 'app' ? 122876 : 4096,
    sectors: Math.max(1, Math.ceil(length / 2048)),
    totalBlocks: Math.max(1, Math.ceil(length / 128)),
    crc: param.crc,
    key: param.key,
    target,
    param,
  }
}

const state = (status: number) => buildOtaCommandFrame(0x91, [status])
const reply = (code: number) => buildOtaCommandFrame(0x01, [0x90, code])
const progress = (current: number, total: number) => buildOtaCommandFrame(0x92, [current, total])

/** What the fake device answers to each kind of sent bytes (nothing when a hook is missing). */
interface DeviceScript {
  meta?: () => Uint8Array[]
  packet?: (blockIndex: number) => Uint8Array[]
  restart?: () => Uint8Array[]
}

class FakeBridge implements OtaBridge {
  readonly kind = 'serial'
  sent: Uint8Array[] = []
  suspended = 0
  resumed = 0
  removed = 0
  failSendAt: number | null = null
  /** The send with this number is never answered by the link. */
  hangSendAt: number | null = null
  private callback: ((chunk: Uint8Array) => void) | null = null
  private blocks = 0

  constructor(private readonly script: DeviceScript) {}

  suspendProtocol() {
    this.suspended++
  }
  resumeProtocol() {
    this.resumed++
  }
  sendRaw(bytes: Uint8Array): Promise<void> {
    this.sent.push(bytes)
    if (this.failSendAt === this.sent.length) return Promise.reject('传输层未初始化')
    if (this.hangSendAt === this.sent.length) return new Promise<void>(() => {})
    let answers: Uint8Array[] = []
    if (bytes[0] === 0xd8) answers = this.script.packet?.(++this.blocks) ?? []
    else if (bytes[2] === 0x90) answers = this.script.meta?.() ?? []
    else if (bytes[2] === 0x04) answers = this.script.restart?.() ?? []
    for (const answer of answers) this.deliver(answer)
    return Promise.resolve()
  }
  onData(callback: (chunk: Uint8Array) => void) {
    this.callback = callback
    return () => {
      this.removed++
      this.callback = null
    }
  }
  deliver(bytes: Uint8Array) {
    this.callback?.(bytes)
  }
}

interface Run {
  bridge: FakeBridge
  session: OtaSession
  snapshots: OtaSessionSnapshot[]
  logs: Array<[OtaLogLevel, string]>
  result: Promise<OtaSessionResult>
}

function start(script: DeviceScript, uploadPlan = plan(300), keyPrefix: Uint8Array | null = PREFIX): Run {
  const bridge = new FakeBridge(script)
  const snapshots: OtaSessionSnapshot[] = []
  const logs: Array<[OtaLogLevel, string]> = []
  const session = new OtaSession(bridge, {
    keyPrefix,
    onStateChange: (snapshot) => snapshots.push(snapshot),
    onLog: (level, text) => logs.push([level, text]),
  })
  return { bridge, session, snapshots, logs, result: session.run(uploadPlan) }
}

async function finish(run: Run, ms = 200_000): Promise<OtaSessionResult> {
  await vi.advanceTimersByTimeAsync(ms)
  return run.result
}

const accepting: DeviceScript = { meta: () => [reply(0)], packet: () => [state(0)] }

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('the failure table', () => {
  it.each([
    {
      row: 'no answer to the meta frame',
      script: {},
      outcome: 'failed',
      remote: 16,
      message: '等待 OTA 元信息响应超时',
    },
    {
      row: 'a reply with a non-zero code',
      script: { meta: () => [reply(0x1f)] },
      outcome: 'failed',
      remote: 0x1f,
      message: '设备拒绝 OTA 元信息，错误码 0x1F',
    },
    {
      row: 'an echoed meta that changed the bootloader target',
      script: { meta: () => [buildOtaMetaFrame({ ...plan(300, 'bootloader').param, target: 'app' })] },
      plan: plan(300, 'bootloader'),
      outcome: 'failed',
      remote: 16,
      message: '设备当前固件未确认 bootloader 升级目标，请先升级到支持 bootloader OTA 的应用版本',
    },
    {
      row: 'an echoed meta that differs otherwise',
      script: { meta: () => [buildOtaMetaFrame({ ...plan(300).param, key: 1 })] },
      outcome: 'failed',
      remote: 16,
      message: '设备返回的 OTA 元信息与发送内容不一致',
    },
    {
      row: 'status 36 to the meta frame',
      script: { meta: () => [state(36)] },
      outcome: 'latest_version',
      remote: 36,
      message: '设备已是最新版本',
    },
    {
      row: 'status 36 after a packet',
      script: { meta: () => [reply(0)], packet: (n: number) => [state(n === 2 ? 36 : 0)] },
      outcome: 'latest_version',
      remote: 36,
      message: '设备已是最新版本',
    },
    {
      row: 'status 36 as the final status',
      script: { meta: () => [reply(0)], packet: (n: number) => [state(n === 3 ? 33 : 0)], restart: () => [state(36)] },
      outcome: 'latest_version',
      remote: 36,
      message: '设备已是最新版本',
    },
    {
      row: 'another non-zero status to the meta frame',
      script: { meta: () => [state(8)] },
      outcome: 'failed',
      remote: 8,
      message: '设备升级超时',
    },
    {
      row: 'another non-zero status after a packet',
      script: { meta: () => [reply(0)], packet: (n: number) => [state(n === 2 ? 4 : 0)] },
      outcome: 'failed',
      remote: 4,
      message: 'OTA 数据校验失败',
    },
    {
      row: 'an unknown status after a packet',
      script: { meta: () => [reply(0)], packet: () => [state(3)] },
      outcome: 'failed',
      remote: 3,
      message: '未知 OTA 状态 (0x3)',
    },
    {
      row: 'no status to a packet',
      script: { meta: () => [reply(0)], packet: (n: number) => (n === 2 ? [] : [state(0)]) },
      outcome: 'failed',
      remote: 16,
      message: '等待第 2 个 OTA 数据块响应超时',
    },
    {
      row: 'every packet acknowledged with 0 and no final status',
      script: accepting,
      outcome: 'failed',
      remote: 16,
      message: 'OTA 会话提前结束，未收到完成状态',
    },
    {
      row: 'no final status before the flash deadline',
      script: { meta: () => [reply(0)], packet: (n: number) => [state(n === 3 ? 33 : 0)] },
      outcome: 'finished_without_status',
      remote: 33,
      message: '设备升级结束',
    },
    {
      row: 'final status 34 after the packets',
      script: { meta: () => [reply(0)], packet: (n: number) => [state(n === 3 ? 34 : 0)] },
      outcome: 'success',
      remote: 34,
      message: '升级完成',
    },
    {
      row: 'final status 34 after the flash phase',
      script: {
        meta: () => [reply(0)],
        packet: (n: number) => [state(n === 3 ? 33 : 0)],
        restart: () => [state(0), state(33), progress(1, 2), state(34)],
      },
      outcome: 'success',
      remote: 34,
      message: '升级完成',
    },
    {
      row: 'a failed flash copy',
      script: { meta: () => [reply(0)], packet: (n: number) => [state(n === 3 ? 33 : 0)], restart: () => [state(6)] },
      outcome: 'failed',
      remote: 6,
      message: '设备保存升级数据失败',
    },
  ])('$row', async ({ script, plan: uploadPlan, outcome, remote, message }) => {
    const run = start(script, uploadPlan)
    const result = await finish(run)
    expect(result).toMatchObject({ outcome, remoteStatus: remote, message })
    expect(run.snapshots.at(-1)).toMatchObject({ stage: outcome, busy: false, message, remoteStatus: remote })
    expect(run.snapshots.at(-1)!.progress).toBe(outcome === 'failed' ? run.snapshots.at(-2)!.progress : 100)
    // The link always goes back.
    expect(run.bridge.suspended).toBe(1)
    expect(run.bridge.removed).toBe(1)
    expect(run.bridge.resumed).toBe(1)
  })

  it('a failed send ends the upload with its text', async () => {
    const run = start(accepting)
    run.bridge.failSendAt = 3
    const result = await finish(run)
    expect(result).toMatchObject({ outcome: 'failed', remoteStatus: 16, message: '传输层未初始化' })
    expect(run.logs).toContainEqual(['error', '传输层未初始化'])
  })

  it('a disposal while packets are sent ends it as aborted', async () => {
    const run = start({ meta: () => [reply(0)], packet: (n) => (n === 2 ? [] : [state(0)]) })
    await vi.advanceTimersByTimeAsync(1000)
    run.session.dispose()
    const result = await run.result
    expect(result).toMatchObject({ outcome: 'failed', remoteStatus: 16, message: 'OTA 会话已中止' })
    expect(run.bridge.resumed).toBe(1)
  })

  it('a disposal during the flash copy ends it without a status', async () => {
    const run = start({ meta: () => [reply(0)], packet: (n) => [state(n === 3 ? 33 : 0)] })
    await vi.advanceTimersByTimeAsync(1000)
    run.session.dispose()
    const result = await run.result
    expect(result).toMatchObject({ outcome: 'finished_without_status', remoteStatus: 33, message: '设备升级结束' })
    expect(run.logs).toContainEqual(['warning', 'OTA 会话已中止，按预计时间结束升级等待'])
  })

  it('without a key prefix nothing is sent and the link stays with the protocol', async () => {
    const run = start(accepting, plan(300), null)
    const result = await finish(run)
    expect(result.outcome).toBe('failed')
    expect(result.message).toMatch(/^未设置 OTA 数据变换密钥前缀，无法升级：.*ota_settings\.json/)
    expect(run.bridge.sent).toEqual([])
    expect(run.bridge.suspended).toBe(0)
  })
})

describe('timing', () => {
  it('waits 10 s for an inner packet and 80 s for the final one', async () => {
    const run = start({ meta: () => [reply(0)], packet: (n) => (n === 3 ? [] : [state(0)]) })
    await vi.advanceTimersByTimeAsync(79_999)
    expect(run.snapshots.at(-1)!.busy).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect((await run.result).message).toBe('等待第 3 个 OTA 数据块响应超时')

    const inner = start({ meta: () => [reply(0)], packet: (n) => (n === 2 ? [] : [state(0)]) })
    await vi.advanceTimersByTimeAsync(9_999)
    expect(inner.snapshots.at(-1)!.busy).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect((await inner.result).message).toBe('等待第 2 个 OTA 数据块响应超时')
  })

  // Three blocks: send 1 is the meta frame, sends 2 and 3 inner packets, send 4 the final one.
  it.each([
    { send: 1, limitMs: 5_000, what: 'the meta frame' },
    { send: 3, limitMs: 10_000, what: 'an inner packet' },
    { send: 4, limitMs: 80_000, what: 'the final packet' },
  ])('a send of $what that never completes fails the upload after $limitMs ms', async ({ send, limitMs }) => {
    const run = start(accepting)
    run.bridge.hangSendAt = send
    await vi.advanceTimersByTimeAsync(limitMs - 1)
    expect(run.snapshots.at(-1)!.busy).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    const result = await run.result
    expect(result).toMatchObject({ outcome: 'failed', remoteStatus: 16, message: OTA_SESSION_TEXTS.sendTimeout })
    expect(run.logs).toContainEqual(['error', OTA_SESSION_TEXTS.sendTimeout])
    expect(run.bridge.sent).toHaveLength(send)
    expect(run.bridge.resumed).toBe(1)
  })

  it('bounds each send by the limit it is given', async () => {
    const bridge = new FakeBridge(accepting)
    bridge.hangSendAt = 1
    const session = new OtaSession(bridge, { keyPrefix: PREFIX, timing: { metaReplyMs: 300 } })
    const result = session.run(plan(300))
    await vi.advanceTimersByTimeAsync(300)
    expect(await result).toMatchObject({ outcome: 'failed', message: OTA_SESSION_TEXTS.sendTimeout })
  })

  it('shows "preparing" only when the meta answer takes longer than 180 ms', async () => {
    const quick = start(accepting)
    await finish(quick)
    expect(quick.snapshots.map((s) => s.stage)).not.toContain('preparing')

    const slow = start({ packet: () => [state(0)] })
    await vi.advanceTimersByTimeAsync(179)
    expect(slow.snapshots.at(-1)!.stage).toBe('idle')
    await vi.advanceTimersByTimeAsync(1)
    expect(slow.snapshots.at(-1)).toMatchObject({ stage: 'preparing', message: '正在发送 OTA 元信息' })
    slow.bridge.deliver(reply(0))
    await finish(slow)
    expect(slow.snapshots.map((s) => s.stage)).toContain('sending')
  })

  it('gives the flash copy of a 4096-byte bootloader 18850 ms', async () => {
    const run = start({ meta: () => [reply(0)], packet: (n) => [state(n === 33 ? 33 : 0)] }, plan(4100, 'bootloader'))
    await vi.advanceTimersByTimeAsync(10)
    const entered = run.snapshots.find((s) => s.stage === 'waiting_flash')!
    expect(entered.message).toBe('设备正在写入 Flash，预计约 4 秒')
    await vi.advanceTimersByTimeAsync(18_839)
    expect(run.snapshots.at(-1)!.stage).toBe('waiting_flash')
    await vi.advanceTimersByTimeAsync(200)
    expect((await run.result).outcome).toBe('finished_without_status')
  })
})

describe('progress', () => {
  it('never goes backwards within a stage, and the estimate alone stops at 99', async () => {
    // 24 blocks; the device takes the image with the last one. Flash estimate: 3850 ms.
    const run = start({ meta: () => [reply(0)], packet: (n) => [state(n === 24 ? 33 : 0)] }, plan(3000))
    await vi.advanceTimersByTimeAsync(1_000)
    run.bridge.deliver(progress(1, 4)) // 25 % is below the estimate of 26 %
    await vi.advanceTimersByTimeAsync(1_000)
    run.bridge.deliver(progress(3, 4)) // 75 % leads the estimate
    await vi.advanceTimersByTimeAsync(0)
    expect(run.snapshots.at(-1)).toMatchObject({ progress: 75, currentBlock: 3, totalBlocks: 4 })
    await vi.advanceTimersByTimeAsync(3_000)
    run.bridge.deliver(progress(1, 4))
    await vi.advanceTimersByTimeAsync(3_000)
    expect(run.snapshots.at(-1)).toMatchObject({ stage: 'waiting_flash', progress: 99 })
    run.bridge.deliver(state(34))
    expect((await finish(run)).outcome).toBe('success')

    for (const stage of ['sending', 'waiting_flash'] as const) {
      const values = run.snapshots.filter((s) => s.stage === stage).map((s) => s.progress)
      expect(values.length).toBeGreaterThan(1)
      values.forEach((value, index) => expect(value).toBeGreaterThanOrEqual(values[index - 1] ?? 0))
    }
    expect(run.snapshots.at(-1)!.progress).toBe(100)
    expect(run.logs).toContainEqual(['info', '收到 Flash 搬运进度 3/4'])
  })

  it('counts the acknowledged blocks while sending', async () => {
    const run = start({ meta: () => [reply(0)], packet: (n) => [state(n === 3 ? 34 : 0)] })
    await finish(run)
    const sending = run.snapshots.filter((s) => s.stage === 'sending')
    expect(sending.map((s) => [s.currentBlock, s.progress, s.message])).toEqual([
      [0, 0, '开始发送固件数据'],
      [1, 33, '已发送 1/3 个数据块'],
      [2, 67, '已发送 2/3 个数据块'],
    ])
  })
})

describe('receiving', () => {
  /** Lets the session take the link and send its meta frame. */
  const settle = () => vi.advanceTimersByTimeAsync(1)

  it('finds frames split anywhere, drops bad checksums with a warning, and keeps unasked messages', async () => {
    const run = start({})
    await settle()
    const answer = reply(0)
    run.bridge.deliver(Uint8Array.of(0x00, 0x11, 0xce))
    run.bridge.deliver(answer.subarray(1, 4))
    run.bridge.deliver(answer.subarray(4))
    const bad = state(34)
    bad[3] ^= 0xff
    run.bridge.deliver(bad)
    run.bridge.deliver(state(34))
    const result = await finish(run)
    expect(run.logs).toContainEqual(['warning', '收到一帧校验失败的数据，已忽略'])
    // The kept status 34 answered the first packet.
    expect(result.outcome).toBe('success')
    expect(run.bridge.sent.filter((bytes) => bytes[0] === 0xd8)).toHaveLength(1)
  })

  it('gives up a frame that never ends after 4 KiB and resynchronises on the next header', async () => {
    const run = start({})
    await settle()
    run.bridge.deliver(Uint8Array.of(0xce, 0xde, 0x01))
    run.bridge.deliver(new Uint8Array(5000).fill(0x33))
    run.bridge.deliver(reply(0))
    run.bridge.deliver(state(34))
    expect((await finish(run)).outcome).toBe('success')
  })

  it('ignores bytes after the end and logs through the application logger without the session key', async () => {
    const run = start({ meta: () => [reply(0)], packet: () => [state(34)] })
    await finish(run)
    run.bridge.deliver(state(1))
    expect(run.bridge.removed).toBe(1)
    expect($log.info).toHaveBeenCalledWith('[OTA] 发送 1.0 OTA 元信息: target=app, size=296, crc=0x1234ABCD')
    expect(run.logs.some(([, text]) => /badf00d|195948557/i.test(text))).toBe(false)
  })
})
