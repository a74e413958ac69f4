import { describe, expect, it } from 'vitest'
import { DeviceType } from '../../params/deviceTypes'
import { rtuPacketLength } from '../../params/rtuPacket'
import { ScriptPort } from '../../params/scriptPort'
import { Command } from '../commands'
import { f32, handlerHarness } from '../testing/handlerHarness'
import { extractRtuPacket, parseEventTriggerReport } from './dataPush'

describe('serial ports', () => {
  it('creates the port entries it reads into', () => {
    const { param, read } = handlerHarness()
    param.uart.cfg = []
    read(Command.Baud, [1, 11])
    expect(param.uart.cfg).toHaveLength(2)
    expect(param.uart.cfg[1]?.baud).toBe(11)
  })

  it.each([Command.Baud, Command.DataBit, Command.StopBit, Command.ParityBit])('instruction %s writes [port, code] and refuses a missing port', (instr) => {
    const { param, read, write } = handlerHarness()
    read(instr, [1, 2])
    expect(write(instr, 1)).toEqual([1, 2])
    expect(param.uart.cfg).toHaveLength(2)
    expect(() => write(instr, 2)).toThrow(/serial port 2 does not exist/)
  })

  it('ignores a line-setting reply without its code', () => {
    const { read, publications } = handlerHarness()
    read(Command.Baud, [1])
    expect(publications()).toBe(0)
  })

  it.each([
    { instr: Command.CollectionLatency, field: 'wait_delay' },
    { instr: Command.PowerWaitTime, field: 'power_wait_time' },
  ] as const)('reads and writes $field big-endian, and ignores one byte', ({ instr, field }) => {
    const { param, read, write } = handlerHarness()
    read(instr, [0x01, 0xf4])
    expect(param.uart[field]).toBe(500)
    expect(write(instr)).toEqual([0x01, 0xf4])
    read(instr, [9])
    expect(param.uart[field]).toBe(500)
  })
})

describe('script slots', () => {
  it.each([
    { hex: '0102', script: '', data: [3, 3, 1, 2] },
    { hex: '', script: 'AB', data: [3, 3, 0x41, 0x42] },
    { hex: 'zz', script: 'AB', data: [3, 3, 0x41, 0x42] },
    { hex: '', script: '', data: [1, 3] },
  ])('writes slot 3 with hex "$hex" and script "$script"', ({ hex, script, data }) => {
    const { param, write } = handlerHarness(DeviceType.Dtu)
    Object.assign(param.script[3]!, { hex, script })
    expect(write(Command.ItermScript, 3)).toEqual(data)
  })

  it('refuses a script longer than a slot holds instead of wrapping its length byte', () => {
    const { param, write } = handlerHarness(DeviceType.Dtu)
    param.script[3]!.script = 'A'.repeat(40)
    expect(write(Command.ItermScript, 3)).toHaveLength(42)
    param.script[3]!.script = 'A'.repeat(255)
    expect(() => write(Command.ItermScript, 3)).toThrow(/script 3 holds 255 bytes, at most 40 fit/)
  })

  it.each([
    { data: [4, 3, 0x41, 0x42, 0], hex: '414200', script: 'AB' },
    { data: [4, 3, 0x01, 0x02, 0], hex: '010200', script: '' },
    { data: [7, 3, 0x41, 0x54, 0x0d, 0x0a, 0, 0], hex: '41540d0a0000', script: 'AT\r\n' },
    { data: [2, 3, 0x80], hex: '80', script: '' },
  ])('reads $data into hex $hex', ({ data, hex, script }) => {
    const { param, read } = handlerHarness(DeviceType.Dtu)
    read(Command.ItermScript, data)
    expect(param.script[3]).toMatchObject({ hex, script })
  })

  it('refuses every slot write for a slot the tree lacks', () => {
    const { write } = handlerHarness(DeviceType.DtuXv8)
    for (const instr of [Command.ItermScript, Command.ItermSwitch, Command.ItermPeriod, Command.ItermPort]) {
      expect(() => write(instr, 9)).toThrow(/script slot 9 does not exist/)
    }
  })

  it.each([
    { period: 0, bytes: [0, 0, 0] },
    { period: 100000, bytes: [0x01, 0x51, 0x80] },
    { period: 0.4, bytes: [0, 0, 1] },
    { period: -5, bytes: [0, 0, 0] },
  ])('writes a period of $period', ({ period, bytes }) => {
    const { param, write } = handlerHarness(DeviceType.Dtu)
    param.script[2]!.period = period
    expect(write(Command.ItermPeriod, 2)).toEqual([2, ...bytes])
  })

  it('reads switch, period and port, creating the slot, and ignores short replies', () => {
    const { param, read, publications } = handlerHarness(DeviceType.RtuKm42)
    read(Command.ItermSwitch, [7, 1])
    read(Command.ItermPeriod, [7, 0, 0x0e, 0x10])
    read(Command.ItermPort, [7, ScriptPort.RS232])
    expect(param.script[7]).toMatchObject({ is_open: true, period: 3600, port: ScriptPort.RS232 })
    read(Command.ItermSwitch, [7])
    read(Command.ItermPeriod, [7, 0, 0])
    read(Command.ItermPort, [7])
    expect(publications()).toBe(3)
  })

  it('keeps DTU ports to the model: slot 0 on LORA, a missing port to the first one', () => {
    const { param, read, write } = handlerHarness(DeviceType.DtuXv8)
    read(Command.ItermPort, [2, ScriptPort.RS232])
    expect(param.script[2]?.port).toBe(ScriptPort.RS485)
    param.script[0]!.port = ScriptPort.RS485
    expect(write(Command.ItermPort, 0)).toEqual([0, ScriptPort.LORA])
  })

  it('reads the script heartbeat into the heartbeat record and the slot switches', () => {
    const { param, read } = handlerHarness(DeviceType.DtuXv8)
    const data = [0, 0, 60, 0xff, 0xf6, 0x0e, 0x10, 0, 0, 0, 0b101, 0, 0, 0, 1]
    read(Command.ItermHeart, data)
    expect(param.dtu_heartbeat).toEqual({ period: 60, temperature: -10, battery_mv: 3600, script_switch: 5, script_exec_state: 1 })
    expect(param.script.map((slot) => slot.is_open)).toEqual([true, false, true, false, false, false, false, false, false])
    expect(param.any_buffer).toEqual(data)
    read(Command.ItermHeart, data.slice(0, 14))
    expect(param.dtu_heartbeat.period).toBe(60)
  })
})

describe('Bluetooth advertising', () => {
  it('writes name, interval and power, and reads them back', () => {
    const { param, read, write } = handlerHarness(DeviceType.DoorMagnet)
    Object.assign(param.bluetooth, { name: 'Door-1', broadcast_cycle: 1000, power: -17 })
    const data = write(Command.Bluetooth)
    expect(data).toEqual([6, 0x44, 0x6f, 0x6f, 0x72, 0x2d, 0x31, ...Array(10).fill(0), 0x03, 0xe8, 0xef])
    Object.assign(param.bluetooth, { name: '', broadcast_cycle: 0, power: 0 })
    read(Command.Bluetooth, data)
    expect(param.bluetooth).toEqual({ name: 'Door-1', broadcast_cycle: 1000, power: -17 })
  })

  it.each([
    { name: 'ABCDEFGHIJKLMNOPQRST', bytes: 16, kept: 'ABCDEFGHIJKLMNOP' },
    // Five three-byte characters fill 15 bytes; the sixth would end inside byte 18.
    { name: '门磁传感器一号', bytes: 15, kept: '门磁传感器' },
    { name: 'AB😀😀😀😀', bytes: 14, kept: 'AB😀😀😀' },
  ])('cuts the name "$name" to $bytes bytes between characters', ({ name, bytes, kept }) => {
    const { param, read, write } = handlerHarness(DeviceType.Sos)
    param.bluetooth.name = name
    const data = write(Command.Bluetooth)
    expect(data[0]).toBe(bytes)
    param.bluetooth.name = ''
    read(Command.Bluetooth, data)
    expect(param.bluetooth.name).toBe(kept)
  })

  it.each(['', undefined])('refuses to write the name %j, which would leave the device without one', (name) => {
    const { param, write } = handlerHarness(DeviceType.DoorMagnet)
    Object.assign(param.bluetooth, { name, broadcast_cycle: 1000, power: 0 })
    expect(() => write(Command.Bluetooth)).toThrow(/name is empty/)
  })

  it.each([14, 15, 19])('ignores a reply of %i bytes', (length) => {
    const { read, publications } = handlerHarness(DeviceType.Sos)
    read(Command.Bluetooth, [3, 0x41, 0x42, 0x43, ...Array(16).fill(0)].slice(0, length))
    expect(publications()).toBe(0)
  })

  it('reads a name that is not UTF-8 one character per byte', () => {
    const { param, read } = handlerHarness(DeviceType.Sos)
    read(Command.Bluetooth, [2, 0xc3, 0x28, ...Array(14).fill(0), 0, 200, 0])
    expect(param.bluetooth.name).toBe('\u00c3(')
  })
})

describe('sensor settings', () => {
  it('writes the periods with the collect period held to the send period', () => {
    const { param, write, read } = handlerHarness(DeviceType.Sht3x)
    Object.assign(param.sensor, { send_period: 5, collect_period: 100 })
    expect(write(Command.Period)).toEqual([DeviceType.Sht3x, 0, 0, 10, 0, 0, 10])
    read(Command.Period, [DeviceType.Sht3x, 0, 0x0e, 0x10, 0, 0, 60])
    expect(param.sensor).toMatchObject({ send_period: 3600, collect_period: 60 })
    read(Command.Period, [DeviceType.Sht3x, 0, 0, 1, 0, 0])
    expect(param.sensor.send_period).toBe(3600)
  })

  it('takes the channel of each reply from its order', () => {
    const { param, read } = handlerHarness(DeviceType.Sht3x)
    read(Command.UpDown, [DeviceType.Sht3x, ...f32(50), ...f32(-10)], 0)
    read(Command.UpDown, [DeviceType.Sht3x, ...f32(90), ...f32(20)], 1)
    expect(param.sensor.temp).toEqual({ up: 50, down: -10 })
    expect(param.sensor.humi).toEqual({ up: 90, down: 20 })
    expect(param.sensor.data[1]).toMatchObject({ up: 90, down: 20 })
  })

  it.each([
    { instr: Command.UpDown, members: { up: 1.5, down: -2.5 }, floats: [1.5, -2.5] },
    { instr: Command.Liner, members: { k: 2, b: 0.5 }, floats: [2, 0.5] },
    { instr: Command.Bias, members: { vtp: 0.25 }, floats: [0.25] },
  ])('writes instruction $instr of channel 1 with the device type in byte 0', ({ instr, members, floats }) => {
    const { param, write, read } = handlerHarness(DeviceType.Sht3x)
    param.sensor.humi = members
    const data = write(instr, 1)
    expect(data).toEqual([DeviceType.Sht3x, ...floats.flatMap(f32)])
    read(instr, data.slice(0, -1), 1)
    expect(param.sensor.humi).toEqual(members)
  })

  it('refuses a channel the type does not have', () => {
    const { write } = handlerHarness(DeviceType.Ds18b20)
    expect(() => write(Command.UpDown, 1)).toThrow(/has no sensor channel 1/)
  })

  it('reads a live value and sets the infrared trigger', () => {
    const { param, read } = handlerHarness(DeviceType.InfraredRect)
    read(Command.SensorData, [DeviceType.InfraredRect, ...f32(0.7)])
    expect(param.sensor.trigger).toEqual({ value: 1 })
    read(Command.SensorData, [DeviceType.InfraredRect, ...f32(0.2)])
    expect(param.sensor.trigger).toEqual({ value: 0 })
    read(Command.SensorData, [DeviceType.InfraredRect, 0, 0, 0])
    expect(param.sensor.trigger).toEqual({ value: 0 })
  })
})

describe('event settings', () => {
  it('reads and writes the eight bytes, and ignores seven', () => {
    const { param, read, write } = handlerHarness(DeviceType.Sos)
    const data = [2, 30, 0, 0x0e, 0x10, 0, 0, 120]
    read(Command.EventOrder, data)
    expect(param.event).toEqual({ mode: 2, pkg_period: 30, cycle_period: 3600, sostimeout: 120 })
    expect(write(Command.EventOrder)).toEqual(data)
    read(Command.EventOrder, data.slice(0, 7).fill(0))
    expect(param.event.mode).toBe(2)
  })
})

describe('live data', () => {
  const rtuPacket = (type: number) => [type, 0, ...Array(rtuPacketLength(type) - 2).fill(1)]

  it('publishes an unchanged plain payload once', () => {
    const { param, read, publications, log } = handlerHarness(DeviceType.Smoke)
    read(Command.DataPush, [0x0a, 1, 1, 3])
    read(Command.DataPush, [0x0a, 1, 1, 3])
    expect(publications()).toBe(1)
    expect(param.any_buffer).toEqual([0x0a, 1, 1, 3])
    expect(log.texts('info')).toContain('[Handler] DataPush received, len=4')
  })

  it('switches a tree of another type to the RTU type of the packet', () => {
    const { param, read } = handlerHarness(DeviceType.Idle)
    read(Command.DataPush, [18, ...rtuPacket(DeviceType.RtuKm41)])
    expect(param.info.dev_type).toBe(DeviceType.RtuKm41)
    expect(param.any_buffer).toHaveLength(18)
    expect(param.script).toHaveLength(5)
  })

  it('takes an RTU packet of the current type without its type byte being an RTU code', () => {
    expect(extractRtuPacket([0, 0, ...Array(30).fill(2)], DeviceType.RtuKm42)).toMatchObject({ isRtu: true, devType: DeviceType.RtuKm42 })
    expect(extractRtuPacket([1, 2, 3], DeviceType.RtuKm42).isRtu).toBe(false)
  })

  it.each([
    { payload: [3, 9, 0, 1], trigger: { deviceType: DeviceType.DoorMagnet, value: 1 } },
    { payload: [DeviceType.WaterLeak, 0, 0], trigger: { deviceType: DeviceType.WaterLeak, value: 0 } },
    { payload: [DeviceType.InfraredCircle, ...f32(0.9)], trigger: { deviceType: DeviceType.InfraredCircle, value: 1 } },
    { payload: [DeviceType.Smoke, 1, 1], trigger: undefined },
  ])('finds the trigger report in $payload', ({ payload, trigger }) => {
    expect(parseEventTriggerReport(payload)).toEqual(trigger)
  })

  it('stores a door report as channel 0 of the door type', () => {
    const { param, read } = handlerHarness(DeviceType.DoorMagnet)
    read(Command.DataPush, [3, 9, 0, 1])
    expect(param.sensor.door_status).toEqual({ value: 1 })
  })

  it('applies a sound-and-light status and keeps its 15 bytes', () => {
    const { param, read } = handlerHarness(DeviceType.SoundLightAlarm)
    const status = [54, 1, 0, 1, 1, 0, 2, 1, 0, 0, 0, 0, 1, 1, 200]
    read(Command.DataPush, [15, ...status])
    expect(param.any_buffer).toEqual(status)
    expect(param.sensor.white).toEqual({ source: 0, actual: 1, value: 1 })
    expect(param.sensor.buzzer).toEqual({ source: 1, actual: 1, value: 1 })
    expect(param.sound_light_alarm).toMatchObject({ alarm: 1, battery: 200 })
  })
})
