// The whole-configuration read and the save, against a configuration device on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DeviceType } from '../params/deviceTypes'
import { ProtocolParam } from '../params/protocolParam'
import { readSensorChannel } from '../params/sensorChannels'
import { ensureRtuEventConfig } from '../params/rtuEventConfig'
import { LorawanRegion } from '../params/regions'
import { Command, DEVICE_MODEL_COMMAND } from './commands'
import { readRequest } from './configRead'
import { orderSensorChannelWrites } from './configSave'
import { resetLinkLostNoticeThrottle } from './linkLostNotice'
import { buildReadGroups } from './readGroups'
import { ConfigDevice } from './testing/configDevice'
import { deviceFrame, type DeviceScript } from './testing/scriptedDevice'
import type { ProtocolManager } from './protocolManager'
import { deviceTree } from './testing/deviceTree'
import { translateEnglish } from './testing/englishCatalog'
import { engineOver, settle } from './testing/engineFixture'
import { f32 } from './testing/handlerHarness'
import { build_mixed_frames, CHANNEL_ORDERED_WRITES } from './batching'
import { build_frame } from './frameCodec'

beforeEach(() => {
  vi.useFakeTimers()
  resetLinkLostNoticeThrottle()
})
afterEach(() => vi.useRealTimers())

const readsOf = (type: DeviceType, protocol?: string) => buildReadGroups(deviceTree(type, protocol))

describe('read groups', () => {
  it('reads a temperature-humidity sensor with its sensor groups and the sleep switch', () => {
    const groups = readsOf(DeviceType.Sht3x)
    expect(groups.map((group) => group.name)).toEqual([
      '基础信息', '地址信息', '密钥信息', 'LoRaWAN参数', '组播配置', '超时配置', '传感器配置', '传感器周期配置', '传感器标定配置', '设备类型', '设备型号',
    ])
    expect(groups[3]?.cmds).toContainEqual([Command.SleepEnable, 0])
    const calibration = groups.find((group) => group.name === '传感器标定配置')!
    expect(calibration.cmds).toEqual([[Command.UpDown, DeviceType.Sht3x], [Command.Liner, DeviceType.Sht3x], [Command.Bias, DeviceType.Sht3x]])
    const frames = build_mixed_frames(calibration.cmds.map(readRequest))
    expect(frames).toHaveLength(1)
    expect(frames[0]?.buff[2]).toBe(Command.Batch)
  })

  it('reads a single-port DTU on port 0 with nine slots and no sleep switch', () => {
    const groups = readsOf(DeviceType.DtuXv8)
    const byName = (name: string) => groups.find((group) => group.name === name)?.cmds ?? []
    expect(byName('UART配置').map(([, port]) => port)).toEqual([0, 0, 0, 0])
    expect(byName('脚本开关').map(([, slot]) => slot)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8])
    expect(byName('脚本内容').map(([, slot]) => slot)).toEqual([1, 2, 3, 4, 5, 6, 7, 8])
    expect(byName('LoRaWAN参数')).not.toContainEqual([Command.SleepEnable, 0])
    expect(groups.some((group) => group.name.startsWith('传感器') || group.name.startsWith('RTU'))).toBe(false)
  })

  it('reads the records a compact RTU has, each in a frame of its own', () => {
    const groups = readsOf(DeviceType.RtuKm41)
    const rtuReads = groups.filter((group) => group.name.startsWith('RTU') && group.name !== 'RTU基础配置').flatMap((group) => group.cmds)
    expect(rtuReads).toEqual([
      [Command.RtuRelayGeneral, 0], [Command.RtuRelayGeneral, 1],
      ...[0, 1, 2, 3, 4, 5, 6, 7].map((index) => [Command.RtuRelayLinkage, index]),
      [Command.RtuAnalog, 0], [Command.RtuAnalog, 2], [Command.RtuInput, 0], [Command.RtuInput, 1],
    ])
    expect(build_mixed_frames(rtuReads.map(readRequest)).every((frame) => frame.buff[2] === Command.WakeOrGetConfig)).toBe(true)
    expect(groups.find((group) => group.name === 'UART配置')?.cmds.map(([, port]) => port)).toEqual([0, 0, 0, 0, 1, 1, 1, 1])
  })

  it.each([
    { protocol: '6.0', reads: true },
    { protocol: '5.9', reads: false },
  ])('reads the multicast delay with protocol $protocol: $reads', ({ protocol, reads }) => {
    const multicast = readsOf(DeviceType.Sht3x, protocol).find((group) => group.name === '组播配置')!
    expect(multicast.cmds.some(([instruction]) => instruction === Command.MulticastTxSchedule)).toBe(reads)
  })

  it('reads Bluetooth, event and heartbeat period only for the types that have them', () => {
    const names = (type: DeviceType) => readsOf(type).map((group) => group.name)
    expect(names(DeviceType.Sos)).toEqual(expect.arrayContaining(['蓝牙配置', '事件配置']))
    expect(names(DeviceType.DoorMagnet)).toEqual(expect.arrayContaining(['蓝牙配置', '心跳包周期配置']))
    expect(names(DeviceType.Smoke)).not.toContain('蓝牙配置')
  })
})

/** A temperature-humidity sensor with a value for every read of its type. */
function sht3xDevice(): ConfigDevice {
  const device = new ConfigDevice()
  const T = DeviceType.Sht3x
  device
    .value(Command.DevType, [T])
    .value(Command.BaseInfo, [T, 5, 2, 1, LorawanRegion.Eu868, 4])
    .value(Command.Debug, [0xf1])
    .value(Command.DevAddress, [1, 2, 3, 4])
    .value(Command.DevEui, [0x70, 0xb3, 0xd5, 0x7e, 0xec, 0xed, 0, 1])
    .value(Command.AppEui, [1, 2, 3, 4, 5, 6, 7, 8])
    .value(Command.AppKey, Array(16).fill(0x11))
    .value(Command.AppsKey, Array(16).fill(0x22))
    .value(Command.NwsKey, Array(16).fill(0x33))
    .value(Command.JoinNet, [1]).value(Command.Class, [0]).value(Command.Ack, [0]).value(Command.Adr, [1])
    .value(Command.Channel, [0, 7]).value(Command.Sf, [9]).value(Command.SendPower, [16]).value(Command.JoinAgainCount, [3])
    .value(Command.NbTrials, [1]).value(Command.Rx2FrequencySf, [0, 12]).value(Command.SleepEnable, [1]).value(Command.Fast, [0])
    .value(Command.HotLoad, [0]).value(Command.SimpleFcnt, [0]).value(Command.Window, [0, 3, 0xe8, 0, 3, 0xe8, 0, 3, 0xe8, 0, 3, 0xe8])
    .value(Command.RxContiunous, [0]).value(Command.Region, [LorawanRegion.Eu868]).value(Command.ChannelActivity, [0]).value(Command.FcntUpHold, [1])
    .value(Command.MulticastEnable, [0]).value(Command.MulticastCfg, [0, 9, 1, ...Array(36).fill(0)])
    .value(Command.TimeoutOrder, [0, 10, 0, 20, ...Array(28).fill(0)])
    .value(Command.CollectionLatency, [0, 100]).value(Command.PowerWaitTime, [0, 200])
    .value(Command.Period, [T, 0, 0, 60, 0, 0, 30])
    .value(Command.UpDown, [T, ...f32(40), ...f32(-5)], 0).value(Command.UpDown, [T, ...f32(90), ...f32(10)], 1)
    .value(Command.Liner, [T, ...f32(1), ...f32(0)], 0).value(Command.Liner, [T, ...f32(1), ...f32(0.5)], 1)
    .value(Command.Bias, [T, ...f32(0.5)], 0).value(Command.Bias, [T, ...f32(2)], 1)
  device.silent.add(DEVICE_MODEL_COMMAND)
  return device
}

describe('read_data', () => {
  it('reads every group of a sensor, skips the unanswered model read and starts the heartbeat', async () => {
    const device = sht3xDevice()
    const { engine, log } = engineOver(device.script)
    const progress: { completed: number; total: number }[] = []
    engine.set_progress_callback((report) => progress.push(report))
    expect(await settle(engine.read_data(), 60000)).toBe(true)
    const tree = engine.protocol_param
    expect(tree.info).toMatchObject({ dev_type: DeviceType.Sht3x, region: LorawanRegion.Eu868, battery_level: 4 })
    expect(tree.lorawan).toMatchObject({ dev_eui: '70b3d57eeced0001', activate: true, sf: 9, channel: { start: 0, end: 7 } })
    expect(tree.extend.sleep).toBe(true)
    expect(tree.sensor).toMatchObject({ send_period: 60, collect_period: 30, temp: { up: 40, down: -5, k: 1, b: 0, vtp: 0.5 }, humi: { up: 90, down: 10, b: 0.5, vtp: 2 } })
    expect(tree.uart).toMatchObject({ wait_delay: 100, power_wait_time: 200 })
    expect(log.has('命令超时或失败: 批量读取: 设备型号，已按兼容项跳过', 'warn')).toBe(true)
    expect(engine.heartbeat.running).toBe(true)
    expect(progress[0]).toMatchObject({ completed: 1, description: '读取设备类型' })
    expect(progress.at(-1)?.completed).toBe(progress.at(-1)?.total)
  })

  it('gives up at once when the device type cannot be read, after six tries', async () => {
    const device = sht3xDevice()
    device.silent.add(Command.DevType)
    const { engine } = engineOver(device.script)
    expect(await settle(engine.read_data(), 60000)).toBe(false)
    expect(device.requests).toHaveLength(6)
    expect(engine.heartbeat.running).toBe(false)
  })

  it('fails when a read that is not optional stays unanswered, but reads the rest', async () => {
    const device = sht3xDevice()
    device.silent.add(Command.EventOrder)
    device.values.delete(`${Command.TimeoutOrder}`)
    const { engine } = engineOver(device.script)
    expect(await settle(engine.read_data(), 60000)).toBe(false)
    expect(engine.protocol_param.sensor.send_period).toBe(60)
  })

  it.each([
    { read: 'that a scan start cuts short', scanFirst: false, readResult: false },
    { read: 'run after the scan started', scanFirst: true, readResult: true },
  ])('leaves the heartbeat stopped while a channel scan runs, after a read $read; the scan stop resumes it', async ({ scanFirst, readResult }) => {
    const { engine } = engineOver(sht3xDevice().script)
    engine.start_heartbeat()
    let read: Promise<boolean>
    if (scanFirst) {
      expect(await settle(engine.channel_scan_start())).toBe(true)
      read = engine.read_data()
    } else {
      read = engine.read_data()
      for (let waited = 0; !engine.current_pending?.description[0]?.startsWith('批量读取') && waited < 5000; waited += 10) {
        await vi.advanceTimersByTimeAsync(10)
      }
      expect(await settle(engine.channel_scan_start())).toBe(true)
    }
    expect(await settle(read, 60000)).toBe(readResult)
    expect(engine.heartbeat.running).toBe(false)
    expect(await settle(engine.channel_scan_stop())).toBe(true)
    expect(engine.heartbeat.running).toBe(true)
  })
})

describe('build_save_data_commands and save_data', () => {
  it('sends a region change with the channel read in one Batch frame and applies the channel reply', async () => {
    const device = sht3xDevice()
    const { engine } = engineOver(device.script)
    const edited = deviceTree(DeviceType.Sht3x)
    edited.info.region = LorawanRegion.Us915
    const changes = [{ instr: Command.Region, index: 0, labels: ['fields.region'] }]
    expect(engine.build_save_data_commands(changes, edited)).toEqual(['CE DE FF 05 80 08 02 1B 00 6B EC ED'])
    device.value(Command.Channel, [8, 15])
    expect(await settle(engine.save_data(changes, edited))).toBe(true)
    expect(device.sets).toEqual([{ instr: Command.Region, data: [LorawanRegion.Us915] }])
    expect(engine.protocol_param.lorawan.channel).toEqual({ start: 8, end: 15 })
    expect(engine.queue.pending_queue).toEqual([])
  })

  it('refuses a save whose AppKey is one byte before anything is sent, naming the field', async () => {
    const device = sht3xDevice()
    const { engine } = engineOver(device.script, { translate: translateEnglish })
    const edited = deviceTree(DeviceType.Sht3x)
    edited.lorawan.app_key = '01'
    edited.lorawan.sf = 10
    const changes = [{ instr: Command.Sf, index: 0 }, { instr: Command.AppKey, index: 0, labels: ['no.such.label'] }]
    expect(() => engine.build_save_data_commands(changes, edited)).toThrow('Cannot write 应用密钥: lorawan.app_key must be 16 bytes, not 1')
    await expect(settle(engine.save_data(changes, edited).catch((error: Error) => error.message))).resolves.toMatch(/lorawan.app_key must be 16 bytes/)
    expect(device.requests).toEqual([])
  })

  it('refuses a change of an instruction without a handler', () => {
    const { engine } = engineOver(sht3xDevice().script)
    expect(() => engine.build_save_data_commands([{ instr: Command.ItermRemoteTask, index: 2 }], deviceTree(DeviceType.Sht3x))).toThrow(
      'Cannot write 脚本远程任务: no handler builds instruction 0x36',
    )
  })

  it('writes every channel of a sensor instruction in channel order, in one frame', async () => {
    const device = sht3xDevice()
    const { engine } = engineOver(device.script)
    const edited = deviceTree(DeviceType.Sht3x)
    edited.sensor.temp = { up: 40, down: -5 }
    edited.sensor.humi = { up: 80, down: 20 }
    expect(await settle(engine.save_data([{ instr: Command.UpDown, index: 1 }], edited))).toBe(true)
    expect(device.requests).toHaveLength(1)
    expect(device.sets.map((set) => set.data)).toEqual([
      [DeviceType.Sht3x, ...f32(40), ...f32(-5)],
      [DeviceType.Sht3x, ...f32(80), ...f32(20)],
    ])
    expect(device.values.get(`${Command.UpDown}:1`)).toEqual([DeviceType.Sht3x, ...f32(80), ...f32(20)])
  })

  it('orders sensor channel writes and fills the channels the changes skip', () => {
    const ordered = orderSensorChannelWrites(
      [{ instr: Command.Liner, index: 1, labels: ['b'] }, { instr: Command.Sf, index: 0 }, { instr: Command.Liner, index: 0 }],
      DeviceType.Sht3x,
    )
    expect(ordered).toEqual([{ instr: Command.Liner, index: 0 }, { instr: Command.Liner, index: 1, labels: ['b'] }, { instr: Command.Sf, index: 0 }])
  })

  it('explains a field the device does not support', async () => {
    const device = sht3xDevice()
    device.setCodes.set(Command.Adr, 9)
    const { engine } = engineOver(device.script, { translate: translateEnglish })
    const edited = deviceTree(DeviceType.Sht3x)
    const changes = [{ instr: Command.Adr, index: 0, labels: ['config.save_success'] }]
    expect(await settle(engine.save_data(changes, edited))).toBe(false)
    expect(device.sets).toHaveLength(6)
    expect(engine.get_last_save_error_message()).toBe('Not supported by this device: Saved successfully')
  })

  it('lists two refused fields with their reasons', async () => {
    const device = sht3xDevice()
    device.setCodes.set(Command.Adr, 12)
    device.setCodes.set(Command.Sf, 20)
    const { engine } = engineOver(device.script, { translate: translateEnglish })
    const changes = [
      { instr: Command.Adr, index: 0, labels: ['config.restart_now'] },
      { instr: Command.Sf, index: 0, labels: ['config.restart_later'] },
    ]
    expect(await settle(engine.save_data(changes, deviceTree(DeviceType.Sht3x)))).toBe(false)
    expect(engine.get_last_save_error_message()).toBe(
      'These settings were not saved: Restart Now (Communication validation failed. Please try again), Restart Later (The device is busy. Please try again later)',
    )
  })

  it('names a field the device never answered after its tries, and refuses an empty save', async () => {
    const device = sht3xDevice()
    device.silent.add(Command.Adr)
    const { engine } = engineOver(device.script, { translate: translateEnglish })
    const changes = [{ instr: Command.Adr, index: 0, labels: ['config.restart_later'] }]
    expect(await settle(engine.save_data(changes, deviceTree(DeviceType.Sht3x)))).toBe(false)
    expect(engine.get_last_save_error_message()).toBe('These settings were not saved: Restart Later')
    expect(await settle(engine.save_data([], deviceTree(DeviceType.Sht3x)))).toBe(false)
  })

  it('leaves the live tree alone while building', () => {
    const { engine } = engineOver(sht3xDevice().script)
    const edited = deviceTree(DeviceType.RtuKm42)
    engine.build_save_data_commands([{ instr: Command.RtuRelayGeneral, index: 0 }], edited)
    expect(edited.relays).toEqual([])
    expect(engine.protocol_param.relays).toEqual([])
  })
})

describe('a save writes what the device acknowledged, and only that', () => {
  /** A sensor whose model holds spreading factor 9 and ADR on; the edit asks for 10 and off, in one Batch frame. */
  function sfAndAdrSave(device: ConfigDevice) {
    const { engine } = engineOver(device.script, { translate: translateEnglish })
    const published: ProtocolParam[] = []
    engine.transport.on_param_change((param) => published.push(JSON.parse(JSON.stringify(param)) as ProtocolParam))
    engine.protocol_param = deviceTree(DeviceType.Sht3x)
    engine.protocol_param.lorawan.sf = 9
    engine.protocol_param.lorawan.adr = true
    const edited = deviceTree(DeviceType.Sht3x)
    edited.lorawan.sf = 10
    edited.lorawan.adr = false
    const changes = [
      { instr: Command.Sf, index: 0, labels: ['config.restart_now'] },
      { instr: Command.Adr, index: 0, labels: ['config.restart_later'] },
    ]
    return { engine, published, save: () => settle(engine.save_data(changes, edited)) }
  }

  it.each([
    { device: 'acknowledges both sets', silent: [], written: true, model: { sf: 10, adr: false }, message: undefined },
    {
      device: 'leaves the second set out of its Batch reply',
      silent: [Command.Adr],
      written: false,
      model: { sf: 10, adr: true },
      message: 'These settings were not saved: Restart Later',
    },
    {
      device: 'answers neither set',
      silent: [Command.Sf, Command.Adr],
      written: false,
      model: { sf: 9, adr: true },
      message: 'These settings were not saved: Restart Now, Restart Later',
    },
  ])('a device that $device', async ({ silent, written, model, message }) => {
    const device = sht3xDevice()
    for (const instr of silent) device.silent.add(instr)
    const { engine, published, save } = sfAndAdrSave(device)
    expect(await save()).toBe(written)
    // Each try sends the whole frame again; a reply that leaves a set out fails the try.
    expect(device.requests).toHaveLength(written ? 1 : 6)
    expect({ sf: engine.protocol_param.lorawan.sf, adr: engine.protocol_param.lorawan.adr }).toEqual(model)
    expect(published.at(-1)?.lorawan.sf ?? 9).toBe(model.sf)
    expect(engine.get_last_save_error_message()).toBe(message)
  })

  it.each([
    { field: 'RTU heartbeat interval', type: DeviceType.RtuKm42, instr: Command.RtuBase, index: 0, edit: (p: ProtocolParam) => (p.heartbeat_interval = 120), read: (p: ProtocolParam) => p.heartbeat_interval },
    { field: 'relay pulse', type: DeviceType.RtuKm42, instr: Command.RtuRelayGeneral, index: 1, edit: (p: ProtocolParam) => (p.relays[1]!.pulse_ms = 2500), read: (p: ProtocolParam) => p.relays[1] },
    {
      field: 'linkage rule',
      type: DeviceType.RtuKm42,
      instr: Command.RtuRelayLinkage,
      index: 5,
      edit: (p: ProtocolParam) => (p.relays[1]!.rules[1] = { enable: true, source_index: 4, change_flags: 3, action: 1 }),
      read: (p: ProtocolParam) => p.relays[1]?.rules[1],
    },
    { field: 'baud rate of port 1', type: DeviceType.Dtu, instr: Command.Baud, index: 1, edit: (p: ProtocolParam) => (p.uart.cfg[1]!.baud = 7), read: (p: ProtocolParam) => p.uart.cfg[1] },
    {
      field: 'activation backoff',
      type: DeviceType.Sht3x,
      instr: Command.TimeoutOrder,
      index: 0,
      edit: (p: ProtocolParam) => Object.assign(p.timeout, { activate_backoff_min: 20, activate_backoff_max: 40 }),
      read: (p: ProtocolParam) => [p.timeout.activate_backoff_min, p.timeout.activate_backoff_max],
    },
    { field: 'Bluetooth name', type: DeviceType.DoorMagnet, instr: Command.Bluetooth, index: 0, edit: (p: ProtocolParam) => (p.bluetooth.name = 'Gate-East'), read: (p: ProtocolParam) => p.bluetooth },
    {
      field: 'second sensor channel limits',
      type: DeviceType.Sht3x,
      instr: Command.UpDown,
      index: 1,
      edit: (p: ProtocolParam) => (p.sensor.humi = { ...readSensorChannel(p.sensor, DeviceType.Sht3x, 1), up: 80, down: 20 }),
      read: (p: ProtocolParam) => [readSensorChannel(p.sensor, DeviceType.Sht3x, 1).up, readSensorChannel(p.sensor, DeviceType.Sht3x, 1).down],
    },
    // A one-byte field takes no fraction: the frame carries 3.
    { field: 'first channel typed with a fraction', type: DeviceType.Sht3x, instr: Command.Channel, index: 0, edit: (p: ProtocolParam) => (p.lorawan.channel.start = 3.5), read: (p: ProtocolParam) => p.lorawan.channel },
  ])('the model holds the $field the device took, as a read from the device gives it', async ({ type, instr, index, edit, read }) => {
    const shaped = () => ensureRtuEventConfig(deviceTree(type))
    const device = new ConfigDevice()
    const { engine } = engineOver(device.script)
    engine.protocol_param = shaped()
    const edited = shaped()
    edit(edited)
    expect(read(engine.protocol_param)).not.toEqual(read(edited))
    expect(await settle(engine.save_data([{ instr, index }], edited))).toBe(true)

    const reader = engineOver(device.script).engine
    reader.protocol_param = shaped()
    const request = readRequest([instr, CHANNEL_ORDERED_WRITES.includes(instr) ? type : index])
    reader.push_command({ buff: build_frame(request.instr, request.data), sent_command: [instr], answers: reader.frameAnswers([request]) })
    expect(await settle(reader.process_queue())).toBe(true)
    expect(read(engine.protocol_param)).toEqual(read(reader.protocol_param))
  })

  it('takes acknowledgements that come one by one for a Batch frame', async () => {
    const device = sht3xDevice()
    const { engine, save } = sfAndAdrSave(device)
    engine.transport.send = async (bytes) => {
      const answer = device.script(Array.from(bytes))?.[0] ?? []
      // The device's Batch reply [Batch, length, Reply, Sf, 0, Reply, Adr, 0] as two single Reply frames.
      const records = answer.slice(4, -3)
      for (let offset = 0; offset < records.length; offset += 3) {
        engine.push_recv_data(deviceFrame(Command.Reply, records.slice(offset + 1, offset + 3)))
      }
    }
    expect(await save()).toBe(true)
    expect(device.requests).toHaveLength(1)
    expect(engine.protocol_param.lorawan.adr).toBe(false)
  })

  it('a region write is written only once its channel read is answered too', async () => {
    const device = sht3xDevice()
    device.values.delete(`${Command.Channel}`)
    const { engine } = engineOver(device.script, { translate: translateEnglish })
    const edited = deviceTree(DeviceType.Sht3x)
    edited.info.region = LorawanRegion.Us915
    const changes = [{ instr: Command.Region, index: 0, labels: ['fields.region'] }]
    expect(await settle(engine.save_data(changes, edited))).toBe(false)
    expect(device.requests).toHaveLength(6)
    expect(engine.protocol_param.info.region).toBe(LorawanRegion.Us915)
  })

  describe('a DTU save of ten script payloads and a baud rate, in two frames', () => {
    const payload = (slot: number) => `AT+READ=${String(slot).padStart(2, "0")},REGISTERS`

    function dtuSave(script: DeviceScript) {
      const { engine } = engineOver(script, { translate: translateEnglish })
      engine.protocol_param = deviceTree(DeviceType.Dtu)
      const edited = deviceTree(DeviceType.Dtu)
      for (let slot = 1; slot <= 10; slot += 1) edited.script[slot] = { ...edited.script[slot], script: payload(slot) } as never
      edited.uart.cfg[0]!.baud = 5
      const changes = [
        ...Array.from({ length: 10 }, (_, n) => ({ instr: Command.ItermScript, index: n + 1, labels: ['config.restart_now'] })),
        { instr: Command.Baud, index: 0, labels: ['config.restart_later'] },
      ]
      return { engine, save: () => settle(engine.save_data(changes, edited)), frames: () => engine.build_save_data_commands(changes, edited) }
    }
    const scriptsIn = (engine: ProtocolManager) => engine.protocol_param.script.slice(1, 11).map((slot) => slot?.script ?? '')

    it('a device that refuses the baud rate took the payloads, which the model then holds', async () => {
      const device = new ConfigDevice()
      device.setCodes.set(Command.Baud, 14)
      const { engine, save, frames } = dtuSave(device.script)
      expect(frames()).toHaveLength(2)
      expect(await save()).toBe(false)
      expect(scriptsIn(engine)).toEqual(Array.from({ length: 10 }, (_, n) => payload(n + 1)))
      expect(engine.protocol_param.uart.cfg[0]?.baud).not.toBe(5)
      expect(engine.get_last_save_error_message()).toBe('RS485: Restart Later (The parameter is invalid or cannot be changed now)')
    })

    it('a device that takes the first frame and then falls silent leaves the second frame unwritten', async () => {
      const device = new ConfigDevice()
      let framesAnswered = 0
      const { engine, save } = dtuSave((request) => (framesAnswered++ === 0 ? device.script(request) : undefined))
      expect(await save()).toBe(false)
      const taken = device.sets.filter((set) => set.instr === Command.ItermScript).length
      expect(taken).toBeGreaterThan(0)
      expect(taken).toBeLessThan(10)
      const model = scriptsIn(engine)
      expect(model.slice(0, taken)).toEqual(Array.from({ length: taken }, (_, n) => payload(n + 1)))
      expect(model.slice(taken).every((text) => text === '')).toBe(true)
      const unwritten = Array.from({ length: 10 - taken }, (_, n) => `Script ${taken + n + 1}: Restart Now`)
      expect(engine.get_last_save_error_message()).toBe(`These settings were not saved: ${[...unwritten, 'RS485: Restart Later'].join(', ')}`)
    })
  })
})
