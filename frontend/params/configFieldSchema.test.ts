import { describe, expect, it } from 'vitest'
import { buildGroup, buildSections, type AutoFormSection } from '../pages/config/autoFormModel'
import { Command } from '../protocol/commands'
import { collectChanges } from './collectChanges'
import { CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema, LORAWAN_MORE_GROUP } from './configFieldSchema'
import { appI18n } from '../shell/i18n'
import { DeviceType } from './deviceTypes'
import { createVisibilityContext, evaluateVisibilityRule, type VisibilityRule } from './fieldVisibility'
import { ScriptPort } from './scriptPort'

const keyAsText = (key: string, values?: Record<string, unknown>) => (values ? `${key}:${JSON.stringify(values)}` : key)

function tree(type: number, extra: Record<string, unknown> = {}) {
  const { info, lorawan, ...rest } = extra as { info?: object; lorawan?: object }
  return { info: { dev_type: type, region: 5, ...info }, lorawan: { activate: true, ...lorawan }, ...rest }
}

function sections(type: number, extra: Record<string, unknown> = {}): AutoFormSection[] {
  const config = tree(type, extra)
  return buildSections(ConfigFieldSchema, { config, configOld: config, deviceType: type, translate: keyAsText })
}

const section = (list: AutoFormSection[], key: string) => list.find((s) => s.key === key)
const fieldKeys = (s: AutoFormSection | undefined) => s?.fields.map((f) => f.key) ?? []
const subgroupKeys = (s: AutoFormSection | undefined) => s?.subgroups.map((g) => g.key) ?? []

describe('sensor group by device type', () => {
  it.each([
    [DeviceType.Sht3x, ['send_period', 'collect_period'], ['temp', 'humi']],
    [DeviceType.Soil, ['send_period', 'collect_period'], ['temp', 'humi']],
    [DeviceType.Pm2510, ['send_period', 'collect_period'], ['pm25', 'pm10', 'temp', 'humi']],
    [DeviceType.AirIntegrated, ['send_period', 'collect_period'], ['temp', 'humi', 'tvoc', 'pressure', 'co2', 'pm25', 'hcho']],
    [DeviceType.DoorMagnet, ['send_period'], []],
    [DeviceType.WaterLeak, ['send_period', 'collect_period'], []],
    [DeviceType.Sos, ['mode', 'pkg_period', 'cycle_period'], []],
  ])('type %i shows fields %j and channels %j', (type, fields, channels) => {
    const sensor = section(sections(type), 'sensor')
    expect(fieldKeys(sensor)).toEqual(fields)
    expect(subgroupKeys(sensor)).toEqual(channels)
  })

  it.each([DeviceType.Smoke, DeviceType.SwitchPanel, DeviceType.Fan, DeviceType.At, DeviceType.Idle])('type %i has no sensor group', (type) => {
    expect(section(sections(type), 'sensor')).toBeUndefined()
  })

  it('labels the soil channels as soil readings and gives the channel unit to the limits only', () => {
    const sensor = section(sections(DeviceType.Soil), 'sensor')!
    expect(sensor.subgroups.map((g) => g.label)).toEqual(['fields.sensor_names.soil_temp', 'fields.sensor_names.soil_humi'])
    const temp = sensor.subgroups[0].fields
    expect(temp.map((f) => [f.key, f.unit, f.min, f.max])).toEqual([
      ['up', '°C', -30, 125],
      ['down', '°C', -30, 125],
      ['vtp', '°C', 0, 30],
      ['k', undefined, undefined, undefined],
      ['b', undefined, undefined, undefined],
    ])
  })

  it('water leak recheck period is bounded to an hour', () => {
    const collect = section(sections(DeviceType.WaterLeak), 'sensor')!.fields[1]
    expect([collect.label, collect.min, collect.max]).toEqual(['fields.sensor.water_leak_alarm_check_period', 10, 3600])
  })

  it('shows the SOS timeout only in mode 2', () => {
    for (const [mode, shown] of [[0, false], [1, false], [2, true], [3, false]] as const) {
      expect(fieldKeys(section(sections(DeviceType.Sos, { event: { mode } }), 'sensor')).includes('sostimeout')).toBe(shown)
    }
  })

  it('an RTU gets its event panel as a custom section', () => {
    const sensor = section(sections(DeviceType.RtuKm44), 'sensor')!
    expect(sensor.isCustom).toBe(true)
    expect(sensor.customViewPath).toContain('DesktopRtuEventConfigPanel')
  })
})

describe('DTU script slots and ports', () => {
  it.each([
    [DeviceType.Dtu, 17, ['uart2', 'uart1'], true],
    [DeviceType.DtuXv8, 9, ['uart1'], false],
    [DeviceType.DtuXv8P, 9, ['uart1'], false],
  ])('type %i shows %i slots, ports %j, power wait time %s', (type, slots, ports, powerWait) => {
    const list = sections(type)
    const sensor = section(list, 'sensor')!
    expect(sensor.subgroups.map((g) => g.key)).toEqual(Array.from({ length: slots }, (_, i) => `item_${i}`))
    expect(sensor.subgroups[0].label).toBe('fields.script.item_label_heartbeat')
    expect(sensor.subgroups[3].label).toBe('fields.script.item_label_index:{"index":3}')
    expect(sensor.subgroups[0].fields.map((f) => f.key)).toEqual(['is_open', 'period'])
    expect(sensor.subgroups[1].fields.map((f) => f.key)).toEqual(['script', 'is_open', 'period', 'port'])
    expect(subgroupKeys(section(list, 'uart'))).toEqual(ports)
    expect(fieldKeys(section(list, 'collect_time')).includes('power_wait_time')).toBe(powerWait)
  })

  it('labels a payload slot in the language chosen and explains its payload', () => {
    appI18n.global.locale.value = 'en'
    const translate = (key: string, values?: Record<string, unknown>) => appI18n.global.t(key, values ?? {})
    const config = tree(DeviceType.Dtu)
    const list = buildSections(ConfigFieldSchema, { config, configOld: config, deviceType: DeviceType.Dtu, translate })
    const slot = section(list, 'sensor')!.subgroups[1].fields
    expect(slot.map((f) => [f.key, f.label])).toEqual([
      ['script', 'Script'],
      ['is_open', 'Enable Script'],
      ['period', 'Exec Period'],
      ['port', 'Port'],
    ])
    expect(slot[0].description).toBe(translate('fields.script.script_desc'))
    expect(slot[0].description).not.toBe('')
  })

  it('offers the model ports and a disabled heartbeat choice', () => {
    const port = section(sections(DeviceType.DtuXv8), 'sensor')!.subgroups[1].fields.find((f) => f.key === 'port')!
    expect(port.options).toEqual([
      { value: ScriptPort.RS485, label: 'serial.RS485' },
      { value: ScriptPort.LORA, label: 'serial.heartbeat', disabled: true },
    ])
  })

  it('a script on a serial port is editable, on LoRa read-only', () => {
    const slots = (port: number) => section(sections(DeviceType.Dtu, { script: [{}, { port }] }), 'sensor')!.subgroups[1].fields[0]
    expect(slots(ScriptPort.RS232).readonly).toBe(false)
    expect(slots(ScriptPort.LORA).readonly).toBe(true)
  })

  it.each([
    [DeviceType.DtuLow, ['serial.RS485_1', 'serial.RS485_2']],
    [DeviceType.Dtu, ['serial.RS232', 'serial.RS485']],
    [DeviceType.RtuKm41, ['serial.RS232', 'serial.RS485']],
  ])('type %i labels its ports %j', (type, labels) => {
    expect(section(sections(type), 'uart')!.subgroups.map((g) => g.label)).toEqual(labels)
  })
})

describe('groups by device type', () => {
  it.each([
    [DeviceType.Sht3x, ['sensor', 'lorawanKey', 'lorawanBase', 'lorawanMulticast', 'timeout', 'debug']],
    [DeviceType.DoorMagnet, ['sensor', 'lorawanKey', 'lorawanBase', 'lorawanMulticast', 'timeout', 'bluetooth', 'debug']],
    [DeviceType.Sos, ['sensor', 'lorawanKey', 'lorawanBase', 'lorawanMulticast', 'timeout', 'bluetooth', 'debug']],
    [DeviceType.Smoke, ['lorawanKey', 'lorawanBase', 'lorawanMulticast', 'timeout', 'debug']],
    [DeviceType.Dtu, ['sensor', 'lorawanKey', 'lorawanBase', 'lorawanMulticast', 'timeout', 'collect_time', 'uart', 'debug']],
  ])('type %i shows %j and never the advanced group', (type, keys) => {
    expect(sections(type).map((s) => s.key)).toEqual(keys)
  })

  it.each([
    [DeviceType.Sht3x, true],
    [DeviceType.Sos, false],
    [DeviceType.RtuKm41, false],
  ])('type %i has the ack switch: %s', (type, shown) => {
    expect(section(sections(type), 'lorawanBase')!.subgroups[0].fields.some((f) => f.key === 'ack')).toBe(shown)
  })

  it('labels the debug switches by the port labels of the type', () => {
    expect(section(sections(DeviceType.Dtu), 'debug')!.fields.map((f) => f.label)).toEqual(['serial.debug_RS232', 'serial.debug_RS485'])
    expect(section(sections(DeviceType.Sht3x), 'debug')!.fields.map((f) => f.label)).toEqual(['serial.debug_uart1', 'serial.debug_uart2'])
  })
})

describe('LoRaWAN rules', () => {
  const keyFields = (activate: unknown) => section(sections(DeviceType.Sht3x, { lorawan: { activate } }), 'lorawanKey')!.fields

  it.each([
    [true, ['class_mode', 'activate', 'dev_eui', 'dev_addr', 'app_key', 'app_eui'], true],
    [false, ['class_mode', 'activate', 'dev_eui', 'dev_addr', 'app_s_key', 'nw_s_key', 'app_eui'], false],
    [1, ['class_mode', 'activate', 'dev_eui', 'dev_addr', 'app_key', 'app_s_key', 'nw_s_key', 'app_eui'], true],
  ])('activate %s shows %j, device address read-only %s', (activate, keys, readonly) => {
    const fields = keyFields(activate)
    expect(fields.map((f) => f.key)).toEqual(keys)
    expect(fields.find((f) => f.key === 'dev_addr')!.readonly).toBe(readonly)
  })

  it('takes the activation description from the chosen option', () => {
    expect(keyFields(true).find((f) => f.key === 'activate')!.description).toBe('options.activate_otaa')
  })

  it.each([
    [16, true],
    [48, true],
    [2, false],
    ['x', true],
  ])('region %s shows the AS923 choice: %s', (region, shown) => {
    const config = { info: { dev_type: DeviceType.Sht3x, region } }
    const more = buildGroup('lorawanMore', LORAWAN_MORE_GROUP, { config, configOld: config, deviceType: DeviceType.Sht3x, translate: keyAsText })!
    expect(more.fields.some((f) => f.key === 'lora_freq')).toBe(shown)
  })

  it.each([
    [false, '6.0', false],
    [true, '5.9', false],
    [true, '6.0', true],
  ])('multicast %s with protocol %s shows the uplink delay: %s', (enable, protocol, shown) => {
    const multicast = section(sections(DeviceType.Sht3x, { info: { version: { protocol } }, lorawan: { multicast: { enable } } }), 'lorawanMulticast')!
    expect(multicast.fields.some((f) => f.key === 'multicast_tx_delay_ms')).toBe(shown)
    expect(multicast.fields.length > 1).toBe(enable)
  })

  it('offers the region spreading factors', () => {
    const sf = (region: number) => section(sections(DeviceType.Sht3x, { info: { region } }), 'lorawanBase')!.subgroups[0].fields.find((f) => f.key === 'sf')!
    expect(sf(8).options.map((o) => o.value)).toEqual([10, 9, 8, 7, 140])
    expect(sf(5).options.map((o) => o.value)).toEqual([12, 11, 10, 9, 8, 7])
  })
})

describe('evaluateVisibilityRule', () => {
  const context = createVisibilityContext({ info: { region: 5 }, a: { b: 1 } }, DeviceType.Sht3x)
  it.each<[string, VisibilityRule, boolean]>([
    ['absent', undefined, false],
    ['true', true, true],
    ['predicate', (config) => (config as { a: { b: number } }).a.b === 1, true],
    ['any of none', { any: [] }, false],
    ['all of none', { all: [] }, true],
    ['any with one true', { any: [false, true] }, true],
    ['type in', { deviceTypeIn: [DeviceType.Sht3x] }, true],
    ['type not in', { deviceTypeNotIn: [DeviceType.Sht3x] }, false],
    ['region in', { regionIn: [5] }, true],
    ['region not in', { regionNotIn: [5] }, false],
    ['feature missing', { featureMissing: 'anything' }, true],
    ['feature has', { featureHas: 'anything' }, false],
    ['path equals without conversion', { pathEquals: { path: 'a.b', value: '1' } }, false],
    ['path not equals', { pathNotEquals: { path: 'a.b', value: 2 } }, true],
    ['unknown record', { other: 1 } as never, false],
  ])('%s', (_name, rule, hidden) => {
    expect(evaluateVisibilityRule(rule, context)).toBe(hidden)
  })

  it('takes an absent or zero type as idle and no region without a number', () => {
    expect(createVisibilityContext({ info: { region: '5' } }, 0)).toMatchObject({ deviceType: DeviceType.Idle, region: undefined, features: [] })
  })
})

describe('the schemas drive the writes of a save', () => {
  const schemas = [CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema] as never
  it.each([
    ['lorawan.sf', 9, Command.Sf, 0],
    ['info.region', 8, Command.Region, 0],
    ['uart.cfg[1].baud', 4, Command.Baud, 1],
    ['script[2].period', 30, Command.ItermPeriod, 2],
    ['lorawan.multicast.id', 3, Command.MulticastCfg, 0],
  ])('a change of %s writes its instruction', (path, value, instr, index) => {
    const device = { info: { dev_type: DeviceType.Dtu, region: 5 }, lorawan: { sf: 12, multicast: { id: 0 } }, uart: { cfg: [{ baud: 11 }, { baud: 11 }] }, script: [{}, {}, { period: 60 }] }
    const edited = JSON.parse(JSON.stringify(device))
    const steps = path.replace(/\[(\d+)\]/g, '.$1').split('.')
    let node = edited
    for (const step of steps.slice(0, -1)) node = node[step]
    node[steps[steps.length - 1]] = value
    expect(collectChanges(device, edited, schemas).map((c) => [c.instr, c.index])).toEqual([[instr, index]])
  })
})
