// The back end's transport, serial and Bluetooth commands and events, by name. Argument keys are
// the back end's; an argument left undefined is left out of the record.

import { invoke, listen } from '../shell/bridge'
import type { ConnectionStatus, DataSource, TransportConfig, TransportData } from './transportRecords'

/** A device that answered the automatic search, as the back end reports it. */
export interface AutoDetectCandidate {
  port: string
  baud: number
  dataBits: number
  stopBits: number
  parityBits: number
  devEui: string
  /** Absent when the device's reply carried no type or model. */
  deviceType?: number
  deviceModel?: string
}

export interface SerialConnectionInfo {
  connected: boolean
  port: string | null
  baud: number | null
}

export interface BluetoothDeviceInfo {
  name: string
  id: string
  address: string
  rssi: number | null
  services: string[]
}

type Unlisten = () => void

function defined(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined))
}

export const transportApi = {
  getLogDir: () => invoke<string>('get_log_dir'),
  getSerialPorts: () => invoke<string[]>('get_serial_ports'),
  scanSerialAutoDetectStream: (
    config: Record<string, unknown> | undefined,
    preferredPorts?: string[],
    preferredBauds?: number[],
    maxConcurrency = 4,
  ) => invoke<void>('scan_serial_auto_detect_stream', defined({ config, preferredPorts, preferredBauds, maxConcurrency })),
  cancelSerialAutoDetect: () => invoke<void>('cancel_serial_auto_detect'),
  connectTransport: (config: TransportConfig | Record<string, unknown>) => invoke<void>('transport_connect', { config }),
  disconnectTransport: (source?: DataSource) => invoke<void>('transport_disconnect', defined({ source })),
  getTransportStatus: (source?: DataSource) => invoke<boolean>('transport_status', defined({ source })),
  sendTransportData: (data: string, sendHex = false, source?: DataSource) =>
    invoke<void>('transport_send', defined({ data, sendHex, source })),
  getSerialConnectionInfo: () => invoke<SerialConnectionInfo>('get_serial_connection_info'),
  onTransportData: (listener: (record: TransportData) => void): Promise<Unlisten> => listen('transport_data', listener),
  onTransportStatus: (listener: (status: ConnectionStatus) => void): Promise<Unlisten> =>
    listen('transport_status', listener),
  onSerialAutoDetectPorts: (listener: (event: { ports: string[] }) => void): Promise<Unlisten> =>
    listen('serial_auto_detect_ports', listener),
  onSerialAutoDetectCandidate: (listener: (candidate: AutoDetectCandidate) => void): Promise<Unlisten> =>
    listen('serial_auto_detect_candidate', listener),
}

export const bluetoothApi = {
  scanBluetooth: (durationSecs?: number) => invoke<BluetoothDeviceInfo[]>('scan_bluetooth', defined({ durationSecs })),
  scanBluetoothStream: (durationSecs?: number) => invoke<void>('scan_bluetooth_stream', defined({ durationSecs })),
  stopScan: () => invoke<void>('stop_bluetooth_scan'),
  connectBluetooth: (config: Record<string, unknown>) => invoke<void>('connect_bluetooth', { config }),
  disconnectBluetooth: () => invoke<void>('disconnect_bluetooth'),
  getBluetoothStatus: () => invoke<boolean>('get_bluetooth_status'),
  sendBluetoothData: (data: string, sendHex = false) => invoke<void>('send_bluetooth_data', { data, sendHex }),
  receiveBluetoothData: () => invoke<string>('receive_bluetooth_data'),
  onBluetoothDataReceived: (listener: (payload: unknown) => void): Promise<Unlisten> => listen('bluetooth_data', listener),
  onBluetoothScanUpdate: (listener: (devices: BluetoothDeviceInfo[]) => void): Promise<Unlisten> =>
    listen('bluetooth_scan_update', listener),
  onBluetoothDisconnect: (listener: () => void): Promise<Unlisten> => listen('bluetooth_disconnect', () => listener()),
}
