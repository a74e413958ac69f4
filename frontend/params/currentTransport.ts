// The device link a device manager activated last. The firmware upgrade sends and receives raw
// bytes through it, whichever store's link that is; only data of the transport held at the
// time reaches the listeners.

import type { DeviceTransport } from '../protocol/deviceTransport'

type DataListener = (chunk: Uint8Array) => void

class CurrentTransport {
  private held: DeviceTransport | undefined
  private readonly seen = new WeakSet<DeviceTransport>()
  private readonly listeners = new Set<DataListener>()

  setTransport(transport: DeviceTransport): void {
    if (this.held === transport) return
    this.held = transport
    if (this.seen.has(transport)) return
    this.seen.add(transport)
    transport.on_data_received((chunk) => {
      if (this.held !== transport) return
      for (const listener of this.listeners) listener(chunk)
    })
  }

  onData(listener: DataListener): () => void {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  async send(bytes: Uint8Array): Promise<void> {
    if (!this.held) throw new Error('Transport not set')
    await this.held.send(bytes)
  }
}

export const currentTransport = new CurrentTransport()
