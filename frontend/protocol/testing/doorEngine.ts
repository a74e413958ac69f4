// The protocol engine in Node over the real back end's serial link to the simulator: the engine
// sends through the back end's door and receives the link's events from its socket, as the page
// does through its bridge. For the tests that run when ZELVOFT_BIN names a built application
// with the simulator beside it.
import WebSocket from 'ws'
import { appBinary, doorEvents, removeHome, startApp, type RunningApp } from '../../../e2e/support/app.mjs'
import { devsimBinary, startDevsim, type Devsim } from '../../../e2e/support/devsim.mjs'
import { TransportState, type DeviceTransport } from '../deviceTransport'
import { ProtocolManager } from '../protocolManager'
import { TransportListeners } from '../transportListeners'
import { recordingLogger, type RecordingLogger } from './recordingLogger'

export const doorEngineAvailable = Boolean(appBinary() && devsimBinary())

/** The serial link of the back end, as the engine sees it: sends through the door, receives its events. */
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

export interface DoorEngine {
  devsim: Devsim
  app: RunningApp
  transport: DoorTransport
  engine: ProtocolManager
  log: RecordingLogger
  /** Ends the engine, the link, the app and the simulator, and removes the app's home. */
  close(): Promise<void>
}

/** Starts the simulator with the profile, the app with its port listed, the link at 115200 baud and an engine over it. */
export async function openDoorEngine(profile: string): Promise<DoorEngine> {
  const devsim = await startDevsim()
  let app: RunningApp | undefined
  try {
    await devsim.command({ op: 'config_load', profile })
    app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: devsim.port } })
    const config = { source: 0, serial: { port: devsim.port, baud: 115200, data_bits: 8, stop_bits: 1, parity_bits: 0 } }
    const connected = await app.invoke('transport_connect', { config })
    if (connected.status !== 200) throw new Error(`transport_connect failed: ${JSON.stringify(connected.body)}`)
    const transport = new DoorTransport(app)
    await transport.connect()
    const log = recordingLogger()
    const engine = new ProtocolManager(transport, log)
    const running = app
    const close = async () => {
      engine.terminate()
      await transport.disconnect()
      await running.invoke('transport_disconnect', { source: 0 })
      await running.stop()
      removeHome((running as unknown as { home: string }).home)
      await devsim.stop()
    }
    return { devsim, app, transport, engine, log, close }
  } catch (error) {
    await app?.stop()
    if (app) removeHome((app as unknown as { home: string }).home)
    await devsim.stop()
    throw error
  }
}
