import { describe, expect, it } from 'vitest'
import { DeviceType } from '../../../params/deviceTypes'
import { buildHeartbeatDisplay } from '../heartbeatDisplay'
import { panelItems, panelMode, rangeState, statusLabelKey, statusPicture } from './sensorPanelModel'

const translate = (_key: string, fallback: string) => fallback
const view = (deviceType: number, sensor: unknown, anyBuffer: number[] = []) => {
  const display = buildHeartbeatDisplay({ deviceType, sensor, anyBuffer, translate })
  const items = panelItems(display)
  return { items, mode: panelMode(display, items) }
}

describe('sensor panel', () => {
  it.each([
    [DeviceType.Sht3x, { temp: { value: 21 }, humi: { value: 40 } }, [], 'focus', 2],
    [DeviceType.AirIntegrated, {}, [], 'grid', 7],
    [DeviceType.Smoke, {}, [0x0a, 1, 1, 3], 'status', 1],
  ])('type %i shows mode %s with %i items', (type, sensor, buffer, mode, count) => {
    const result = view(type, sensor, buffer)
    expect(result.mode).toBe(mode)
    expect(result.items).toHaveLength(count)
  })

  it('a smoke alarm shows the alarm picture and text', () => {
    expect(statusPicture(DeviceType.Smoke, 'warn')).toBe('/sensor-icons/smoke-alarm.svg')
    expect(statusLabelKey(DeviceType.Smoke, 'warn')).toBe('fields.sensor_values.smoke_detected')
    expect(statusPicture(DeviceType.Fan, 'ok')).toBe('/sensor-icons/help.svg')
  })

  it.each([
    [{ up: 30, down: 40 }, 35, 'muted'],
    [{ up: 30, down: 10 }, 31, 'warn'],
    [{ up: 30, down: 10 }, 9, 'warn'],
    [{ up: 30, down: 10 }, 20, 'ok'],
  ])('range %j with %i is %s', (limits, value, tone) => {
    expect(rangeState({ temp: { ...limits, value } }, { key: 'temp', label: '', value, hex: '' })?.tone).toBe(tone)
  })
})
