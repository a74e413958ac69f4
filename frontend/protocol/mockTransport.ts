// A transport without a link: it sends nowhere and receives what `emitRx` hands it.
import { TransportState, type DeviceTransport } from './deviceTransport'
import { TransportListeners } from './transportListeners'

export class MockTransport extends TransportListeners implements DeviceTransport {
  async connect(options: Record<string, unknown> = {}): Promise<void> {
    const name = options.name
    this.device_id = typeof name === 'string' && name !== '' ? name : 'mock-device'
    this.reportState(TransportState.CONNECTING)
    this.reportState(TransportState.CONNECTED)
  }

  async disconnect(): Promise<void> {
    if (this.state === TransportState.DISCONNECTED) return
    this.reportState(TransportState.DISCONNECTING)
    this.reportState(TransportState.DISCONNECTED)
    this.device_id = undefined
  }

  async send(_bytes: Uint8Array): Promise<void> {}

  emitRx(bytes: ArrayLike<number>): void {
    this.deliver(Uint8Array.from(bytes))
  }

  setState(state: TransportState): void {
    this.reportState(state)
  }
}
