// The back end's serial link as the protocol engine sees it in the Node tier: sends go through
// the loopback door (`transport_send`), received bytes come from its `transport_data` events.
// The tests that run the engine against the device simulator share it.
import WebSocket from 'ws'
import { doorEvents, type RunningApp } from '../../../e2e/support/app.mjs'
import { TransportState, type DeviceTransport } from '../deviceTransport'
import { TransportListeners } from '../transportListeners'

export class DoorTransport extends TransportListeners implements DeviceTransport {
  readonly transportKind = 'serial' as const
  currentBaudRate = 115200
  private socket?: WebSocket

  constructor(private readonly app: RunningApp) {
    super()
  }

  async connect(): Promise<void> {
    const socket = new WebSocket(`${this.app.origin.replace('http', 'ws')}/events?token=${this.app.token}`)
    socket.on('message', (data) => {
      for (const { event, payload } of doorEvents(String(data))) {
        const record = payload as { direction?: string; hex?: string }
        if (event !== 'transport_data' || record.direction !== 'rx') continue
        this.deliver(Uint8Array.from(record.hex?.match(/../g) ?? [], (pair) => Number.parseInt(pair, 16)))
      }
    })
    await new Promise((resolve, reject) => {
      socket.once('open', resolve)
      socket.once('error', reject)
    })
    this.socket = socket
    this.device_id = 'devsim'
    this.reportState(TransportState.CONNECTED)
  }

  async disconnect(): Promise<void> {
    this.socket?.close()
    this.reportState(TransportState.DISCONNECTED)
  }

  async send(bytes: Uint8Array): Promise<void> {
    const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')
    const answer = await this.app.invoke('transport_send', { data: hex, sendHex: true, source: 0 })
    if (answer.status !== 200) throw new Error(String(answer.body))
  }
}
