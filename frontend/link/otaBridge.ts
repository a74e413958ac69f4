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
