// The bridge a device store lends the firmware upgrade: the upload holds it from suspendProtocol
// (the configuration protocol engine drops incoming frames and ends its session, so the
// heartbeat stops and the queue empties) until resumeProtocol (frames are handled again; the
// heartbeat is not restarted); sendRaw sends bytes unchanged and onData delivers every chunk.

import type { DeviceManager } from '../params/deviceManager'

export interface OtaBridge {
  kind: 'serial' | 'bluetooth'
  suspendProtocol(): void
  resumeProtocol(): void
  sendRaw(bytes: Uint8Array): Promise<void>
  onData(listener: (chunk: Uint8Array) => void): () => void
}

export function otaBridgeOver<Device>(kind: OtaBridge['kind'], manager: DeviceManager<Device>): OtaBridge {
  return {
    kind,
    suspendProtocol: () => {
      manager.suspendProtocol()
      manager.protocolManager?.terminate()
    },
    resumeProtocol: () => manager.resumeProtocol(),
    sendRaw: (bytes) => manager.sendRaw(bytes),
    onData: (listener) => manager.onTransportData(listener),
  }
}

/**
 * A bridge that borrows the store's link when an upload takes it and keeps that one until it
 * gives the link back. A page mounts its dialog once, but the Bluetooth store replaces its
 * device manager after a link that would not close: a bridge taken at mount would then send
 * to a manager nobody listens to.
 */
export function borrowedOtaBridge(lend: () => OtaBridge): OtaBridge {
  let held: OtaBridge | null = null
  const current = () => held ?? lend()
  return {
    get kind() {
      return current().kind
    },
    suspendProtocol: () => {
      held = lend()
      held.suspendProtocol()
    },
    resumeProtocol: () => {
      const bridge = current()
      held = null
      bridge.resumeProtocol()
    },
    sendRaw: (bytes) => current().sendRaw(bytes),
    onData: (listener) => current().onData(listener),
  }
}
