import { describe, expect, it } from 'vitest'

import { Command } from '../protocol/commands'
import { setByPath } from '../shell/utils/dataPath'
import { collectChanges } from './collectChanges'
import { DeviceType } from './deviceTypes'
import { newScriptSlot } from './paramShape'

// A small schema in the shape of the real one: a typed sensor group, grouped LoRaWAN entries,
// UART and script entries indexed by their paths, and the two conditional instructions.
const SCHEMA = {
  sensor: {
    _group: { label: 'sensor' },
    [DeviceType.Sht3x]: {
      send_period: { type: 'number', instruction: Command.Period, dataPath: 'sensor.send_period', label: 'fields.sensor.send_period' },
      temp: { instruction: Command.SensorData, dataPath: 'sensor.temp', up: { type: 'number' }, down: { type: 'number' }, k: {}, b: {}, vtp: {} },
    },
    [DeviceType.Dtu]: {
      send_period: { type: 'number', instruction: Command.Period, dataPath: 'sensor.send_period', label: 'dtu.period' },
    },
  },
  lorawanBase: {
    channel: {
      start: { type: 'number', instruction: Command.Channel, dataPath: 'lorawan.channel.start', label: 'fields.channel.start' },
      end: { type: 'number', instruction: Command.Channel, dataPath: 'lorawan.channel.end', label: 'fields.channel.end' },
    },
    multicast_schedule: { type: 'number', instruction: Command.MulticastTxSchedule, dataPath: 'lorawan.multicast_tx_schedule.period', label: 'm' },
    sleep: { type: 'switch', instruction: Command.SleepEnable, dataPath: 'extend.sleep_enable', label: 'sleep' },
  },
  uart: {
    baud0: { type: 'select', instruction: Command.Baud, dataPath: 'uart.cfg[0].baud', label: 'baud' },
    baud1: { type: 'select', instruction: Command.Baud, dataPath: 'uart.cfg[1].baud', label: 'baud' },
    script12: { type: 'hex', instruction: Command.ItermScript, dataPath: 'script[12].hex', label: 'script' },
    script3: { type: 'hex', instruction: Command.ItermScript, dataPath: 'script[3].hex', label: 'script' },
  },
  bluetooth: {
    name: { type: 'text', size: 16, min: 1, max: 16, instruction: Command.Bluetooth, dataPath: 'bluetooth.name', label: 'name' },
    broadcast_cycle: { type: 'select', instruction: Command.Bluetooth, dataPath: 'bluetooth.broadcast_cycle', label: 'cycle' },
  },
}

function trees(deviceType: number, version = '5.2') {
  const device: Record<string, unknown> = { info: { dev_type: deviceType, version: { protocol: version } } }
  return { device, edited: JSON.parse(JSON.stringify(device)) as Record<string, unknown> }
}

function changesAfter(deviceType: number, edits: Record<string, unknown>, version?: string) {
  const { device, edited } = trees(deviceType, version)
  for (const [path, value] of Object.entries(edits)) setByPath(edited, path, value)
  return collectChanges(device, edited, [SCHEMA])
}

describe('collectChanges along the schema', () => {
  it.each([
    ['no edit', DeviceType.Sht3x, {}, undefined, []],
    ['one sensor threshold: the instruction for every channel', DeviceType.Sht3x, { 'sensor.temp.up': 30 }, undefined,
      [{ instr: Command.UpDown, index: 0 }, { instr: Command.UpDown, index: 1 }]],
    ['a number given as text', DeviceType.Sht3x, { 'sensor.send_period': '60' }, undefined,
      [{ instr: Command.Period, index: 0, labels: ['fields.sensor.send_period'] }]],
    ['two fields of one instruction', DeviceType.Sht3x, { 'lorawan.channel.start': 8, 'lorawan.channel.end': 15 }, undefined,
      [{ instr: Command.Channel, index: 0, labels: ['fields.channel.start', 'fields.channel.end'] }]],
    ['another type\'s entries', DeviceType.Dtu, { 'sensor.temp.up': 30 }, undefined, []],
    ['the RS232 port of a single-port DTU', DeviceType.DtuXv8, { 'uart.cfg[1].baud': 3 }, undefined, []],
    ['a script slot beyond a DTU\'s count', DeviceType.DtuXv8, { 'script[12].hex': 'AA', 'script[3].hex': 'BB' }, undefined,
      [{ instr: Command.ItermScript, index: 3, labels: ['script'] }]],
    ['a multicast schedule below protocol 6', DeviceType.Sht3x, { 'lorawan.multicast_tx_schedule.period': 9 }, '5.2', []],
    ['a multicast schedule from protocol 6', DeviceType.Sht3x, { 'lorawan.multicast_tx_schedule.period': 9 }, '6.0',
      [{ instr: Command.MulticastTxSchedule, index: 0, labels: ['m'] }]],
    ['a name within its bytes', DeviceType.DoorMagnet, { 'bluetooth.name': 'Gate-West' }, undefined,
      [{ instr: Command.Bluetooth, index: 0, labels: ['name'] }]],
    ['a name emptied below its minimum', DeviceType.DoorMagnet, { 'bluetooth.name': '' }, undefined, []],
    ['sleep on a DTU', DeviceType.Dtu, { 'extend.sleep_enable': true }, undefined, []],
    ['sleep on a sensor', DeviceType.Sht3x, { 'extend.sleep_enable': true }, undefined,
      [{ instr: Command.SleepEnable, index: 0, labels: ['sleep'] }]],
  ])('%s', (_case, deviceType, edits, version, expected) => {
    expect(changesAfter(deviceType, edits, version)).toEqual(expected)
  })
})

describe('collectChanges of RTU records', () => {
  it.each([
    ['relay 3 of a two-output model', DeviceType.RtuKm41, { 'relays[3].enabled': true }, []],
    ['rule 2 of relay 1', DeviceType.RtuKm41, { 'relays[1].rules[2].enable': true },
      [{ instr: Command.RtuRelayLinkage, index: 6, labels: ['rtu_config.linkage.rule_number'] }]],
    ['a relay\'s fields by their dialog labels, in the dialog\'s order, each once', DeviceType.RtuKm42,
      { 'relays[2].timer_period_ms': 5000, 'relays[2].monitor_mode': 1, 'relays[2].change_flags': 1, 'relays[2].pulse_ms': 200 },
      [{ instr: Command.RtuRelayGeneral, index: 2, labels: ['rtu_config.relay.pulse_ms', 'rtu_config.relay.monitor_mode', 'rtu_config.relay.timer_period_ms'] }]],
    ['a switched output\'s own labels', DeviceType.RtuKm41, { 'relays[0].enabled': true },
      [{ instr: Command.RtuRelayGeneral, index: 0, labels: ['rtu_config.output12v.enabled'] }]],
    ['an analog channel\'s limits', DeviceType.RtuKm42, { 'analogs[1].upper_limit': 15000, 'analogs[1].lower_limit': 5000 },
      [{ instr: Command.RtuAnalog, index: 1, labels: ['rtu_config.analog.upper_limit', 'rtu_config.analog.lower_limit'] }]],
    ['a change flag of 0 that means Both', DeviceType.RtuKm42, { 'relays[0].change_flags': 3 }, []],
    ['an analog limit the device would clamp anyway', DeviceType.RtuKm42, { 'analogs[0].upper_limit': 99999 }, []],
    ['the heartbeat, an input and a script slot', DeviceType.RtuKm42,
      { heartbeat_interval: 60, 'inputs[2].enabled': true, 'script[2].period': 30, 'script_events[2].enable': true },
      [
        { instr: Command.RtuBase, index: 0, labels: ['rtu_config.heartbeat_interval'] },
        { instr: Command.RtuInput, index: 2, labels: ['rtu_config.input.enabled'] },
        { instr: Command.ItermPeriod, index: 2, labels: ['rtu_config.serial_script.period_title'] },
        { instr: Command.ItermRemoteInoutput, index: 2, labels: ['rtu_config.serial_script.event_title'] },
      ]],
    ['the heartbeat script slot', DeviceType.RtuKm42, { 'script[0].period': 30 }, []],
    ['new script slots where the read left none', DeviceType.RtuKm42, { script: [0, 1, 2, 3, 4].map(newScriptSlot) }, []],
  ])('%s', (_case, deviceType, edits, expected) => {
    const { device, edited } = trees(deviceType)
    Object.assign(device, { relays: [{ change_flags: 0 }], analogs: [{ upper_limit: 20000 }] })
    Object.assign(edited, JSON.parse(JSON.stringify({ relays: device.relays, analogs: device.analogs })))
    for (const [path, value] of Object.entries(edits)) setByPath(edited, path, value)
    expect(collectChanges(device, edited, [])).toEqual(expected)
  })
})
