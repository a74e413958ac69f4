// The upload end to end: the session runs over the back end's serial link (transport_send out,
// transport_data in, through the loopback door) to the device simulator, which checks every
// block with its own code. Runs when ZELVOFT_BIN names a built application. The events arrive
// over the door's WebSocket like a page's, from a Node client.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import WebSocket from 'ws'
import { appBinary, doorEvents, removeHome, startApp, type RunningApp } from '../../e2e/support/app.mjs'
import { devsimBinary, startDevsim, type Devsim } from '../../e2e/support/devsim.mjs'
import type { OtaBridge } from './otaBridge'
import { prepareOtaUpload } from './otaImage'
import { OtaSession, type OtaSessionSnapshot } from './otaSession'

const PREFIX_HEX = '0f1e2d3c4b5a69788796a5b4'
const PREFIX = Uint8Array.from(PREFIX_HEX.match(/../g)!.map((pair) => Number.parseInt(pair, 16)))
const available = Boolean(appBinary() && devsimBinary())
/** Time limits short enough for a silent device; the simulator answers within milliseconds. */
const SHORT = { metaReplyMs: 2000, packetReplyMs: 2000, finalPacketReplyMs: 4000, flashMsPerSector: 50, flashGraceMs: 1000 }

interface TransportRecord {
  direction: string
  hex: string
}

/** The store's link as the session sees it, over the door: sends and received records. */
async function doorBridge(app: RunningApp): Promise<OtaBridge & { close(): void }> {
  const socket = new WebSocket(`${app.origin.replace('http', 'ws')}/events?token=${app.token}`)
  const listeners = new Set<(chunk: Uint8Array) => void>()
  socket.on('message', (data) => {
    for (const { event, payload } of doorEvents(String(data))) {
      const record = payload as TransportRecord
      if (event !== 'transport_data' || record.direction !== 'rx') continue
      const bytes = Uint8Array.from(record.hex.match(/../g) ?? [], (pair) => Number.parseInt(pair, 16))
      for (const listener of listeners) listener(bytes)
    }
  })
  await new Promise((resolve, reject) => {
    socket.once('open', resolve)
    socket.once('error', reject)
  })
  return {
    kind: 'serial',
    suspendProtocol: () => {},
    resumeProtocol: () => {},
    async sendRaw(bytes) {
      const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')
      const answer = await app.invoke('transport_send', { data: hex, sendHex: true, source: 0 })
      if (answer.status !== 200) throw new Error(String(answer.body))
    },
    onData(callback) {
      listeners.add(callback)
      return () => listeners.delete(callback)
    },
    close: () => socket.close(),
  }
}

function bootloaderImage(size: number): Uint8Array {
  const image = new Uint8Array(size + 4)
  for (let index = 0; index < size; index++) image[index] = (index * 31 + 7) & 0xff
  let crc = 0xffffffff
  for (let index = 0; index < size; index++) {
    crc ^= image[index]!
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1))
  }
  new DataView(image.buffer).setUint32(size, ~crc >>> 0, true)
  return image
}

// Each case starts the real program and the simulator, which takes seconds on a busy machine.
describe.skipIf(!available)('an upload to the simulated device', { timeout: 30_000 }, () => {
  let devsim: Devsim
  let app: RunningApp
  let bridge: OtaBridge & { close(): void }

  beforeEach(async () => {
    devsim = await startDevsim()
    await devsim.command({ op: 'ota_config', key_prefix: PREFIX_HEX, flash_step_ms: 20 })
    app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: devsim.port } })
    const config = { source: 0, serial: { port: devsim.port, baud: 115200, data_bits: 8, stop_bits: 1, parity_bits: 0 } }
    expect((await app.invoke('transport_connect', { config })).status).toBe(200)
    bridge = await doorBridge(app)
  }, 60_000)

  afterEach(async () => {
    bridge?.close()
    // A run stops at once only with its links closed.
    await app?.invoke('transport_disconnect', { source: 0 })
    await app?.stop()
    if (app) removeHome((app as unknown as { home: string }).home)
    await devsim?.stop()
  })

  const upload = async (image: Uint8Array) => {
    const plan = prepareOtaUpload(image, 'boot.bl.ota', true, 'bootloader')
    const snapshots: OtaSessionSnapshot[] = []
    const result = await new OtaSession(bridge, { keyPrefix: PREFIX, timing: SHORT, onStateChange: (s) => snapshots.push(s) }).run(plan)
    return { plan, result, snapshots }
  }

  it('goes through every block and the flash copy to success', async () => {
    const image = bootloaderImage(4000)
    const { result, snapshots } = await upload(image)
    expect(result).toMatchObject({ outcome: 'success', remoteStatus: 34, message: '升级完成' })
    const state = await devsim.command({ op: 'ota_state' })
    expect(state).toMatchObject({ stage: 'done', blocks: 32, restarts: 1, meta: { len: 4000, target: 'bootloader' } })
    expect(String(state.image_hex).toLowerCase()).toBe(Buffer.from(image).toString('hex'))
    const flash = snapshots.filter((s) => s.stage === 'waiting_flash')
    expect(flash.some((s) => s.totalBlocks === 2)).toBe(true)
    expect(snapshots.at(-1)!.progress).toBe(100)
  }, 60_000)

  it.each([
    { fault: { meta_answer: 'refuse', refuse_code: 7 }, outcome: 'failed', message: '设备拒绝 OTA 元信息，错误码 0x7' },
    { fault: { bad_block: 5 }, outcome: 'failed', message: 'OTA 数据校验失败' },
    { fault: { flash: 'fail' }, outcome: 'failed', message: '设备保存升级数据失败' },
    { fault: { meta_answer: 'echo' }, outcome: 'success', message: '升级完成' },
    { fault: { meta_answer: 'echo_app' }, outcome: 'failed', message: '设备当前固件未确认 bootloader 升级目标，请先升级到支持 bootloader OTA 的应用版本' },
    { fault: { meta_answer: 'latest' }, outcome: 'latest_version', message: '设备已是最新版本' },
    { fault: { lose_packet: 3 }, outcome: 'failed', message: '等待第 3 个 OTA 数据块响应超时' },
    { fault: { silent: true }, outcome: 'failed', message: '等待 OTA 元信息响应超时' },
    { fault: { flash: 'silent' }, outcome: 'finished_without_status', message: '设备升级结束' },
  ])('with $fault the device ends it as $outcome', async ({ fault, outcome, message }) => {
    await devsim.command({ op: 'ota_config', ...fault })
    const { result } = await upload(bootloaderImage(1000))
    expect(result).toMatchObject({ outcome, message })
  }, 60_000)

  it('a device that transforms with another prefix finds the image broken', async () => {
    await devsim.command({ op: 'ota_config', key_prefix: '00'.repeat(12) })
    const { result } = await upload(bootloaderImage(1000))
    expect(result).toMatchObject({ outcome: 'failed', remoteStatus: 1, message: '固件 CRC 校验失败' })
  }, 60_000)
})
