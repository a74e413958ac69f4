import { describe, expect, it, vi } from 'vitest'
import type { OtaBridge } from './otaBridge'
import type { OtaImageInspection } from './otaImage'
import type { OtaSessionOptions, OtaSessionResult } from './otaSession'
import { createOtaUpgradeState, OtaUpgradeFlow, type OtaUpgradeDeps } from './otaUpgradeFlow'

function inspection(valid: boolean, errorMessage = ''): OtaImageInspection {
  return {
    inputKind: 'raw_image',
    target: 'app',
    rawFileSize: 9004,
    decodedFileSize: 9004,
    maxFileSize: 122876,
    imageSize: valid ? 9000 : null,
    transferSize: valid ? 9004 : null,
    imageCrc: valid ? 1 : null,
    sizeFieldOffset: 8192,
    sizeFieldBytes: new Uint8Array(0),
    valid,
    errorMessage,
  }
}

function appImage(): Uint8Array {
  const bytes = new Uint8Array(9004)
  new DataView(bytes.buffer).setUint32(8192, 9000, true)
  return bytes
}

const bridge = {} as OtaBridge

function setUp(overrides: Partial<OtaUpgradeDeps> = {}) {
  const notify = { success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }
  const run = vi.fn(async (): Promise<OtaSessionResult> => ({ outcome: 'success', remoteStatus: 34, message: '升级完成', prepared: null! }))
  const dispose = vi.fn()
  const sessions: OtaSessionOptions[] = []
  const deps: OtaUpgradeDeps = {
    pickFile: vi.fn(async () => '/fw/app.ota'),
    parseFile: vi.fn(async () => ({ image: appImage(), inspection: inspection(true) })),
    loadKeyPrefix: vi.fn(async () => new Uint8Array(12)),
    createSession: (_bridge, options) => {
      sessions.push(options)
      return { run, dispose }
    },
    notify,
    t: (key) => `<${key}>`,
    ...overrides,
  }
  const flow = new OtaUpgradeFlow(createOtaUpgradeState(), deps)
  return { flow, deps, notify, run, dispose, sessions }
}

describe('choosing a file', () => {
  it('checks the file with the device version and prepares a plan', async () => {
    const { flow, deps } = setUp()
    await flow.chooseFile('4.2.1')
    expect(deps.parseFile).toHaveBeenCalledWith('/fw/app.ota', 4)
    expect(flow.state.path).toBe('/fw/app.ota')
    expect(flow.state.plan).toMatchObject({ fileName: 'app.ota', fileSize: 9000, totalBlocks: 71, param: { clear: true } })
    expect(flow.state.snapshot).toMatchObject({ stage: 'idle', totalBlocks: 71, message: '' })
    expect(flow.canStart(true)).toBe(true)
    expect(flow.canStart(false)).toBe(false)
  })

  it('a cancelled or multiple answer changes nothing', async () => {
    for (const answer of [null, ['/a', '/b']]) {
      const { flow, deps } = setUp({ pickFile: async () => answer })
      await flow.chooseFile(null)
      expect(deps.parseFile).not.toHaveBeenCalled()
      expect(flow.state.path).toBe('')
    }
  })

  it('an invalid file shows its message and leaves no plan', async () => {
    const { flow, notify } = setUp()
    await flow.chooseFile(null)
    vi.mocked(flow['deps'].parseFile).mockResolvedValueOnce({ image: new Uint8Array(3), inspection: inspection(false, '固件文件为空') })
    await flow.chooseFile(null)
    expect(flow.state.plan).toBeNull()
    expect(flow.state.snapshot.message).toBe('固件文件为空')
    expect(notify.error).toHaveBeenCalledWith('固件文件为空')
  })

  it('a rejected check keeps the earlier file and plan and says the catalog failure', async () => {
    const { flow, notify, deps } = setUp()
    await flow.chooseFile(null)
    const plan = flow.state.plan
    vi.mocked(deps.parseFile).mockImplementationOnce(() => Promise.reject('Failed to read OTA file: gone'))
    vi.mocked(deps.pickFile).mockResolvedValueOnce('/fw/other.ota')
    await flow.chooseFile(null)
    expect(flow.state.path).toBe('/fw/app.ota')
    expect(flow.state.plan).toBe(plan)
    expect(notify.error).toHaveBeenCalledWith('<common.failed>')
  })

  it('a front-end check that disagrees keeps the inspection without a plan', async () => {
    const { flow, notify } = setUp({ parseFile: async () => ({ image: new Uint8Array(100), inspection: inspection(true) }) })
    await flow.chooseFile(null)
    expect(flow.state.inspection?.valid).toBe(true)
    expect(flow.state.plan).toBeNull()
    expect(notify.error).toHaveBeenCalledWith('固件镜像缺少 OTA 1.0 长度字段')
  })
})

describe('starting', () => {
  it.each([
    { outcome: 'success', kind: 'success', text: '<ota.dialog.success_hint>' },
    { outcome: 'finished_without_status', kind: 'warning', text: '<ota.dialog.finished_hint>' },
    { outcome: 'latest_version', kind: 'info', text: '<ota.dialog.latest_hint>' },
    { outcome: 'failed', kind: 'error', text: '等待 OTA 元信息响应超时' },
  ] as const)('tells a $outcome outcome as $kind', async ({ outcome, kind, text }) => {
    const { flow, notify, run, sessions } = setUp()
    run.mockResolvedValueOnce({ outcome, remoteStatus: 16, message: '等待 OTA 元信息响应超时', prepared: null! })
    await flow.chooseFile(null)
    const result = await flow.start(bridge, true)
    expect(result?.outcome).toBe(outcome)
    expect(sessions[0]!.keyPrefix).toHaveLength(12)
    if (kind === 'error') expect(notify.error).toHaveBeenCalledWith(text)
    else expect(notify[kind]).toHaveBeenCalledWith(text, 1500)
    expect(flow.busy).toBe(false)
  })

  it('refuses to upload while the key prefix is not set', async () => {
    const { flow, notify, run } = setUp({ loadKeyPrefix: async () => null })
    await flow.chooseFile(null)
    expect(await flow.start(bridge, true)).toBeNull()
    expect(run).not.toHaveBeenCalled()
    expect(notify.error).toHaveBeenCalledWith('<ota.dialog.key_prefix_missing>')
    expect(flow.state.snapshot.message).toBe('<ota.dialog.key_prefix_missing>')
  })

  it('runs one session at a time and disposes it when the dialog goes', async () => {
    const { flow, run, dispose } = setUp()
    let finish!: (result: OtaSessionResult) => void
    run.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)))
    await flow.chooseFile(null)
    const first = flow.start(bridge, true)
    await vi.waitFor(() => expect(run).toHaveBeenCalledTimes(1))
    expect(flow.busy).toBe(true)
    expect(await flow.start(bridge, true)).toBeNull()
    flow.dispose()
    expect(dispose).toHaveBeenCalledTimes(1)
    finish({ outcome: 'failed', remoteStatus: 16, message: 'OTA 会话已中止', prepared: flow.state.plan! })
    await first
    expect(flow.busy).toBe(false)
  })
})
