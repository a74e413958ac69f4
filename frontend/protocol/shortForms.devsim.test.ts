// The short forms older firmware sends, read by the engine over the back end's serial link from
// the device simulator: the 6-byte BaseInfo, the 4-byte LoRaWAN link-test result and the 6-byte
// channel-scan result. Runs when ZELVOFT_BIN names a built application and the simulator is
// built beside it.
import { afterAll, beforeAll, beforeEach, afterEach, describe, expect, it } from 'vitest'
import { removeHome, startApp, type RunningApp } from '../../e2e/support/app.mjs'
import { startDevsim, type Devsim } from '../../e2e/support/devsim.mjs'
import type { ChannelScanReport } from './deviceReports'
import { ProtocolManager } from './protocolManager'
import { DoorTransport, doorEngineAvailable } from './testing/doorEngine'
import { recordingLogger } from './testing/recordingLogger'

// The program and the simulator start once; every case loads a fresh device and a fresh engine.
describe.skipIf(!doorEngineAvailable)('short forms from the simulated sensor', { timeout: 60_000 }, () => {
  let devsim: Devsim
  let app: RunningApp
  let transport: DoorTransport
  let engine: ProtocolManager

  beforeAll(async () => {
    devsim = await startDevsim()
    app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: devsim.port } })
    const config = { source: 0, serial: { port: devsim.port, baud: 115200, data_bits: 8, stop_bits: 1, parity_bits: 0 } }
    expect((await app.invoke('transport_connect', { config })).status).toBe(200)
  }, 60_000)

  afterAll(async () => {
    await app?.invoke('transport_disconnect', { source: 0 })
    await app?.stop()
    if (app) removeHome((app as unknown as { home: string }).home)
    await devsim?.stop()
  })

  beforeEach(async () => {
    await devsim.command({ op: 'config_load', profile: 'sht3x' })
    await devsim.command({ op: 'config_timing', link_test_ms: 50, scan_report_ms: 20 })
    transport = new DoorTransport(app)
    await transport.connect()
    engine = new ProtocolManager(transport, recordingLogger())
  })

  afterEach(async () => {
    engine?.terminate()
    await transport?.disconnect()
  })

  it('reads the 6-byte BaseInfo: protocol 6, software 2.1, region 5, battery 3, LoRaWAN 1.0.4', async () => {
    await devsim.command({ op: 'config_fault', short_base_info: true })
    expect(await engine.read_data()).toBe(true)
    engine.stop_heartbeat()
    const info = engine.protocol_param.info
    expect(info).toMatchObject({ dev_type: 1, region: 5, battery_level: 3 })
    expect(info.version).toMatchObject({ protocol: '6', software: '2.1', lorawan: '1.0.4' })
  })

  it('reads the 4-byte LoRaWAN link-test result: RSSI -75, SNR -10, SF 7', async () => {
    await devsim.command({ op: 'config_fault', short_link_test: true })
    expect(await engine.lorawan_link_test()).toBe(true)
    expect(engine.protocol_param.link_test.lorawan).toMatchObject({ status: 'success', rssi: -75, snr: -10, sf: 7 })
  })

  it('reads the 6-byte channel-scan results with their average level', async () => {
    await devsim.command({ op: 'config_fault', short_scan_results: true })
    const results: ChannelScanReport[] = []
    const remove = engine.on_channel_scan_report((report) => {
      if (report.frameType === 'result') results.push(report)
    })
    expect(await engine.channel_scan_start({ channelStart: 0, channelEnd: 1, sfStart: 7, sfEnd: 7 })).toBe(true)
    const deadline = Date.now() + 10_000
    while (results.length < 2 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20))
    expect(await engine.channel_scan_stop()).toBe(true)
    remove()
    // The simulated device hears -90 dBm on channel 0 and -91 on channel 1.
    expect(results.slice(0, 2)).toMatchObject([
      { round: 0, channel: 0, sf: 7, rssiAvg: -90, raw: [1, 0, 0, 0, 7, 0xa6] },
      { round: 0, channel: 1, sf: 7, rssiAvg: -91, raw: [1, 0, 0, 1, 7, 0xa5] },
    ])
  })
})
