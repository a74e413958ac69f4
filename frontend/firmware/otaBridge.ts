// What a firmware upload needs of a device link. The serial and Bluetooth stores lend their
// link as one of these; the upload holds it from suspendProtocol until it gives it back with
// resumeProtocol.
export interface OtaBridge {
  kind?: 'serial' | 'bluetooth'
  /** Silences the configuration protocol engine and ends its session (queue, heartbeat, tests). */
  suspendProtocol(): void | Promise<void>
  /** Lets the engine handle incoming frames again; its heartbeat stays stopped. */
  resumeProtocol(): void | Promise<void>
  /** Sends the bytes unchanged; rejects when the send fails. */
  sendRaw(bytes: Uint8Array): Promise<void>
  /** Delivers every received chunk of the link; answers the function that stops it. */
  onData(callback: (chunk: Uint8Array) => void): () => void
}
