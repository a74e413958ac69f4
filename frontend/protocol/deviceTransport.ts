// One device link as the protocol engine and the device managers see it. The engine sends frames
// through `send`, receives chunks through `on_data_received`, treats a change to DISCONNECTED as
// the loss of the device, and publishes its state and parameter tree through `updata_state` and
// `updata_param` (the names are the link layer's own).
import type { ProtocolParam } from '../params/protocolParam'
import type { DeviceState } from './records'

export enum TransportState {
  DISCONNECTED = 0,
  CONNECTING = 1,
  CONNECTED = 2,
  DISCONNECTING = 3,
}

export type TransportKind = 'serial' | 'bluetooth'

export interface DeviceTransport {
  state: TransportState
  device_id?: string
  transportKind?: TransportKind
  /** The open serial link's baud, for the engine's time limits. */
  currentBaudRate?: number
  /** The nominal speed of a link without a baud of its own (Bluetooth). */
  linkBaudRate?: number
  connect(options?: Record<string, unknown>): Promise<void>
  disconnect(): Promise<void>
  send(bytes: Uint8Array): Promise<void>
  on_state_change?(listener: (state: TransportState) => void): void
  on_data_received(listener: (chunk: Uint8Array) => void): void
  updata_state(state: DeviceState): Promise<void> | void
  updata_param(param: ProtocolParam): Promise<void> | void
  on_device_state_change(listener: (state: DeviceState) => void): void
  on_param_change(listener: (param: ProtocolParam) => void): void
}
