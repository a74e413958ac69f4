import { beforeEach, describe, expect, it, vi } from 'vitest'
import { invoke, listen } from './bridge'
import { setLocale } from './i18n'
import { $log } from './logger'
import { DOWNLOAD_PROGRESS_EVENT, formatByteSize, useUpdater, type DownloadEvent } from './updater'
import { isUpdateCheckDue } from './updateSchedule'

vi.mock('./bridge', () => ({ invoke: vi.fn(), listen: vi.fn() }))
vi.mock('./logger', () => ({ $log: { info: vi.fn(), warn: vi.fn(), error: vi.fn() } }))
const invokeMock = vi.mocked(invoke)
const listenMock = vi.mocked(listen)

const release = { rid: 7, currentVersion: '1.0.0', version: '1.2.0', body: 'first\n\nthird' }

/** Answers commands from a table; a function answer is called with the arguments. */
function answer(table: Record<string, unknown>) {
  invokeMock.mockImplementation(async (command: string, args?: Record<string, unknown>) => {
    if (!(command in table)) throw `unexpected ${command}`
    const value = table[command]
    return typeof value === 'function' ? (value as (a: unknown) => unknown)(args) : value
  })
}

/** Delivers progress events as the back end does: one event for every download, marked with its channel. */
let deliver: (payload: unknown) => void = () => {}
let channel = ''
const progress = (message: DownloadEvent) => deliver({ channel, ...message })

beforeEach(() => {
  setLocale('en')
  invokeMock.mockReset()
  listenMock.mockReset().mockImplementation(async (event: string, handler: (payload: never) => void) => {
    expect(event).toBe(DOWNLOAD_PROGRESS_EVENT)
    deliver = handler as (payload: unknown) => void
    return () => {}
  })
  vi.mocked($log.info).mockClear()
  vi.mocked($log.warn).mockClear()
  vi.mocked($log.error).mockClear()
})

describe('update check', () => {
  it('a silent check that finds a release lights the badge and shows nothing', async () => {
    answer({ 'plugin:updater|check': release })
    const updater = useUpdater()
    await updater.checkForUpdates(true)
    expect($log.info).toHaveBeenCalledWith('Update found: 1.2.0')
    expect(updater.updateAvailable.value).toBe(true)
    expect(updater.newVersionShown.value).toBe(false)
    expect(updater.noteLines.value).toEqual(['first', '', 'third'])
  })

  it('a manual check shows the dialog and puts the badge out; a silent miss keeps an earlier badge', async () => {
    answer({ 'plugin:updater|check': release })
    const updater = useUpdater()
    await updater.checkForUpdates(true)
    answer({ 'plugin:updater|check': null })
    await updater.checkForUpdates(true)
    expect(updater.updateAvailable.value).toBe(true)

    answer({ 'plugin:updater|check': release })
    await updater.checkForUpdates(false)
    expect(updater.newVersionShown.value).toBe(true)
    expect(updater.updateAvailable.value).toBe(false)
  })

  it('a manual check that finds nothing drops the update and says so', async () => {
    answer({ 'plugin:updater|check': null })
    const updater = useUpdater()
    await updater.checkForUpdates()
    expect(updater.alreadyLatestShown.value).toBe(true)
    expect(updater.update.value).toBeNull()
  })

  it.each([
    { silent: true, shown: false },
    { silent: false, shown: true },
  ])('a rejected check is logged; silent $silent shows the failure: $shown', async ({ silent, shown }) => {
    answer({})
    const updater = useUpdater()
    await updater.checkForUpdates(silent)
    expect($log.error).toHaveBeenCalledWith('Update check failed:', 'unexpected plugin:updater|check')
    expect(updater.checkFailedShown.value).toBe(shown)
    expect(updater.checkErrorText.value).toBe(shown ? 'unexpected plugin:updater|check' : '')
    expect(updater.isChecking.value).toBe(false)
  })

  it('runs one check at a time and warns about the second', async () => {
    let finish: (value: unknown) => void = () => {}
    invokeMock.mockReturnValue(new Promise((resolve) => (finish = resolve)))
    const updater = useUpdater()
    const first = updater.checkForUpdates(true)
    await updater.checkForUpdates(true)
    finish(null)
    await first
    expect(invokeMock).toHaveBeenCalledTimes(1)
    expect($log.warn).toHaveBeenCalledTimes(1)
    expect($log.warn).toHaveBeenCalledWith('Update check already running, skip.')
  })
})

describe('download and install', () => {
  it('reports progress that never falls and stops at 99 until finished, then says where the package lies', async () => {
    const seen: Array<[number, string]> = []
    const updater = useUpdater()
    answer({
      'plugin:updater|check': release,
      'plugin:updater|download': (args: { onEvent: string; rid: number }) => {
        expect(args.rid).toBe(7)
        channel = args.onEvent
        // Another download's progress is not this one's.
        deliver({ channel: 'another', event: 'Progress', data: { chunkLength: 5 } })
        progress({ event: 'Started', data: { contentLength: 2_000_000 } })
        seen.push([updater.downloadPercent.value, updater.sizeText.value])
        progress({ event: 'Progress', data: { chunkLength: 1_999_999 } })
        seen.push([updater.downloadPercent.value, updater.sizeText.value])
        progress({ event: 'Finished' })
        seen.push([updater.downloadPercent.value, updater.sizeText.value])
        return 11
      },
      'plugin:updater|install': (args: unknown) => {
        expect(args).toEqual({ updateRid: 7, bytesRid: 11 })
        return '/home/me/.local/share/zelvoft/updates/zelvoft_1.2.0_amd64.deb'
      },
      'plugin:dialog|ask': true,
    })
    await updater.checkForUpdates()
    await updater.downloadAndInstall()

    expect(seen).toEqual([
      [0, '0B / 1.9MB'],
      [99, '1.9MB / 1.9MB'],
      [100, '1.9MB / 1.9MB'],
    ])
    // Nothing installs it here: no claim that it is installed, and no restart into the same version.
    expect(invokeMock).toHaveBeenLastCalledWith('plugin:dialog|ask', {
      message:
        "The update was downloaded and verified. It is stored at /home/me/.local/share/zelvoft/updates/zelvoft_1.2.0_amd64.deb; install it with the system's package tools.",
      title: 'App Update',
      kind: 'info',
      yesButtonLabel: 'OK',
    })
    expect(updater.isDownloading.value).toBe(false)
    expect(updater.downloadPercent.value).toBe(0)
  })

  it('shows a whole download at 100 % when its answer overtakes the last progress events', async () => {
    const updater = useUpdater()
    let percentAtInstall = -1
    answer({
      'plugin:updater|check': release,
      'plugin:updater|download': (args: { onEvent: string }) => {
        channel = args.onEvent
        progress({ event: 'Started', data: { contentLength: 1000 } })
        progress({ event: 'Progress', data: { chunkLength: 290 } })
        return 3
      },
      'plugin:updater|install': () => {
        percentAtInstall = updater.downloadPercent.value
        return '/tmp/zelvoft.deb'
      },
      'plugin:dialog|ask': true,
    })
    await updater.checkForUpdates()
    await updater.downloadAndInstall()
    expect(percentAtInstall).toBe(100)
  })

  it('shows 2 % at least while a download without a size runs', async () => {
    const updater = useUpdater()
    answer({
      'plugin:updater|check': release,
      'plugin:updater|download': (args: { onEvent: string }) => {
        channel = args.onEvent
        progress({ event: 'Started', data: { contentLength: null } })
        progress({ event: 'Progress', data: { chunkLength: 1024 } })
        expect(updater.displayPercent.value).toBe(2)
        expect(updater.sizeText.value).toBe('1.0KB')
        return 1
      },
      'plugin:updater|install': '/tmp/zelvoft.deb',
      'plugin:dialog|ask': true,
    })
    await updater.checkForUpdates()
    await updater.downloadAndInstall()
  })

  it('logs a failed download and shows its text in an error dialog', async () => {
    const updater = useUpdater()
    answer({ 'plugin:updater|check': release, 'plugin:dialog|ask': true })
    invokeMock.mockImplementationOnce(async () => release)
    await updater.checkForUpdates()
    await updater.downloadAndInstall()
    expect($log.error).toHaveBeenCalledWith('Update failed:', 'unexpected plugin:updater|download')
    expect(invokeMock).toHaveBeenLastCalledWith('plugin:dialog|ask', {
      message: 'Download Failed\n\nunexpected plugin:updater|download',
      title: 'App Update',
      kind: 'error',
      yesButtonLabel: 'OK',
    })
    expect(updater.isDownloading.value).toBe(false)
    expect(updater.update.value).toEqual(release)
  })
})

describe('sizes and schedule', () => {
  it.each([
    { bytes: 0, text: '0B' },
    { bytes: 1023, text: '1023B' },
    { bytes: 1024, text: '1.0KB' },
    { bytes: 1_048_575, text: '1024.0KB' },
    { bytes: 1_048_576, text: '1.0MB' },
  ])('$bytes bytes read $text', ({ bytes, text }) => {
    expect(formatByteSize(bytes)).toBe(text)
  })

  const now = Date.UTC(2026, 0, 2)
  const hour = 3_600_000
  it.each([
    { stored: null, due: true },
    { stored: 'abc', due: true },
    { stored: '', due: true },
    { stored: String(now - 23 * hour), due: false },
    { stored: String(now - 25 * hour), due: true },
    { stored: String(now - 24 * hour), due: true },
    { stored: String(now + hour), due: false },
  ])('a last check stored as $stored is due: $due', ({ stored, due }) => {
    expect(isUpdateCheckDue(stored, now)).toBe(due)
  })
})
