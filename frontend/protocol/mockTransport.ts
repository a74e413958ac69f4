// A transport without a link: it sends nowhere and receives what `emitRx` hands it. Listener
// lists only grow; listeners are called in the order they registered.
import type { ProtocolParam } from '../params/protocolParam'
import { TransportState, type DeviceTransport } from './deviceTransport'
import type { DeviceState } from './records'

export class MockTransport implements DeviceTransport {
  state = TransportState.DISCONNECTED
  device_id?: string
  private readonly stateListeners: ((state: TransportState) => void)[] = []
  private readonly dataListeners: ((chunk: Uint8Array) => void)[] = []
  private readonly deviceStateListeners: ((state: DeviceState) => void)[] = []
  private readonly paramListeners: ((param: ProtocolParam) => void)[] = []

  async connect(options: Record<string, unknown> = {}): Promise<void> {
    const name = options.name
    this.device_id = typeof name === 'string' && name !== '' ? name : 'mock-device'
    this.setState(TransportState.CONNECTING)
    this.setState(TransportState.CONNECTED)
  }

  async disconnect(): Promise<void> {
    if (this.state === TransportState.DISCONNECTED) return
    this.setState(TransportState.DISCONNECTING)
    this.setState(TransportState.DISCONNECTED)
    this.device_id = undefined
  }

  async send(_bytes: Uint8Array): Promise<void> {}

  emitRx(bytes: ArrayLike<number>): void {
    const chunk = Uint8Array.from(bytes)
    for (const listener of this.dataListeners) listener(chunk)
  }

  setState(state: TransportState): void {
    this.state = state
    for (const listener of this.stateListeners) listener(state)
  }

  on_state_change(listener: (state: TransportState) => void): void {
    this.stateListeners.push(listener)
  }

  on_data_received(listener: (chunk: Uint8Array) => void): void {
    this.dataListeners.push(listener)
  }

  async updata_state(state: DeviceState): Promise<void> {
    for (const listener of this.deviceStateListeners) listener(state)
  }

  async updata_param(param: ProtocolParam): Promise<void> {
    for (const listener of this.paramListeners) listener(param)
  }

  on_device_state_change(listener: (state: DeviceState) => void): void {
    this.deviceStateListeners.push(listener)
  }

  on_param_change(listener: (param: ProtocolParam) => void): void {
    this.paramListeners.push(listener)
  }
}
