// The page's side of the update check: asks the shell's update service, downloads a found
// release with progress and has it verified and stored. Nothing installs the package on Linux,
// so the page says where it lies and offers no restart (a restart would start the same
// version). Never throws to its caller.
import { computed, ref } from 'vue'
import { invoke, listen } from './bridge'
import { translate } from './i18n'
import { $log } from './logger'
import { errorText } from './utils/errorText'

export interface UpdateRecord {
  rid: number
  available?: boolean
  currentVersion: string
  version: string
  date?: string | null
  body?: string | null
  rawJson?: unknown
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown }

/** 1023 -> "1023B", 1024 -> "1.0KB", 1048575 -> "1024.0KB", 2000000 -> "1.9MB". */
export function formatByteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes}B`
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)}KB`
  return `${(bytes / (1024 * 1024)).toFixed(1)}MB`
}

/** The back end's event that carries every download's progress, marked with the download's channel. */
export const DOWNLOAD_PROGRESS_EVENT = 'update_download_progress'

let downloadChannelCount = 0

/**
 * A channel for one download's progress: its id goes to the download command as `onEvent`,
 * and the progress events that carry the same id come back to `onMessage`.
 */
async function openProgressChannel(onMessage: (message: DownloadEvent) => void) {
  downloadChannelCount += 1
  const id = `updater-download-${Date.now()}-${downloadChannelCount}`
  const close = await listen<DownloadEvent & { channel?: unknown }>(DOWNLOAD_PROGRESS_EVENT, (payload) => {
    if (payload?.channel === id) onMessage(payload)
  })
  return { id, close }
}

function ask(message: string, title: string, kind: 'info' | 'error', yesButtonLabel: string, noButtonLabel?: string) {
  const args: Record<string, unknown> = { message, title, kind, yesButtonLabel }
  if (noButtonLabel !== undefined) args.noButtonLabel = noButtonLabel
  return invoke<boolean>('plugin:dialog|ask', args)
}

export function useUpdater() {
  const isChecking = ref(false)
  const isDownloading = ref(false)
  const downloadPercent = ref(0)
  const downloadedBytes = ref(0)
  const totalBytes = ref(0)
  const update = ref<UpdateRecord | null>(null)
  const updatePresented = ref(false)
  const newVersionShown = ref(false)
  const alreadyLatestShown = ref(false)
  const checkFailedShown = ref(false)
  const checkErrorText = ref('')

  const updateAvailable = computed(() => update.value !== null && !updatePresented.value)
  const displayPercent = computed(() => (isDownloading.value ? Math.max(downloadPercent.value, 2) : 0))
  const sizeText = computed(() =>
    totalBytes.value > 0
      ? `${formatByteSize(Math.min(downloadedBytes.value, totalBytes.value))} / ${formatByteSize(totalBytes.value)}`
      : formatByteSize(downloadedBytes.value),
  )
  const noteLines = computed(() => (update.value?.body ? update.value.body.split(/\r?\n/) : []))

  async function checkForUpdates(silent = false): Promise<void> {
    if (isChecking.value || isDownloading.value) {
      $log.warn('Update check already running, skip.')
      return
    }
    isChecking.value = true
    try {
      const found = await invoke<UpdateRecord | null>('plugin:updater|check', {})
      if (found) {
        $log.info(`Update found: ${found.version}`)
        update.value = found
        updatePresented.value = !silent
        if (!silent) newVersionShown.value = true
      } else if (!silent) {
        update.value = null
        updatePresented.value = false
        alreadyLatestShown.value = true
      }
    } catch (error) {
      $log.error('Update check failed:', error)
      if (!silent) {
        checkErrorText.value = errorText(error)
        checkFailedShown.value = true
      }
    } finally {
      isChecking.value = false
    }
  }

  function receiveProgress(message: DownloadEvent): void {
    if (message.event === 'Started') {
      const length = message.data?.contentLength
      if (length) totalBytes.value = Math.max(totalBytes.value, length)
    } else if (message.event === 'Progress') {
      downloadedBytes.value += message.data?.chunkLength ?? 0
      if (totalBytes.value > 0) {
        const percent = Math.min(99, Math.round((downloadedBytes.value / totalBytes.value) * 100))
        downloadPercent.value = Math.max(downloadPercent.value, percent)
      }
    } else if (message.event === 'Finished') {
      if (totalBytes.value > 0) downloadedBytes.value = Math.max(downloadedBytes.value, totalBytes.value)
      downloadPercent.value = 100
    }
  }

  function resetProgress(): void {
    downloadPercent.value = 0
    downloadedBytes.value = 0
    totalBytes.value = 0
  }

  async function downloadAndInstall(): Promise<void> {
    newVersionShown.value = false
    const release = update.value
    if (release === null) return
    isDownloading.value = true
    resetProgress()
    let channel: { id: string; close: () => void } | null = null
    try {
      channel = await openProgressChannel(receiveProgress)
      const bytesRid = await invoke<number>('plugin:updater|download', { onEvent: channel.id, rid: release.rid })
      // The answer can overtake the last progress events on their own channel; a finished download is whole.
      receiveProgress({ event: 'Finished' })
      const storedAt = await invoke<string>('plugin:updater|install', { updateRid: release.rid, bytesRid })
      await ask(translate('update.package_stored', { path: storedAt }), translate('update.title'), 'info', translate('common.ok'))
    } catch (error) {
      $log.error('Update failed:', error)
      await ask(
        `${translate('update.download_failed')}\n\n${errorText(error)}`,
        translate('update.title'),
        'error',
        translate('common.ok'),
      ).catch((reason: unknown) => $log.error('Update failure dialog failed:', reason))
    } finally {
      channel?.close()
      isDownloading.value = false
      resetProgress()
    }
  }

  return {
    isChecking,
    isDownloading,
    downloadPercent,
    downloadedBytes,
    totalBytes,
    update,
    updatePresented,
    newVersionShown,
    alreadyLatestShown,
    checkFailedShown,
    checkErrorText,
    updateAvailable,
    displayPercent,
    sizeText,
    noteLines,
    checkForUpdates,
    downloadAndInstall,
  }
}
