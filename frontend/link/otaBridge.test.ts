import { describe, expect, it } from 'vitest'
import { borrowedOtaBridge, type OtaBridge } from './otaBridge'

function recordingBridge(name: string, calls: string[]): OtaBridge {
  return {
    kind: 'bluetooth',
    suspendProtocol: () => void calls.push(`${name}.suspend`),
    resumeProtocol: () => void calls.push(`${name}.resume`),
    sendRaw: async () => void calls.push(`${name}.send`),
    onData: () => {
      calls.push(`${name}.listen`)
      return () => {}
    },
  }
}

describe('a borrowed firmware bridge', () => {
  it('keeps the link it borrowed until it gives it back, and borrows the store\'s current one next time', async () => {
    const calls: string[] = []
    let lent = recordingBridge('first', calls)
    const bridge = borrowedOtaBridge(() => lent)
    expect(bridge.kind).toBe('bluetooth')

    bridge.suspendProtocol()
    lent = recordingBridge('second', calls)
    bridge.onData(() => {})
    await bridge.sendRaw(new Uint8Array([1]))
    bridge.resumeProtocol()
    bridge.suspendProtocol()
    await bridge.sendRaw(new Uint8Array([2]))
    bridge.resumeProtocol()

    expect(calls).toEqual([
      'first.suspend', 'first.listen', 'first.send', 'first.resume',
      'second.suspend', 'second.send', 'second.resume',
    ])
  })
})
