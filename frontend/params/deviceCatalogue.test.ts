import { describe, expect, it } from 'vitest'
import { getDtuScriptCount, normalizeScriptPort } from './dtuCapabilities'
import { DeviceType, DeviceTypeMeta, deviceTypeDisplayName, deviceTypeMeta } from './deviceTypes'
import { deviceImagePath, deviceProductCodesText, deviceProductLabel, deviceTypeFromBleName } from './deviceProducts'
import { DTU_RTU_DEVICE_TYPES, isDtuOrRtuType, isDtuType, isNotDtuOrRtuType, isRtuType } from './families'
import { heartbeatPeriodMs, normalizeHeartbeatSeconds } from './heartbeatPeriod'
import { parseProtocolConfigVersion, supportsMulticastTxSchedule } from './protocolVersion'
import { LorawanRegion, LorawanRegionMeta, regionDefaultFrequencies } from './regions'
import {
  clampAnalogLimits,
  getRtuAnalogCounts,
  getRtuCapabilities,
  RTU_COMPACT_CAPABILITIES,
  RTU_DEFAULT_CAPABILITIES,
  rtuAnalogSlot,
} from './rtuCapabilities'
import { ScriptPort } from './scriptPort'
import { sensorChannelCount, sensorChannelIndex, sensorChannelKey } from './sensorChannelKeys'

describe('device types', () => {
  it('has 33 rows whose code is the member number', () => {
    const rows = Object.entries(DeviceTypeMeta)
    expect(rows).toHaveLength(33)
    for (const [name, row] of rows) expect(row.code).toBe(DeviceType[name as keyof typeof DeviceType])
    expect(Object.keys(DeviceTypeMeta).slice(14, 17)).toEqual(['Distance', 'AirIntegrated', 'SoundLightAlarm'])
  })

  it.each([
    { type: 19, name: 'RTU KM41', heartbeat: 'DevType' },
    { type: '54', name: '声光报警器', heartbeat: 'DataPush' },
    { type: 16, name: 'DTU', heartbeat: 'ItermHeart' },
  ])('looks up $type by number or text', ({ type, name, heartbeat }) => {
    expect(deviceTypeMeta(type)?.name).toBe(name)
    expect(deviceTypeMeta(type)?.heartbeat_cmd).toBe(heartbeat)
  })

  it.each([15, 27, 55])('has no row for %s', (type) => {
    expect(deviceTypeMeta(type)).toBeUndefined()
  })

  it.each([
    { type: DeviceType.Sht3x, catalog: { 'device.device_type.Sht3x': 'Temp & Humidity' }, shown: 'Temp & Humidity' },
    { type: DeviceType.Idle, catalog: { 'device.device_type.Idle': 'Unknown Device' }, shown: 'Unknown Device' },
    { type: DeviceType.Sht3x, catalog: {}, shown: '温湿度' },
    { type: DeviceType.Sht3x, catalog: { 'device.device_type.Sht3x': '' }, shown: '温湿度' },
    { type: 27, catalog: {}, shown: undefined },
  ])('shows $type as $shown in the current language', ({ type, catalog, shown }) => {
    const translate = (key: string) => (catalog as Record<string, string>)[key] ?? key
    expect(deviceTypeDisplayName(type, translate)).toBe(shown)
  })

  it.each([
    { type: DeviceType.Dtu, dtu: true, rtu: false },
    { type: DeviceType.DtuXv8P, dtu: true, rtu: false },
    { type: DeviceType.RtuKm44Pa, dtu: false, rtu: true },
    { type: DeviceType.Idle, dtu: false, rtu: false },
    { type: DeviceType.At, dtu: false, rtu: false },
  ])('family of $type', ({ type, dtu, rtu }) => {
    expect(isDtuType(type)).toBe(dtu)
    expect(isRtuType(type)).toBe(rtu)
    expect(isDtuOrRtuType(type)).toBe(dtu || rtu)
    expect(isNotDtuOrRtuType(type)).toBe(!dtu && !rtu)
  })

  it('lists the DTUs before the RTUs', () => {
    expect(DTU_RTU_DEVICE_TYPES).toEqual([16, 17, 18, 23, 24, 19, 20, 21, 22, 25, 26])
  })
})

describe('regions', () => {
  it.each([
    { region: LorawanRegion.As923, label: 'AS923-1' },
    { region: LorawanRegion.As923V1, label: 'AS923-2' },
    { region: LorawanRegion.As923V2, label: 'AS923-3' },
    { region: LorawanRegion.As923V3, label: 'AS923-4' },
    { region: LorawanRegion.Cn470B, label: 'CN470B' },
  ])('region $region is $label', ({ region, label }) => {
    const row = Object.values(LorawanRegionMeta).find((entry) => entry.code === region)
    expect(row?.label).toBe(label)
  })

  it.each([
    { region: 16, hz: [921400000, 921600000] },
    { region: 32, hz: [916600000, 916800000] },
    { region: 0, hz: [923200000, 923400000] },
    { region: 7, hz: [865062500, 865402500, 865985000] },
    { region: 8, hz: [] },
    { region: 34, hz: [] },
  ])('default frequencies of region $region', ({ region, hz }) => {
    expect(regionDefaultFrequencies(region)).toEqual(hz)
  })
})

describe('capabilities', () => {
  it.each([DeviceType.Sht3x, DeviceType.Idle, 'abc'])('gives the default RTU for %s', (type) => {
    expect(getRtuCapabilities(type)).toBe(RTU_DEFAULT_CAPABILITIES)
    expect(getRtuCapabilities(type).relayCount).toBe(4)
  })

  it('gives the compact models one current and one voltage input on 12 V outputs', () => {
    expect(getRtuCapabilities(DeviceType.RtuKm41Pa)).toBe(RTU_COMPACT_CAPABILITIES)
    expect(getRtuAnalogCounts(DeviceType.RtuKm41)).toEqual({ ai: 1, av: 1 })
    expect(RTU_COMPACT_CAPABILITIES.outputKind).toBe('power12v')
  })

  it.each([
    { args: [DeviceType.RtuKm41, 'ai', 1] as const, slot: -1 },
    { args: [DeviceType.RtuKm41, 'av', 0] as const, slot: 2 },
    { args: [RTU_DEFAULT_CAPABILITIES, 'av', 1] as const, slot: 3 },
  ])('rtuAnalogSlot$args is $slot', ({ args, slot }) => {
    expect(rtuAnalogSlot(...args)).toBe(slot)
  })

  it('rtuAnalogSlot of two arguments uses the default model', () => {
    expect(rtuAnalogSlot('ai', 1)).toBe(1)
  })

  it.each([
    { slot: 0, upper: 3000, lower: 5000, limits: { upper_limit: 4001, lower_limit: 4000 } },
    { slot: 2, upper: 'x', lower: 'y', limits: { upper_limit: 10000, lower_limit: 0 } },
    { slot: 1, upper: 25000, lower: 19999.6, limits: { upper_limit: 20000, lower_limit: 19999 } },
  ])('clampAnalogLimits($slot, $upper, $lower)', ({ slot, upper, lower, limits }) => {
    expect(clampAnalogLimits(slot, upper, lower)).toEqual(limits)
  })

  it.each([
    { type: DeviceType.DtuXv8, port: ScriptPort.RS232, slot: 3, result: ScriptPort.RS485 },
    { type: DeviceType.Dtu, port: ScriptPort.RS232, slot: 0, result: ScriptPort.LORA },
    { type: DeviceType.Dtu, port: ScriptPort.RS232, slot: 2, result: ScriptPort.RS232 },
    { type: DeviceType.Dtu, port: ScriptPort.LORA, slot: 2, result: ScriptPort.RS485 },
    { type: DeviceType.Dtu, port: undefined, slot: 2, result: ScriptPort.RS485 },
  ])('normalizeScriptPort($type, $port, $slot) is $result', ({ type, port, slot, result }) => {
    expect(normalizeScriptPort(type, port, slot)).toBe(result)
  })

  it('gives 17 script slots to any type that is not a single-port DTU', () => {
    expect(getDtuScriptCount(DeviceType.Sht3x)).toBe(17)
    expect(getDtuScriptCount(DeviceType.DtuXv8)).toBe(9)
  })

  it.each([
    { type: DeviceType.Pm2510, n: 1, key: 'pm10', count: 4 },
    { type: DeviceType.AirIntegrated, n: 6, key: 'hcho', count: 7 },
    { type: DeviceType.Smoke, n: 0, key: null, count: 0 },
  ])('sensor channels of $type', ({ type, n, key, count }) => {
    expect(sensorChannelKey(type, n)).toBe(key)
    expect(sensorChannelCount(type)).toBe(count)
  })

  it('finds a channel index by key, -1 for an empty or absent key', () => {
    expect(sensorChannelIndex(DeviceType.ResidualChlorine, 'hclo')).toBe(2)
    expect(sensorChannelIndex(DeviceType.Sht3x, '')).toBe(-1)
    expect(sensorChannelIndex(DeviceType.Sht3x, 'pm25')).toBe(-1)
  })
})

describe('versions, heartbeat periods, pictures and names', () => {
  it.each([
    { version: '6.0.1', major: 6, multicast: true },
    { version: '6', major: 6, multicast: true },
    { version: '5.9.9', major: 5, multicast: false },
    { version: '', major: 0, multicast: false },
    { version: undefined, major: 0, multicast: false },
    { version: 'v6', major: 0, multicast: false },
  ])('protocol version $version', ({ version, major, multicast }) => {
    expect(parseProtocolConfigVersion(version)).toBe(major)
    expect(supportsMulticastTxSchedule(version)).toBe(multicast)
    expect(supportsMulticastTxSchedule({ info: { version: { protocol: version } } })).toBe(multicast)
  })

  it.each([
    { type: DeviceType.RtuKm42, fallback: 9000, period: 1000 },
    { type: DeviceType.Fan, fallback: 7000, period: 7000 },
    { type: DeviceType.Bh1750, fallback: 7000, period: 6000 },
    { type: undefined, fallback: undefined, period: 5000 },
  ])('heartbeatPeriodMs($type, $fallback) is $period', ({ type, fallback, period }) => {
    expect(heartbeatPeriodMs(type, fallback)).toBe(period)
  })

  it.each([
    { value: '   ', seconds: 5 },
    { value: 0, seconds: 1 },
    { value: 100, seconds: 40 },
    { value: 2.6, seconds: 3 },
    { value: 'abc', seconds: 5 },
    { value: undefined, seconds: 5 },
  ])('normalizeHeartbeatSeconds($value) is $seconds', ({ value, seconds }) => {
    expect(normalizeHeartbeatSeconds(value)).toBe(seconds)
  })

  it.each([
    { type: 0, path: '/device/device.webp' },
    { type: '', path: '/device/device.webp' },
    { type: ' 19 ', path: '/device/19.webp' },
  ])('picture of "$type"', ({ type, path }) => {
    expect(deviceImagePath(type)).toBe(path)
  })

  it.each([
    { name: '', type: null },
    { name: 'V-KM41', type: null },
    { name: 'v-km41-0001', type: DeviceType.RtuKm41 },
    { name: 'V-KM41-PA-0001', type: DeviceType.RtuKm41Pa },
    { name: 'V-IR40-12', type: DeviceType.InfraredRect },
  ])('deviceTypeFromBleName($name) is $type', ({ name, type }) => {
    expect(deviceTypeFromBleName(name)).toBe(type)
  })

  it('joins product codes and labels', () => {
    expect(deviceProductCodesText(DeviceType.RtuKm44Pa)).toBe('KM44-PA')
    expect(deviceProductLabel(DeviceType.Sht3x)).toBe('TH10 温湿度传感器')
    expect(deviceProductCodesText('x')).toBe('')
  })
})
