// The device link over the back end's serial connection (source Serial). Frames go out as hex
// through transport_send; received records of this source come back through transport_data.

import { TransportState, type DeviceTransport } from '../protocol/deviceTransport'
import { TransportListeners } from '../protocol/transportListeners'
import { bytesToHex, hexToBytes } from './hexBytes'
import { attachBeforeConnect, ListenerSet } from './listenerSet'
import { transportApi } from './transportApi'
import { DataSource, type ConnectionStatus, type TransportData } from './transportRecords'

const FALLBACK_BAUD = 115200

export interface SerialConnectOptions {
  port: string
  baud: number
  data_bits: number
  stop_bits: number
  parity_bits: number
}

export class SerialDeviceTransport extends TransportListeners implements DeviceTransport {
  readonly transportKind = 'serial' as const
  currentBaudRate?: number
  private readonly listeners = new ListenerSet(() => [
    () => transportApi.onTransportData((record) => this.onRecord(record)),
    () => transportApi.onTransportStatus((status) => this.onStatus(status)),
  ])

  async connect(options: Record<string, unknown> = {}): Promise<void> {
    const { port, baud, data_bits, stop_bits, parity_bits } = options as unknown as SerialConnectOptions
    await attachBeforeConnect(this.listeners)
    this.reportState(TransportState.CONNECTING)
    await transportApi.connectTransport({
      source: DataSource.Serial,
      serial: { port, baud, data_bits, stop_bits, parity_bits },
      bluetooth: null,
    })
    this.device_id = port
    this.currentBaudRate = typeof baud === 'number' && baud > 0 ? baud : FALLBACK_BAUD
    this.reportState(TransportState.CONNECTED)
  }

  async disconnect(): Promise<void> {
    if (this.state === TransportState.DISCONNECTED) {
      this.forgetLink()
      return
    }
    this.reportState(TransportState.DISCONNECTING)
    try {
      await transportApi.disconnectTransport(DataSource.Serial)
    } finally {
      this.reportState(TransportState.DISCONNECTED)
      this.forgetLink()
    }
  }

  async send(bytes: Uint8Array): Promise<void> {
    await transportApi.sendTransportData(bytesToHex(bytes), true, DataSource.Serial)
  }

  private onRecord(record: TransportData): void {
    if (record.source !== DataSource.Serial) return
    if (record.direction && record.direction !== 'rx') return
    const bytes = hexToBytes(record.hex ?? '')
    if (bytes) this.deliver(bytes)
  }

  // A lost link reports DISCONNECTED but keeps the listeners, so a later record of this source is
  // still seen; only an own disconnect removes them.
  private onStatus(status: ConnectionStatus): void {
    if (status.source !== DataSource.Serial) return
    if (!status.connected) this.reportState(TransportState.DISCONNECTED)
    else if (this.state !== TransportState.CONNECTED) this.reportState(TransportState.CONNECTED)
  }

  private forgetLink(): void {
    this.device_id = undefined
    this.currentBaudRate = undefined
    this.listeners.remove()
  }
}
