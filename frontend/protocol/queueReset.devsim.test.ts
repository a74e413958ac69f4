// A queue reset against a device: the protocol engine over the back end's serial link to the
// simulator, where a page starts a channel scan while a whole-configuration read is going on.
// Runs when ZELVOFT_BIN names a built application and the simulator is built beside it.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { doorEngineAvailable, openDoorEngine, type DoorEngine } from './testing/doorEngine'

describe.skipIf(!doorEngineAvailable)('a queue reset against the simulated sensor', { timeout: 60_000 }, () => {
  let bench: DoorEngine

  beforeEach(async () => {
    bench = await openDoorEngine('sht3x')
    await bench.devsim.command({ op: 'config_timing', scan_report_ms: 20 })
    expect(await bench.engine.wake_up()).toBe(true)
  }, 60_000)

  afterEach(async () => {
    await bench?.close()
  })

  it('a read during which the page starts a channel scan answers false', async () => {
    const { engine, devsim, log } = bench
    let scan: Promise<boolean> | undefined
    // The scan starts as the read's first group has been answered, in the pause before the next.
    engine.set_progress_callback((progress) => {
      if (scan === undefined && progress.completed === 2) scan = engine.channel_scan_start()
    })
    expect(await engine.read_data()).toBe(false)
    expect(scan).toBeDefined()
    expect(await scan).toBe(true)
    expect(log.texts('error').filter((text) => text.startsWith('命令因协议队列重置未发送: 批量读取')).length).toBeGreaterThan(0)
    expect((await devsim.command({ op: 'config_state' })).scanning).toBe(true)
    expect(await engine.channel_scan_stop()).toBe(true)
  })
})
