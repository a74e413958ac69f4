// The RTU rules end to end through the door: the protocol engine over the back end's serial
// link reads the simulated four-relay RTU, saves an edited linkage rule, switches an output and
// previews the uplink packets the device pushes. Runs when ZELVOFT_BIN names a built
// application and the simulator is built beside it.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { appBinary, removeHome, startApp, type RunningApp } from '../../../e2e/support/app.mjs'
import { devsimBinary, startDevsim, type Devsim } from '../../../e2e/support/devsim.mjs'
import { collectChanges } from '../../params/collectChanges'
import { DeviceType } from '../../params/deviceTypes'
import { ProtocolParam } from '../../params/protocolParam'
import { ProtocolManager } from '../../protocol/protocolManager'
import { recordingLogger } from '../../protocol/testing/recordingLogger'
import { DoorTransport } from '../../protocol/testing/doorTransport'
import { Command } from '../../protocol/commands'
import { RtuEventSourceIndex, RtuRelayAction } from './rtuEnums'
import { buildRtuPacketView, decodeRtuLivePacket } from './rtuPacketView'

const available = Boolean(appBinary() && devsimBinary())

const until = async (done: () => boolean | Promise<boolean>, timeoutMs = 5000) => {
  const deadline = Date.now() + timeoutMs
  while (!(await done())) {
    if (Date.now() > deadline) throw new Error('timed out')
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

// Each case starts the real program and the simulator, which takes seconds on a busy machine.
describe.skipIf(!available)('RTU rules against the simulated KM44', { timeout: 30_000 }, () => {
  let devsim: Devsim
  let app: RunningApp
  let transport: DoorTransport
  let engine: ProtocolManager

  beforeEach(async () => {
    devsim = await startDevsim()
    await devsim.command({ op: 'config_load', profile: 'rtu_km44' })
    app = await startApp({ env: { ZELVOFT_EXTRA_SERIAL_PORTS: devsim.port } })
    const config = { source: 0, serial: { port: devsim.port, baud: 115200, data_bits: 8, stop_bits: 1, parity_bits: 0 } }
    expect((await app.invoke('transport_connect', { config })).status).toBe(200)
    transport = new DoorTransport(app)
    await transport.connect()
    engine = new ProtocolManager(transport, recordingLogger())
    expect(await engine.read_data()).toBe(true)
    engine.stop_heartbeat()
  }, 60_000)

  afterEach(async () => {
    engine?.terminate()
    await transport?.disconnect()
    await app?.invoke('transport_disconnect', { source: 0 })
    await app?.stop()
    if (app) removeHome((app as unknown as { home: string }).home)
    await devsim?.stop()
  })

  it('reads the rules, and a saved linkage rule is what the device then holds', async () => {
    const device = engine.protocol_param
    expect(device.info.dev_type).toBe(DeviceType.RtuKm44)
    expect(device.relays).toHaveLength(4)
    expect(device.analogs[2]).toMatchObject({ upper_limit: 10000, lower_limit: 0, delta_threshold: 500 })

    const edited = new ProtocolParam(JSON.parse(JSON.stringify(device)))
    edited.relays[2]!.rules[1] = { enable: true, source_index: RtuEventSourceIndex.Di3, action: RtuRelayAction.Toggle, change_flags: 0 }
    const changes = collectChanges(device, edited, [])
    expect(changes.map((change) => [change.instr, change.index])).toEqual([[Command.RtuRelayLinkage, 9]])
    expect(await engine.save_data(changes, edited)).toBe(true)
    const state = (await devsim.command({ op: 'config_state' })) as { values: Record<string, string> }
    expect(state.values['B2/9']).toBe('0201010603' + '02')
  }, 60_000)

  it('switches an output with one control frame and previews the event packet it pushes', async () => {
    expect(await engine.rtu_relay_control(1, RtuRelayAction.Toggle)).toBe(true)
    await until(() => decodeRtuLivePacket(engine.protocol_param.any_buffer)?.relay2 === 1)
    const packet = decodeRtuLivePacket(engine.protocol_param.any_buffer)!
    expect(packet.packetType).toBe(1)
    expect(packet.eventFlags[9]).toBe(1)
    const state = await devsim.command({ op: 'config_state' })
    expect(state.output_controls).toEqual([{ channel: 1, action: 2, code: 0 }])
    expect(state.outputs).toEqual([0, 1, 0, 0])

    await devsim.command({ op: 'config_report', kind: 'rtu_packet', analogs: [21000, 4000, 10000, 0], inputs: [1, 0, 0, 1] })
    await until(() => decodeRtuLivePacket(engine.protocol_param.any_buffer)?.current1 === 21000)
    const view = buildRtuPacketView(engine.protocol_param.any_buffer, (key) => key)!
    expect(view.total).toBe(32)
    expect(view.segments).toHaveLength(27)
    expect(view.segments[3]!.value).toBe('21.000 mA')
  }, 60_000)
})
