// The Bluetooth device search the Bluetooth store hands to its device manager. The back end's
// streamed scan is bounded a little beyond its own duration; when that bound passes, the scan
// is stopped and counts as ended.

import { $log } from '../shell/logger'
import { withTimeout } from '../shell/utils/timing'
import { bluetoothApi, type BluetoothDeviceInfo } from './transportApi'

const SCAN_TIMEOUT_MESSAGE = 'scan timeout'
/** Beyond the scan's own duration, time for the back end to send its final list. */
export const SCAN_GRACE_MS = 1200

export interface BluetoothScanner {
  startScan(durationSecs: number, onDevices: (devices: BluetoothDeviceInfo[]) => void): Promise<void>
  stopScan(): Promise<void>
}

export function createBluetoothScanner(graceMs = SCAN_GRACE_MS): BluetoothScanner {
  let unlisten: (() => void) | undefined
  const unsubscribe = () => {
    unlisten?.()
    unlisten = undefined
  }
  return {
    async startScan(durationSecs, onDevices) {
      unsubscribe()
      unlisten = await bluetoothApi.onBluetoothScanUpdate(onDevices)
      const limitMs = Math.max(1, durationSecs) * 1000 + graceMs
      try {
        await withTimeout(bluetoothApi.scanBluetoothStream(durationSecs), limitMs, SCAN_TIMEOUT_MESSAGE)
      } catch (error) {
        if (!(error instanceof Error && error.message === SCAN_TIMEOUT_MESSAGE)) throw error
        $log.warn(`[Bluetooth] scan timeout after ${limitMs}ms, forcing stop`)
        await bluetoothApi.stopScan().catch(() => {})
      } finally {
        unsubscribe()
      }
    },
    async stopScan() {
      await bluetoothApi.stopScan()
      unsubscribe()
    },
  }
}
