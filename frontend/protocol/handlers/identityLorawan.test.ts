import { describe, expect, it } from 'vitest'
import { DeviceType } from '../../params/deviceTypes'
import { LorawanRegion, regionDefaultFrequencies } from '../../params/regions'
import { Command } from '../commands'
import { handlerHarness } from '../testing/handlerHarness'

describe('base information', () => {
  it.each([
    {
      name: 'long form',
      data: [7, 1, 0, 3, 2, 1, 5, 6, 0, 0, 3, 5, ...Array(15).fill(0)],
      version: { lorawan: '1.0.3', software: '2.1.5', protocol: '6.0.0' },
      battery: 3,
      region: 5,
    },
    { name: 'short form from 2.0', data: [7, 5, 2, 0, 5, 4], version: { lorawan: '1.0.4', software: '2.0', protocol: '5' }, battery: 4, region: 5 },
    { name: 'short form before 2.0', data: [7, 5, 1, 9, 5, 4], version: { lorawan: '1.0.3', software: '1.9', protocol: '5' }, battery: 4, region: 5 },
  ])('reads the $name', ({ data, version, battery, region }) => {
    const { param, read } = handlerHarness()
    read(Command.BaseInfo, data)
    expect(param.info.dev_type).toBe(7)
    expect(param.info.version).toMatchObject(version)
    expect(param.info.version.hardware).toBe('')
    expect(param.info.battery_level).toBe(battery)
    expect(param.info.region).toBe(region)
  })

  it('reshapes the tree for the type it reports', () => {
    const { param, read } = handlerHarness()
    read(Command.BaseInfo, [DeviceType.Dtu, 5, 2, 0, 5, 4])
    expect(param.script).toHaveLength(17)
  })

  it('ignores a reply shorter than the short form and refuses to be written', () => {
    const { param, read, write, publications } = handlerHarness()
    read(Command.BaseInfo, [7, 5, 2, 0, 5])
    expect(publications()).toBe(0)
    expect(param.info.dev_type).toBe(0)
    expect(() => write(Command.BaseInfo)).toThrow(/read only/)
  })
})

describe('debug switches and region', () => {
  it.each([
    { state0: false, state1: false, byte: 0xf0 },
    { state0: true, state1: false, byte: 0xf1 },
    { state0: true, state1: true, byte: 0xf3 },
  ])('writes $byte', ({ state0, state1, byte }) => {
    const { param, write } = handlerHarness()
    Object.assign(param.info.debug, { state0, state1 })
    expect(write(Command.Debug)).toEqual([byte])
  })

  it('reads the two low bits and ignores the rest', () => {
    const { param, read } = handlerHarness()
    read(Command.Debug, [0xfe])
    expect(param.info.debug).toEqual({ state0: false, state1: true })
  })

  it('reads and writes the region code', () => {
    const { param, read, write } = handlerHarness()
    read(Command.Region, [LorawanRegion.Us915])
    expect(param.info.region).toBe(LorawanRegion.Us915)
    expect(write(Command.Region)).toEqual([LorawanRegion.Us915])
  })
})

describe('keys, EUIs and addresses', () => {
  it.each([
    { instr: Command.DevAddress, field: 'dev_addr', bytes: [0x26, 0x01, 0xab, 0xcd] },
    { instr: Command.DevEui, field: 'dev_eui', bytes: [0x70, 0xb3, 0xd5, 0x7e, 0xd0, 0x00, 0x00, 0x01] },
    { instr: Command.AppEui, field: 'app_eui', bytes: [1, 2, 3, 4, 5, 6, 7, 8] },
    { instr: Command.AppKey, field: 'app_key', bytes: Array.from({ length: 16 }, (_, i) => 0xf0 + (i % 16)) },
    { instr: Command.AppsKey, field: 'app_s_key', bytes: Array.from({ length: 16 }, (_, i) => i) },
    { instr: Command.NwsKey, field: 'nw_s_key', bytes: Array.from({ length: 16 }, (_, i) => 0xa0 + i) },
  ] as const)('reads $field as lower-case hex and writes the same bytes back', ({ instr, field, bytes }) => {
    const { param, read, write } = handlerHarness()
    read(instr, [...bytes])
    expect(param.lorawan[field]).toBe(bytes.map((b) => b.toString(16).padStart(2, '0')).join(''))
    param.lorawan[field] = param.lorawan[field].toUpperCase()
    expect(write(instr)).toEqual(bytes)
  })

  it.each([
    { text: '01', reason: /must be 16 bytes, not 1/ },
    { text: '', reason: /must be 16 bytes, not 0/ },
    { text: '0g'.repeat(16), reason: /not hex/ },
    { text: '00'.repeat(17), reason: /must be 16 bytes, not 17/ },
  ])('refuses to write an AppKey of "$text" and names the field', ({ text, reason }) => {
    const { param, write } = handlerHarness()
    param.lorawan.app_key = text
    expect(() => write(Command.AppKey)).toThrow(reason)
    expect(() => write(Command.AppKey)).toThrow(/应用密钥: lorawan.app_key/)
  })
})

describe('one-byte settings and pairs', () => {
  it.each([
    { instr: Command.JoinNet, get: (p: any) => p.lorawan.activate, byte: 1, value: true },
    { instr: Command.Class, get: (p: any) => p.lorawan.class_mode, byte: 1, value: 1 },
    { instr: Command.Ack, get: (p: any) => p.lorawan.ack, byte: 2, value: true },
    { instr: Command.Adr, get: (p: any) => p.lorawan.adr, byte: 0, value: false },
    { instr: Command.Sf, get: (p: any) => p.lorawan.sf, byte: 140, value: 140 },
    { instr: Command.SendPower, get: (p: any) => p.lorawan.tx_power, byte: 22, value: 22 },
    { instr: Command.JoinAgainCount, get: (p: any) => p.lorawan.join_number, byte: 7, value: 7 },
    { instr: Command.NbTrials, get: (p: any) => p.lorawan.nb_trials, byte: 3, value: 3 },
    { instr: Command.MulticastEnable, get: (p: any) => p.lorawan.multicast.enable, byte: 1, value: true },
    { instr: Command.SleepEnable, get: (p: any) => p.extend.sleep, byte: 1, value: true },
    { instr: Command.Fast, get: (p: any) => p.extend.fast, byte: 1, value: true },
    { instr: Command.HotLoad, get: (p: any) => p.extend.hot_load, byte: 1, value: true },
    { instr: Command.SimpleFcnt, get: (p: any) => p.extend.simple_fcnt, byte: 1, value: true },
    { instr: Command.RxContiunous, get: (p: any) => p.extend.rx_continuous, byte: 1, value: true },
    { instr: Command.ChannelActivity, get: (p: any) => p.extend.channel_activity, byte: 1, value: true },
    { instr: Command.FcntUpHold, get: (p: any) => p.extend.fcntup_hold, byte: 1, value: true },
  ])('instruction $instr reads byte $byte as $value and writes it back', ({ instr, get, byte, value }) => {
    const { param, read, write } = handlerHarness()
    read(instr, [byte])
    expect(get(param)).toBe(value)
    expect(write(instr)).toEqual([typeof value === 'boolean' ? (value ? 1 : 0) : byte])
  })

  it('reads and writes the channel range and the RX2 pair, and ignores a one-byte pair', () => {
    const { param, read, write, publications } = handlerHarness()
    read(Command.Channel, [8, 15])
    read(Command.Rx2FrequencySf, [2, 12])
    expect(param.lorawan.channel).toEqual({ start: 8, end: 15 })
    expect(param.lorawan.rx2).toEqual({ channel: 2, sf: 12 })
    expect(write(Command.Channel)).toEqual([8, 15])
    expect(write(Command.Rx2FrequencySf)).toEqual([2, 12])
    read(Command.Channel, [3])
    read(Command.Rx2FrequencySf, [3])
    expect(param.lorawan.channel.start).toBe(8)
    expect(publications()).toBe(2)
  })
})

describe('receive windows', () => {
  it('reads four 24-bit values and writes them back, and ignores 11 bytes', () => {
    const { param, read, write } = handlerHarness()
    const data = [0, 0x03, 0xe8, 0, 0x01, 0xf4, 0, 0x07, 0xd0, 0x01, 0x00, 0x00]
    read(Command.Window, data)
    expect(param.lorawan.window).toEqual({ rx1_delay: 1000, rx1_wait: 500, rx2_delay: 2000, rx2_wait: 65536 })
    expect(write(Command.Window)).toEqual(data)
    read(Command.Window, data.slice(0, 11).map(() => 0))
    expect(param.lorawan.window.rx1_delay).toBe(1000)
  })
})

describe('multicast', () => {
  const addr = [0x01, 0x02, 0x03, 0x04]
  const appskey = Array.from({ length: 16 }, (_, i) => 0x10 + i)
  const nwskey = Array.from({ length: 16 }, (_, i) => 0x30 + i)

  it('reads the 39-byte group record and writes it back', () => {
    const { param, read, write } = handlerHarness()
    const data = [1, 9, 200, ...addr, ...appskey, ...nwskey]
    read(Command.MulticastCfg, data)
    expect(param.lorawan.multicast).toMatchObject({ channel: 1, sf: 9, id: 200, addr: '01020304' })
    expect(param.lorawan.multicast.nwskey).toHaveLength(32)
    expect(write(Command.MulticastCfg)).toEqual(data)
    read(Command.MulticastCfg, data.slice(0, 38).fill(0))
    expect(param.lorawan.multicast.id).toBe(200)
  })

  it.each([
    { field: 'addr', value: '010203', reason: /multicast.addr must be 4 bytes/ },
    { field: 'appskey', value: '', reason: /multicast.appskey must be 16 bytes/ },
    { field: 'nwskey', value: 'zz', reason: /multicast.nwskey is not hex/ },
  ] as const)('refuses a group whose $field is "$value"', ({ field, value, reason }) => {
    const { param, read, write } = handlerHarness()
    read(Command.MulticastCfg, [1, 9, 200, ...addr, ...appskey, ...nwskey])
    param.lorawan.multicast[field] = value
    expect(() => write(Command.MulticastCfg)).toThrow(reason)
  })

  it.each([
    { delay: 60000, data: [0x00, 0x00, 0xea, 0x60] },
    { delay: 0, data: [0, 0, 0, 0] },
  ])('writes an uplink delay of $delay', ({ delay, data }) => {
    const { param, write } = handlerHarness()
    param.lorawan.multicast.tx_schedule.delay_ms = delay
    expect(write(Command.MulticastTxSchedule)).toEqual(data)
  })

  it.each([60001, 1.5, -1])('refuses an uplink delay of %s', (delay) => {
    const { param, write } = handlerHarness()
    param.lorawan.multicast.tx_schedule.delay_ms = delay
    expect(() => write(Command.MulticastTxSchedule)).toThrow('Multicast uplink delay must be an integer between 0 and 60000 ms')
  })

  it('creates the schedule when it reads into a tree without one', () => {
    const { param, read } = handlerHarness()
    ;(param.lorawan.multicast as { tx_schedule?: unknown }).tx_schedule = undefined
    read(Command.MulticastTxSchedule, [0, 0, 0x03, 0xe8])
    expect(param.lorawan.multicast.tx_schedule).toEqual({ delay_ms: 1000 })
  })
})

describe('extended frequencies', () => {
  it.each([
    { data: [6, 0x80, 0xde, 0x8c, 0x50, 0xe6, 0x8c], extra: [923200000, 923400000] },
    { data: [2, 0x80, 0xde], extra: [] },
    // The count announces two groups but only one arrived: nothing is read past the end.
    { data: [6, 0x80, 0xde, 0x8c], extra: [923200000] },
  ])('puts the region defaults before $extra', ({ data, extra }) => {
    const { param, read } = handlerHarness()
    param.info.region = LorawanRegion.Eu868
    read(Command.ExtendFreq, data)
    expect(param.extend.extend_freq).toEqual([...regionDefaultFrequencies(LorawanRegion.Eu868), ...extra])
    expect(param.extend.extend_freq.slice(0, 3)).toEqual([868100000, 868300000, 868500000])
  })
})

describe('activation back-off', () => {
  it.each([
    { min: 500, max: 100, head: [0x01, 0xf4, 0x01, 0xf4] },
    { min: 40000, max: 40000, head: [0x8c, 0xa0, 0x8c, 0xa0] },
    { min: 'x', max: 20, head: [0, 0, 0, 20] },
  ])('writes min $min and max $max as $head', ({ min, max, head }) => {
    const { param, write } = handlerHarness()
    Object.assign(param.timeout, { activate_backoff_min: min, activate_backoff_max: max, ref_3: [9, 8] })
    const data = write(Command.TimeoutOrder)
    expect(data).toHaveLength(32)
    expect(data.slice(0, 6)).toEqual([...head, 9, 8])
  })

  it('reads min, max and the reserved bytes, and ignores three bytes', () => {
    const { param, read } = handlerHarness()
    read(Command.TimeoutOrder, [0, 10, 0, 20, ...Array(28).fill(1)])
    expect(param.timeout).toMatchObject({ activate_backoff_min: 10, activate_backoff_max: 20 })
    expect(param.timeout.ref_3).toHaveLength(28)
    read(Command.TimeoutOrder, [0, 0, 0])
    expect(param.timeout.activate_backoff_min).toBe(10)
  })
})

describe('link-test results', () => {
  it.each([
    { data: [0, 0xb0, 0xff, 0xf6, 9], rssi: -80, snr: -10, sf: 9 },
    { data: [0, 0xb5, 0xff, 0xf6, 0x07], rssi: -75, snr: -10, sf: 7 },
    { data: [0xb0, 0xff, 0xf6, 9], rssi: -80, snr: -10, sf: 9 },
  ])('reads a LoRaWAN result $data', ({ data, rssi, snr, sf }) => {
    const { param, read, log } = handlerHarness()
    read(Command.Test, data)
    expect(param.link_test.lorawan).toMatchObject({ status: 'success', rssi, snr, sf })
    expect(log.has(`[Handler] Lora test result rssi=${rssi}, snr=${snr}, sf=${sf}`, 'info')).toBe(true)
  })

  it('marks a slot received, failed without data, and keeps the sent payload', () => {
    const { param, read } = handlerHarness()
    read(Command.Test, [1, 2, 0, 0, 0xbb])
    expect(param.link_test.script.items[2]).toMatchObject({ send: 'bb', visible: false, status: 'idle' })
    read(Command.Test, [1, 2, 0, 1, 0xaa])
    expect(param.link_test.script.items[2]).toMatchObject({ recv: 'aa', status: 'success', reason: '', visible: true })
    expect(param.link_test.script.status).toBe('success')
    read(Command.Test, [1, 2, 0, 1])
    expect(param.link_test.script.items[2]).toMatchObject({ recv: '', status: 'failed', reason: 'no_response' })
  })

  it('ignores a script report of three bytes and a LoRaWAN result of three', () => {
    const { read, publications } = handlerHarness()
    read(Command.Test, [1, 2, 0])
    read(Command.Test, [0xb0, 0xff, 0xf6])
    expect(publications()).toBe(0)
  })
})
