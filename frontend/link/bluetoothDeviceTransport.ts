// The device link over the back end's Bluetooth connection (source Bluetooth). A lost link
// (a status record saying so, or bluetooth_disconnect) ends the transport's listening until the
// next connect.

import { TransportState, type DeviceTransport } from '../protocol/deviceTransport'
import { TransportListeners } from '../protocol/transportListeners'
import { $log } from '../shell/logger'
import { bytesToHex, hexToBytes } from './hexBytes'
import { attachBeforeConnect, ListenerSet } from './listenerSet'
import { bluetoothApi, transportApi } from './transportApi'
import { DataSource } from './transportRecords'

const TAG = '[BluetoothDeviceTransport]'
/** The engine sizes its time limits from a baud; a Bluetooth link has none of its own. */
const LINK_BAUD_RATE = 115200

export interface BluetoothConnectOptions {
  device_id: string
  service_uuid?: string | null
  rx_characteristic_uuid?: string | null
  tx_characteristic_uuid?: string | null
}

const uuidOrNull = (uuid: string | null | undefined) => (uuid ? uuid : null)

export class BluetoothDeviceTransport extends TransportListeners implements DeviceTransport {
  readonly transportKind = 'bluetooth' as const
  readonly linkBaudRate = LINK_BAUD_RATE
  private readonly listeners = new ListenerSet(() => [
    () =>
      transportApi.onTransportData((record) => {
        if (record.source !== DataSource.Bluetooth) return
        if (record.direction && record.direction !== 'rx') return
        const bytes = hexToBytes(record.hex ?? '')
        if (bytes) this.deliver(bytes)
      }),
    () =>
      transportApi.onTransportStatus((status) => {
        if (status.source === DataSource.Bluetooth && !status.connected) this.linkLost()
      }),
    () => bluetoothApi.onBluetoothDisconnect(() => this.linkLost()),
  ])

  async connect(options: Record<string, unknown> = {}): Promise<void> {
    const given = options as unknown as BluetoothConnectOptions
    $log.info(`${TAG} connect begin`, options)
    await attachBeforeConnect(this.listeners)
    this.reportState(TransportState.CONNECTING)
    const config = {
      source: DataSource.Bluetooth,
      serial: null,
      bluetooth: {
        device_id: given.device_id,
        device_name: null,
        service_uuid: uuidOrNull(given.service_uuid),
        rx_characteristic_uuid: uuidOrNull(given.rx_characteristic_uuid),
        tx_characteristic_uuid: uuidOrNull(given.tx_characteristic_uuid),
      },
    }
    $log.info(`${TAG} invoke transport_connect`, config)
    await transportApi.connectTransport(config)
    $log.info(`${TAG} invoke transport_connect resolved`)
    this.device_id = given.device_id
    this.reportState(TransportState.CONNECTED)
  }

  async disconnect(): Promise<void> {
    if (this.state === TransportState.DISCONNECTED) {
      // Nothing is open; a connect still attaching its listeners is called off.
      this.listeners.remove()
      return
    }
    this.reportState(TransportState.DISCONNECTING)
    await transportApi.disconnectTransport(DataSource.Bluetooth)
    this.linkLost()
  }

  async send(bytes: Uint8Array): Promise<void> {
    await transportApi.sendTransportData(bytesToHex(bytes), true, DataSource.Bluetooth)
  }

  private linkLost(): void {
    this.reportState(TransportState.DISCONNECTED)
    this.device_id = undefined
    this.listeners.remove()
  }
}
