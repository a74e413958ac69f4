import { describe, expect, it } from 'vitest'
import { DeviceType } from '../../params/deviceTypes'
import { buildHeartbeatDisplay, buildTopBaseInfo, topBaseInfoOf } from './heartbeatDisplay'

const fallbackText = (_key: string, fallback: string) => fallback
const display = (deviceType: number, anyBuffer: number[], sensor: unknown = {}) => buildHeartbeatDisplay({ deviceType, sensor, anyBuffer, translate: fallbackText })
const rows = (d: ReturnType<typeof display>) => d.items.map((i) => [i.key, i.value, i.hex])

describe('buildHeartbeatDisplay', () => {
  it('a sensor type shows its sensor model only', () => {
    const d = display(DeviceType.Sht3x, [1, 0, 0, 250, 1, 244, 4], { temp: { value: 23.456 }, humi: { value: 51 } })
    expect(d.items.map((i) => [i.key, i.value, i.unit])).toEqual([
      ['temp', '23.46', '°C'],
      ['humi', 51, '%'],
    ])
  })

  it('a smoke packet with and without its length byte', () => {
    const expected = [
      ['devType', '烟雾', '0A'],
      ['packetType', '事件包', '01'],
      ['trigger', 'Alarm!', '01'],
      ['battery', '75%', '03'],
    ]
    expect(rows(display(DeviceType.Smoke, [0x0a, 0x01, 0x01, 0x03]))).toEqual(expected)
    expect(rows(display(DeviceType.Smoke, [0x04, 0x0a, 0x01, 0x01, 0x03]))).toEqual(expected)
    expect(display(DeviceType.Smoke, [0x0a, 0x01, 0x01, 0x03]).items[2].tone).toBe('warn')
  })

  it('an empty smoke buffer gives only its fields, unread', () => {
    expect(rows(display(DeviceType.Smoke, []))).toEqual([
      ['trigger', '--', ''],
      ['battery', '--', ''],
    ])
  })

  it('an SOS packet names its mode and key and keeps the unknown byte', () => {
    expect(rows(display(DeviceType.Sos, [0x34, 0x00, 0x02, 0x00, 0x01, 0x04, 0x99]))).toEqual([
      ['devType', 'SOS', '34'],
      ['packetType', '周期包', '00'],
      ['mode', 'Mode 3', '02'],
      ['alarm_status', 'Normal', '00'],
      ['key_status', 'SOS Key', '01'],
      ['battery', '100%', '04'],
      ['reserved_6', '--', '99'],
    ])
  })

  it('a door sensor reads its status from the model and lists the other bytes as reserved', () => {
    const d = display(DeviceType.DoorMagnet, [9, 0, 1, 2, 3, 4], { door_status: 1 })
    expect(d.items.map((i) => i.key)).toEqual(['devType', 'packetType', 'door_status', 'reserved_2', 'reserved_3', 'reserved_4', 'reserved_5'])
    expect(d.items[2].value).toBe('Open')
  })

  it('a DTU has no layout', () => {
    expect(display(DeviceType.Dtu, [1, 2, 3])).toEqual({ variant: 'empty', items: [] })
  })

  it('an RTU shows only its capability fields', () => {
    const keys = display(DeviceType.RtuKm41, [19, 0, 1]).items.map((i) => i.key)
    expect(keys).not.toContain('devType')
    expect(keys[keys.length - 1]).toBe('inner_voltage')
  })
})

describe('buildTopBaseInfo', () => {
  it.each([
    [2.6, 3, 75, '#34C759'],
    [9, 4, 100, '#00A86B'],
    ['x', 0, 0, '#FF3B30'],
  ])('battery %s', (batteryLevel, level, percent, colour) => {
    expect(buildTopBaseInfo({ region: 5, batteryLevel, translate: (k) => k })).toEqual({
      regionLabel: 'options.region_5',
      batteryLevel: level,
      batteryPercent: percent,
      batteryColor: colour,
    })
  })
})

describe('topBaseInfoOf', () => {
  const reported = { info: { region: 5, battery_level: 1 } }
  const edited = { info: { region: 5, battery_level: 3 } }
  it.each([
    ['the reported info', reported, edited, 1],
    ['the edited info without a report', null, edited, 3],
    ['a full battery with neither', null, {}, 4],
  ])('takes %s', (_case, shown, config, level) => {
    expect(topBaseInfoOf(shown, config, (k) => k).batteryLevel).toBe(level)
  })
})
