// The four listener lists every device transport keeps: link state, received chunks, and the
// engine's published device state and parameter tree. Lists only grow; listeners are called
// synchronously in the order they registered.
import type { ProtocolParam } from '../params/protocolParam'
import { TransportState } from './deviceTransport'
import type { DeviceState } from './records'

export abstract class TransportListeners {
  state = TransportState.DISCONNECTED
  device_id?: string
  private readonly stateListeners: ((state: TransportState) => void)[] = []
  private readonly dataListeners: ((chunk: Uint8Array) => void)[] = []
  private readonly deviceStateListeners: ((state: DeviceState) => void)[] = []
  private readonly paramListeners: ((param: ProtocolParam) => void)[] = []

  /** Sets the state and reports it to every state listener. */
  protected reportState(state: TransportState): void {
    this.state = state
    for (const listener of this.stateListeners) listener(state)
  }

  protected deliver(chunk: Uint8Array): void {
    for (const listener of this.dataListeners) listener(chunk)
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
