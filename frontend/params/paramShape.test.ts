import { describe, expect, it } from 'vitest'
import { DeviceType } from './deviceTypes'
import { ensureScriptLinkTestItem, normalizeParamShape } from './paramShape'
import { ProtocolParam } from './protocolParam'
import { ScriptPort } from './scriptPort'
import { ensureSensorChannel, readSensorChannel, sensorFieldInstruction, setSensorChannelField } from './sensorChannels'
import { Sensor } from './sensorRecords'
import { revealNextScriptLinkTestItem, scriptLinkTestOverallStatus } from './scriptLinkTest'
import { Command } from '../protocol/commands'
import type { ScriptLinkTestItem } from './linkTestRecords'

function treeOf(type: DeviceType): ProtocolParam {
  const tree = new ProtocolParam()
  tree.info.dev_type = type
  normalizeParamShape(tree)
  return tree
}

describe('normalizeParamShape', () => {
  it('gives a single-port DTU 9 slots, slot 0 on LORA and the rest on RS485', () => {
    const tree = new ProtocolParam()
    tree.info.dev_type = DeviceType.DtuXv8
    tree.script = [{ script: '', is_open: true, hex: '', period: 0, port: ScriptPort.RS485 }, { script: '', is_open: false, hex: '', period: 0, port: ScriptPort.RS232 }]
    normalizeParamShape(tree)
    expect(tree.script.map((slot) => slot.port)).toEqual([ScriptPort.LORA, ...Array(8).fill(ScriptPort.RS485)])
    expect(tree.script[0]?.is_open).toBe(true)
  })

  it('gives an RTU 5 slots and 5 script event triggers', () => {
    const tree = treeOf(DeviceType.RtuKm42)
    expect(tree.script.map((slot) => slot.port)).toEqual([ScriptPort.LORA, 0, 0, 0, 0])
    expect(tree.script_events).toEqual(Array(5).fill({ enable: false, source_index: 0, change_flags: 1 }))
  })

  it.each([DeviceType.Sht3x, DeviceType.Dtu, DeviceType.RtuKm41])('gives type %s two serial ports', (type) => {
    expect(treeOf(type).uart.cfg).toEqual([
      { baud: 0, data: 0, stop: 0, parity: 0 },
      { baud: 0, data: 0, stop: 0, parity: 0 },
    ])
  })

  it('leaves the lists of other types and never cuts a list', () => {
    const sensor = treeOf(DeviceType.Sht3x)
    expect(sensor.script).toEqual([])
    const dtu = new ProtocolParam()
    dtu.info.dev_type = DeviceType.Dtu
    normalizeParamShape(dtu)
    dtu.info.dev_type = DeviceType.DtuXv8
    normalizeParamShape(dtu)
    expect(dtu.script).toHaveLength(17)
  })

  it('leaves a tree without uart alone', () => {
    const tree = { info: { dev_type: DeviceType.Dtu } }
    normalizeParamShape(tree)
    expect(tree).toEqual({ info: { dev_type: DeviceType.Dtu } })
  })
})

describe('sensor channels', () => {
  it('stores a channel value in the list and in the keyed record', () => {
    const sensor = new Sensor()
    setSensorChannelField(sensor, DeviceType.Pm2510, 1, 'up', 75)
    expect(sensor.data[1]?.up).toBe(75)
    expect(sensor.pm10).toEqual({ up: 75 })
    ;(sensor.pm10 as { up: number }).up = 80
    expect(readSensorChannel(sensor, DeviceType.Pm2510, 1).up).toBe(80)
  })

  it('reads zeros from an empty list and leaves default entries up to the channel', () => {
    const sensor = new Sensor()
    expect(readSensorChannel(sensor, DeviceType.Pm2510, 3)).toEqual({ up: 0, down: 0, vtp: 0, k: 0, b: 0, value: 0 })
    expect(sensor.data).toHaveLength(4)
  })

  it('replaces an entry that is not a record, and stores nothing without a sensor record', () => {
    const sensor = new Sensor()
    sensor.data = [7 as unknown as never]
    expect(ensureSensorChannel(sensor, 0)).toEqual({ up: 0, down: 0, vtp: 0, k: 0, b: 0, value: 0 })
    expect(ensureSensorChannel(undefined, 2).value).toBe(0)
  })

  it.each([
    { member: 'up', instruction: Command.UpDown },
    { member: 'down', instruction: Command.UpDown },
    { member: 'k', instruction: Command.Liner },
    { member: 'b', instruction: Command.Liner },
    { member: 'vtp', instruction: Command.Bias },
    { member: 'value', instruction: undefined },
  ])('$member is written by $instruction', ({ member, instruction }) => {
    expect(sensorFieldInstruction(member)).toBe(instruction)
  })
})

describe('script link test', () => {
  function items(specs: { visible: boolean; status: 'idle' | 'testing' | 'success' | 'failed'; send?: string }[]) {
    const list: ScriptLinkTestItem[] = []
    for (const [index, spec] of specs.entries()) {
      const item = ensureScriptLinkTestItem(list, index)
      Object.assign(item, { send: spec.send ?? 'aa', visible: spec.visible, status: spec.status })
    }
    return list
  }

  it.each([
    { specs: [{ visible: true, status: 'success' as const }, { visible: false, status: 'idle' as const }], status: 'testing' },
    { specs: [{ visible: true, status: 'success' as const }, { visible: true, status: 'failed' as const }], status: 'partial' },
    { specs: [{ visible: true, status: 'failed' as const }], status: 'failed' },
    { specs: [{ visible: true, status: 'success' as const }], status: 'success' },
    { specs: [{ visible: false, status: 'idle' as const, send: '' }], status: 'idle' },
  ])('overall status is $status', ({ specs, status }) => {
    expect(scriptLinkTestOverallStatus(items(specs))).toBe(status)
  })

  it('reveals the next hidden slot that has data', () => {
    const list = items([
      { visible: true, status: 'success' },
      { visible: false, status: 'idle', send: '' },
      { visible: false, status: 'idle' },
    ])
    revealNextScriptLinkTestItem(list, 0, 1234)
    expect(list[1]?.visible).toBe(false)
    expect(list[2]).toMatchObject({ visible: true, status: 'testing', reason: '', updated_at: 1234 })
  })
})
