// The editable device parameters: for each, where the form shows it, how it is entered, where its
// value lives in the parameter tree, which instruction writes it and when it is hidden. The
// configuration pages render it, the device manager finds the writes of a save along it, and the
// configuration transfer takes the paths of a device type from it.
import { Command } from '../protocol/commands'
import { getByPath } from '../shell/utils/dataPath'
import {
  buildScriptSlotFields,
  isUartPortAbsent,
  sensorGroupLabel,
  uartDebugLabel,
  uartPortLabel,
} from './configFieldRules'
import type { ConfigFieldOption, ConfigFieldSpec, ConfigSchema, ConfigSchemaNode } from './configFieldTypes'
import { DeviceType } from './deviceTypes'
import { DTU_DEVICE_TYPES, DTU_RTU_DEVICE_TYPES, RTU_DEVICE_TYPES } from './families'
import { channelFrequencyText, rx2ChannelOptions, sfOptionsForRegion } from './lorawanOptions'
import { supportsMulticastTxSchedule } from './protocolVersion'
import { LorawanRegion, LorawanRegionMeta } from './regions'

/** An entry whose help text is its label key with "_desc" appended. */
function described(label: string, spec: ConfigFieldSpec): ConfigFieldSpec {
  return { label, description: `${label}_desc`, ...spec }
}

const regionOf = (config: unknown) => getByPath(config, 'info.region')
const sfChoices = (config: unknown) => sfOptionsForRegion(regionOf(config)) as ConfigFieldOption[]
const rx2Choices = (config: unknown) => rx2ChannelOptions(regionOf(config)) as ConfigFieldOption[]
const isOff = (value: unknown) => value === false || value === 0 || value === undefined || value === null

// ---- sensor group -------------------------------------------------------------------------

const PERIODIC_SENSOR_TYPES = [
  DeviceType.Sht3x, DeviceType.Soil, DeviceType.Pm2510, DeviceType.Ds18b20, DeviceType.Bh1750, DeviceType.Kyi2c,
  DeviceType.Ch2o, DeviceType.Distance, DeviceType.AirIntegrated, DeviceType.Pt100, DeviceType.ResidualChlorine,
]
const HEARTBEAT_CYCLE_TYPES = [DeviceType.InfraredRect, DeviceType.InfraredCircle, DeviceType.DoorMagnet, DeviceType.SoundLightAlarm]

function periodEntry(label: string, icon: string, min: number, max: number, key: 'send_period' | 'collect_period'): ConfigFieldSpec {
  return described(label, { type: 'number', unit: 's', icon, min, max, instruction: Command.Period, dataPath: `sensor.${key}` })
}

interface ChannelRow {
  key: string
  label: string
  unit: string
  range: [number, number]
  vtp: [number, number]
}

function channel(key: string, label: string, unit: string, range: [number, number], vtp: [number, number]): ChannelRow {
  return { key, label, unit, range, vtp }
}

const TEMP = 'fields.sensor_names.temp'
const HUMI = 'fields.sensor_names.humi'
const PM25 = 'fields.sensor_names.pm25'
const PRESSURE = 'fields.sensor_names.pressure'

/** Channel sub-groups of each sensor type, in the order of its channel keys. */
export const SENSOR_CHANNEL_ROWS: Readonly<Partial<Record<DeviceType, readonly ChannelRow[]>>> = {
  [DeviceType.Sht3x]: [channel('temp', TEMP, '°C', [-30, 125], [0, 50]), channel('humi', HUMI, '%', [0, 100], [0, 50])],
  [DeviceType.Soil]: [
    channel('temp', 'fields.sensor_names.soil_temp', '°C', [-30, 125], [0, 30]),
    channel('humi', 'fields.sensor_names.soil_humi', '%', [0, 100], [0, 30]),
  ],
  [DeviceType.Pm2510]: [
    channel('pm25', PM25, 'μg/m³', [0, 999], [0, 100]),
    channel('pm10', 'PM10', 'μg/m³', [0, 1500], [0, 100]),
    channel('temp', TEMP, '°C', [-30, 125], [0, 50]),
    channel('humi', HUMI, '%', [0, 100], [0, 50]),
  ],
  [DeviceType.Ds18b20]: [channel('temp', TEMP, '°C', [-30, 125], [0, 50])],
  [DeviceType.Bh1750]: [channel('light', 'fields.sensor_names.light', 'lux', [0, 200000], [0, 10000])],
  [DeviceType.Kyi2c]: [channel('pressure', PRESSURE, 'Pa', [0, 1000000], [0, 1000000])],
  [DeviceType.Ch2o]: [channel('ch2o', 'fields.sensor_names.ch2o', 'mg/m³', [0, 5], [0, 1])],
  [DeviceType.Distance]: [channel('distance', 'fields.sensor_names.distance', 'mm', [200, 4000], [0, 500])],
  [DeviceType.AirIntegrated]: [
    channel('temp', TEMP, '°C', [-40, 125], [0, 30]),
    channel('humi', HUMI, '%', [0, 100], [0, 30]),
    channel('tvoc', 'TVOC', 'ppm', [0, 50], [0, 50]),
    channel('pressure', PRESSURE, 'hPa', [260, 1260], [0, 1000]),
    channel('co2', 'fields.sensor_names.co2', 'ppm', [0, 5000], [0, 500]),
    channel('pm25', PM25, 'μg/m³', [0, 996], [0, 100]),
    channel('hcho', 'HCHO', 'ppm', [0, 5], [0, 5]),
  ],
  [DeviceType.Pt100]: [channel('temp', TEMP, '°C', [-200, 450], [0, 100])],
  [DeviceType.ResidualChlorine]: [
    channel('temp', TEMP, '°C', [-40, 120], [0, 100]),
    channel('ph', 'fields.sensor_names.ph', 'pH', [0, 14], [0, 14]),
    channel('hclo', 'fields.sensor_names.hclo', 'mg/L', [0, 5], [0, 5]),
    channel('residual_chlorine', 'fields.sensor_names.residual_chlorine', 'mg/L', [0, 5], [0, 5]),
  ],
}

function channelGroup(row: ChannelRow, withHeader: boolean): ConfigSchemaNode {
  const path = `sensor.${row.key}`
  const limit = (name: string, label: string, range?: [number, number]): ConfigFieldSpec => ({
    type: 'number',
    label,
    dataPath: `${path}.${name}`,
    ...(range ? { min: range[0], max: range[1] } : {}),
  })
  const group = {
    label: row.label,
    unit: row.unit,
    instruction: Command.SensorData,
    dataPath: path,
    up: limit('up', 'fields.sensor_params.up', row.range),
    down: limit('down', 'fields.sensor_params.down', row.range),
    vtp: limit('vtp', 'fields.sensor_params.vtp', row.vtp),
    k: limit('k', 'fields.sensor_params.k'),
    b: limit('b', 'fields.sensor_params.b'),
  } as unknown as ConfigSchemaNode
  if (withHeader) group._group = { label: row.label, collapsible: true, defaultCollapsed: true }
  return group
}

function sensorTypeNode(type: DeviceType): ConfigSchemaNode {
  const node: ConfigSchemaNode = {}
  if (PERIODIC_SENSOR_TYPES.includes(type)) {
    node.send_period = periodEntry('fields.sensor.send_period', 'send', 10, 86400, 'send_period')
    node.collect_period = periodEntry('fields.sensor.collect_period', 'sensors', 5, 86400, 'collect_period')
  } else if (HEARTBEAT_CYCLE_TYPES.includes(type)) {
    node.send_period = periodEntry('fields.sensor.heartbeat_cycle', 'send', 10, 86400, 'send_period')
  } else if (type === DeviceType.WaterLeak) {
    node.send_period = periodEntry('fields.sensor.water_leak_check_period', 'send', 10, 86400, 'send_period')
    node.collect_period = periodEntry('fields.sensor.water_leak_alarm_check_period', 'sensors', 10, 3600, 'collect_period')
  }
  for (const row of SENSOR_CHANNEL_ROWS[type] ?? []) node[row.key] = channelGroup(row, type === DeviceType.Sht3x)
  return node
}

const SOS_MODE_OPTIONS: ConfigFieldOption[] = [0, 1, 2, 3].map((value) => ({
  value,
  label: `device.event.mode${value + 1}`,
  description: `device.event.mode${value + 1}_desc`,
}))

function sosNode(): ConfigSchemaNode {
  const entry = (spec: ConfigFieldSpec): ConfigFieldSpec => ({ instruction: Command.EventOrder, ...spec })
  return {
    mode: entry(described('device.event.mode', { type: 'select', dataPath: 'event.mode', options: SOS_MODE_OPTIONS })),
    pkg_period: entry({ type: 'number', unit: 's', min: 5, max: 60, dataPath: 'event.pkg_period', label: 'device.event.pkg_period' }),
    cycle_period: entry({ type: 'number', unit: 's', min: 10, max: 86400, dataPath: 'event.cycle_period', label: 'device.event.cycle_period' }),
    sostimeout: entry(
      described('device.event.sostimeout', {
        type: 'number',
        unit: 's',
        min: 10,
        max: 86400,
        dataPath: 'event.sostimeout',
        hidden: { pathNotEquals: { path: 'event.mode', value: 2 } },
      }),
    ),
  }
}

function rtuNode(): ConfigSchemaNode {
  return {
    panel: {
      type: 'custom',
      label: 'desktop.modules.rtuEventConfig.title',
      customViewPath: 'components/rtu/DesktopRtuEventConfigPanel',
      deviceTypes: RTU_DEVICE_TYPES,
    },
  }
}

function sensorGroup(): ConfigSchemaNode {
  const group: ConfigSchemaNode = {
    _group: { label: (_config, deviceType) => sensorGroupLabel(deviceType), icon: 'info', collapsible: true, tabGroup: 'app' },
  }
  for (const type of [...PERIODIC_SENSOR_TYPES, ...HEARTBEAT_CYCLE_TYPES, DeviceType.WaterLeak]) group[String(type)] = sensorTypeNode(type)
  group[String(DeviceType.Sos)] = sosNode()
  for (const type of DTU_DEVICE_TYPES) group[String(type)] = buildScriptSlotFields()
  for (const type of RTU_DEVICE_TYPES) group[String(type)] = rtuNode()
  return group
}

// ---- LoRaWAN groups -----------------------------------------------------------------------

const isOtaa = (config: unknown) => Boolean(getByPath(config, 'lorawan.activate'))

function lorawanKeyGroup(): ConfigSchemaNode {
  return {
    _group: { label: 'group.lorawan_key', icon: 'vpn_key', collapsible: true, tabGroup: 'overview' },
    class_mode: {
      type: 'toggle',
      icon: 'category',
      label: 'fields.lorawan.class_mode',
      instruction: Command.Class,
      dataPath: 'lorawan.class_mode',
      options: [
        { value: 0, label: 'A', description: 'options.class_a_desc' },
        { value: 1, label: 'C', description: 'options.class_c_desc' },
      ],
    },
    activate: {
      type: 'toggle',
      icon: 'rocket_launch',
      label: 'fields.lorawan.activate',
      instruction: Command.JoinNet,
      dataPath: 'lorawan.activate',
      options: [
        { value: false, label: 'ABP', description: 'options.activate_abp' },
        { value: true, label: 'OTAA', description: 'options.activate_otaa' },
      ],
    },
    dev_eui: described('fields.lorawan.dev_eui', { type: 'hex', size: 8, icon: 'pin', instruction: Command.DevEui, dataPath: 'lorawan.dev_eui' }),
    dev_addr: described('fields.lorawan.dev_addr', {
      type: 'hex',
      size: 4,
      icon: '123',
      instruction: Command.DevAddress,
      dataPath: 'lorawan.dev_addr',
      readonly: isOtaa,
    }),
    app_key: described('fields.lorawan.app_key', {
      type: 'hex',
      size: 16,
      icon: 'vpn_key',
      instruction: Command.AppKey,
      dataPath: 'lorawan.app_key',
      hidden: { pathEquals: { path: 'lorawan.activate', value: false } },
    }),
    app_s_key: described('fields.lorawan.app_s_key', {
      type: 'hex',
      size: 16,
      icon: 'security',
      instruction: Command.AppsKey,
      dataPath: 'lorawan.app_s_key',
      hidden: { pathEquals: { path: 'lorawan.activate', value: true } },
    }),
    nw_s_key: described('fields.lorawan.nw_s_key', {
      type: 'hex',
      size: 16,
      icon: 'enhanced_encryption',
      instruction: Command.NwsKey,
      dataPath: 'lorawan.nw_s_key',
      hidden: { pathEquals: { path: 'lorawan.activate', value: true } },
    }),
    app_eui: described('fields.lorawan.app_eui', { type: 'hex', size: 8, icon: 'apps', instruction: Command.AppEui, dataPath: 'lorawan.app_eui' }),
  }
}

const TX_POWER_OPTIONS: ConfigFieldOption[] = Array.from({ length: 12 }, (_, i) => ({ value: i * 2, label: `${i * 2} dBm` }))

function lorawanBaseGroup(): ConfigSchemaNode {
  return {
    _group: { label: 'group.lorawan_base', icon: 'settings_remote', collapsible: true, tabGroup: 'overview' },
    channel: {
      _group: { label: 'group.lorawan_rf_params', collapsible: true },
      start: described('fields.lorawan.channel.start', {
        type: 'number',
        min: 0,
        max: 96,
        icon: 'tune',
        instruction: Command.Channel,
        dataPath: 'lorawan.channel.start',
        prefix: (config) => channelFrequencyText(config as never, getByPath(config, 'lorawan.channel.start')),
      }),
      end: described('fields.lorawan.channel.end', {
        type: 'number',
        min: 0,
        max: 96,
        icon: 'tune',
        instruction: Command.Channel,
        dataPath: 'lorawan.channel.end',
        prefix: (config) => channelFrequencyText(config as never, getByPath(config, 'lorawan.channel.end')),
      }),
      sf: described('fields.lorawan.sf', { type: 'select', icon: 'trending_up', instruction: Command.Sf, dataPath: 'lorawan.sf', options: sfChoices }),
      tx_power: described('fields.lorawan.tx_power', {
        type: 'select',
        icon: 'flash_on',
        instruction: Command.SendPower,
        dataPath: 'lorawan.tx_power',
        options: TX_POWER_OPTIONS,
      }),
      ack: described('fields.lorawan.ack', {
        type: 'switch',
        icon: 'check_circle',
        instruction: Command.Ack,
        dataPath: 'lorawan.ack',
        hidden: { deviceTypeIn: [DeviceType.Sos, ...RTU_DEVICE_TYPES] },
      }),
    },
  }
}

function lorawanMulticastGroup(): ConfigSchemaNode {
  const whileOff = (config: unknown) => isOff(getByPath(config, 'lorawan.multicast.enable'))
  const cfg = (label: string, spec: ConfigFieldSpec) => described(label, { instruction: Command.MulticastCfg, hidden: whileOff, ...spec })
  return {
    _group: { label: 'config.transfer_group_lorawan_multicast', icon: 'group', collapsible: true, tabGroup: 'overview' },
    multicast_enable: described('fields.extend.multicast.enable', {
      type: 'switch',
      icon: 'group',
      instruction: Command.MulticastEnable,
      dataPath: 'lorawan.multicast.enable',
    }),
    multicast_id: cfg('fields.extend.multicast.id', { type: 'number', min: 0, max: 255, icon: 'fingerprint', dataPath: 'lorawan.multicast.id' }),
    multicast_addr: cfg('fields.extend.multicast.addr', { type: 'hex', size: 4, icon: 'location_on', dataPath: 'lorawan.multicast.addr' }),
    multicast_appskey: cfg('fields.extend.multicast.appskey', { type: 'hex', size: 16, icon: 'vpn_key', dataPath: 'lorawan.multicast.appskey' }),
    multicast_nwskey: cfg('fields.extend.multicast.nwskey', {
      type: 'hex',
      size: 16,
      icon: 'enhanced_encryption',
      dataPath: 'lorawan.multicast.nwskey',
    }),
    multicast_channel: cfg('fields.extend.multicast.channel', {
      type: 'select',
      icon: 'signal_cellular_alt',
      dataPath: 'lorawan.multicast.channel',
      options: rx2Choices,
    }),
    multicast_sf: cfg('fields.extend.multicast.sf', { type: 'select', icon: 'trending_up', dataPath: 'lorawan.multicast.sf', options: sfChoices }),
    multicast_tx_delay_ms: described('fields.extend.multicast.tx_delay_ms', {
      type: 'number',
      min: 0,
      max: 60000,
      unit: 'ms',
      icon: 'timer',
      instruction: Command.MulticastTxSchedule,
      dataPath: 'lorawan.multicast.tx_schedule.delay_ms',
      hidden: (config) => whileOff(config) || !supportsMulticastTxSchedule(config),
    }),
  }
}

const COUNT_OPTIONS: ConfigFieldOption[] = Array.from({ length: 8 }, (_, value) => ({ value, label: String(value) }))
const AS923_VARIANTS = [LorawanRegion.As923, LorawanRegion.As923V1, LorawanRegion.As923V2, LorawanRegion.As923V3]

function lorawanMoreGroup(): ConfigSchemaNode {
  const windowEntry = (key: string, icon: string, max: number) =>
    described(`fields.extend.window.${key}`, {
      type: 'number',
      min: 500,
      max,
      unit: 'ms',
      icon,
      instruction: Command.Window,
      dataPath: `lorawan.window.${key}`,
    })
  const extendSwitch = (key: string, icon: string, instruction: Command, spec: ConfigFieldSpec = {}) =>
    described(`fields.extend.${key}`, { type: 'switch', icon, instruction, dataPath: `extend.${key}`, ...spec })
  return {
    _group: { label: 'group.lorawan_more', icon: 'extension', collapsible: true, defaultCollapsed: true, tabGroup: 'overview', hidden: true },
    join_number: described('fields.extend.join_number', {
      type: 'select',
      icon: 'link',
      instruction: Command.JoinAgainCount,
      dataPath: 'lorawan.join_number',
      options: COUNT_OPTIONS,
    }),
    nb_trials: described('fields.extend.nb_trials', {
      type: 'select',
      icon: 'replay',
      instruction: Command.NbTrials,
      dataPath: 'lorawan.nb_trials',
      options: COUNT_OPTIONS,
      hidden: { deviceTypeIn: [DeviceType.Sos, DeviceType.DoorMagnet] },
    }),
    adr: described('fields.extend.adr', { type: 'switch', icon: 'tune', instruction: Command.Adr, dataPath: 'lorawan.adr' }),
    lora_freq: described('fields.info.region', {
      type: 'select',
      icon: 'public',
      instruction: Command.Region,
      dataPath: 'info.region',
      options: AS923_VARIANTS.map((value) => ({ value, label: `options.region_${value}` })),
      hidden: { regionNotIn: AS923_VARIANTS },
    }),
    rx2: {
      _group: { label: 'fields.extend.rx2.label', collapsible: true, defaultCollapsed: true },
      channel: described('fields.extend.rx2.channel', {
        type: 'select',
        icon: 'view_timeline',
        instruction: Command.Rx2FrequencySf,
        dataPath: 'lorawan.rx2.channel',
        options: rx2Choices,
      }),
      sf: described('fields.extend.rx2.sf', {
        type: 'select',
        icon: 'trending_up',
        instruction: Command.Rx2FrequencySf,
        dataPath: 'lorawan.rx2.sf',
        options: sfChoices,
      }),
    },
    window: {
      _group: { label: 'fields.extend.window.label', collapsible: true, defaultCollapsed: true },
      rx1_delay: windowEntry('rx1_delay', 'schedule', 10000),
      rx1_wait: windowEntry('rx1_wait', 'hourglass_empty', 3000),
      rx2_delay: windowEntry('rx2_delay', 'timer', 10000),
      rx2_wait: windowEntry('rx2_wait', 'hourglass_full', 3000),
    },
    extend: {
      _group: { label: 'group.extend', collapsible: true, defaultCollapsed: true },
      sleep: {
        type: 'switch',
        icon: 'bedtime',
        label: 'fields.extend.sleep',
        instruction: Command.SleepEnable,
        dataPath: 'extend.sleep',
        hidden: { deviceTypeIn: DTU_RTU_DEVICE_TYPES },
      },
      fast: extendSwitch('fast', 'speed', Command.Fast, { hidden: { deviceTypeIn: RTU_DEVICE_TYPES } }),
      hot_load: extendSwitch('hot_load', 'hot_tub', Command.HotLoad),
      simple_fcnt: extendSwitch('simple_fcnt', 'numbers', Command.SimpleFcnt),
      rx_continuous: extendSwitch('rx_continuous', 'all_inclusive', Command.RxContiunous),
      channel_activity: extendSwitch('channel_activity', 'monitor', Command.ChannelActivity),
      fcntup_hold: extendSwitch('fcntup_hold', 'lock', Command.FcntUpHold),
    },
  }
}

// ---- application and extended groups -----------------------------------------------------

function timeoutGroup(): ConfigSchemaNode {
  const entry = (key: string): ConfigFieldSpec => ({
    type: 'number',
    unit: 's',
    min: 0,
    max: 36000,
    icon: 'update',
    instruction: Command.TimeoutOrder,
    dataPath: `timeout.${key}`,
    label: `fields.timeout.${key}`,
    description: 'fields.timeout.activate_backoff_desc',
  })
  return {
    _group: { label: 'group.timeout', icon: 'timer', collapsible: true, defaultCollapsed: true, tabGroup: 'app' },
    activate_backoff_min: entry('activate_backoff_min'),
    activate_backoff_max: entry('activate_backoff_max'),
  }
}

function collectTimeGroup(): ConfigSchemaNode {
  return {
    _group: {
      label: 'group.collect_time',
      icon: 'settings_input_component',
      collapsible: true,
      defaultCollapsed: true,
      tabGroup: 'app',
      hidden: { deviceTypeNotIn: DTU_RTU_DEVICE_TYPES },
    },
    wait_delay: described('fields.uart.wait_delay', {
      type: 'number',
      unit: 'ms',
      icon: 'access_time',
      instruction: Command.CollectionLatency,
      dataPath: 'uart.wait_delay',
    }),
    power_wait_time: described('fields.uart.power_wait_time', {
      type: 'number',
      unit: 'ms',
      icon: 'power',
      instruction: Command.PowerWaitTime,
      dataPath: 'uart.power_wait_time',
      hidden: { deviceTypeIn: [DeviceType.DtuXv8, DeviceType.DtuXv8P] },
    }),
  }
}

const BAUD_OPTIONS: ConfigFieldOption[] = [
  [16, '110'], [17, '300'], [18, '600'], [1, '1200'], [2, '2400'], [3, '4800'], [4, '9600'],
  [5, '14400'], [6, '19200'], [7, '38400'], [8, '43000'], [9, '57600'], [10, '76800'], [11, '115200'],
].map(([value, label]) => ({ value: value as number, label: label as string }))

function uartPortGroup(index: number): ConfigSchemaNode {
  const entry = (key: string, instruction: Command, options: ConfigFieldOption[]) =>
    described(`fields.uart.${key}`, { type: 'select', instruction, dataPath: `uart.cfg[${index}].${key}`, options })
  return {
    _group: {
      label: (_config, deviceType) => uartPortLabel(deviceType, index),
      collapsible: true,
      hidden: (config) => isUartPortAbsent(config, index),
    },
    baud: entry('baud', Command.Baud, BAUD_OPTIONS),
    data: entry('data', Command.DataBit, [{ value: 1, label: '8' }]),
    stop: entry('stop', Command.StopBit, [
      { value: 0, label: '1' },
      { value: 1, label: '2' },
    ]),
    parity: entry('parity', Command.ParityBit, [
      { value: 0, label: 'fields.uart.none' },
      { value: 1, label: 'fields.uart.odd' },
      { value: 2, label: 'fields.uart.even' },
    ]),
  }
}

function uartGroup(): ConfigSchemaNode {
  return {
    _group: {
      label: 'group.uart',
      icon: 'settings_input_component',
      collapsible: true,
      defaultCollapsed: true,
      tabGroup: 'app',
      hidden: { deviceTypeNotIn: DTU_RTU_DEVICE_TYPES },
    },
    uart2: uartPortGroup(1),
    uart1: uartPortGroup(0),
  }
}

function bluetoothGroup(): ConfigSchemaNode {
  const entry = (key: string, spec: ConfigFieldSpec) =>
    described(`fields.bluetooth.${key}`, { icon: 'access_time', instruction: Command.Bluetooth, dataPath: `bluetooth.${key}`, ...spec })
  return {
    _group: {
      label: 'group.bluetooth',
      icon: 'bluetooth',
      collapsible: true,
      defaultCollapsed: true,
      tabGroup: 'app',
      hidden: { deviceTypeNotIn: [DeviceType.DoorMagnet, DeviceType.Sos] },
    },
    name: entry('name', { type: 'text', size: 16, min: 1, max: 16 }),
    broadcast_cycle: entry('broadcast_cycle', {
      type: 'select',
      options: [200, 500, 1000, 1500, 2000, 2500, 3000, 4000, 5000].map((value) => ({ value, label: `${value}ms` })),
    }),
    power: entry('power', {
      type: 'select',
      options: [-17, -14, -11, -9, -6, -4, 0, 1, 3, 5, 8].map((value) => ({ value, label: `${value}dBm` })),
    }),
  }
}

function debugGroup(): ConfigSchemaNode {
  const entry = (state: string, index: number): ConfigFieldSpec => ({
    type: 'switch',
    icon: 'bug_report',
    instruction: Command.Debug,
    dataPath: `info.debug.${state}`,
    label: (_config, deviceType) => uartDebugLabel(deviceType, index),
    options: [
      { value: false, label: 'OFF' },
      { value: true, label: 'ON' },
    ],
  })
  return {
    _group: { label: 'group.debug', icon: 'settings_input_component', collapsible: true, defaultCollapsed: true, tabGroup: 'ext' },
    debug1: entry('state0', 1),
    debug2: entry('state1', 0),
  }
}

export const LORAWAN_MORE_GROUP: ConfigSchemaNode = lorawanMoreGroup()

export const ConfigFieldSchema: ConfigSchema = {
  sensor: sensorGroup(),
  lorawanKey: lorawanKeyGroup(),
  lorawanBase: lorawanBaseGroup(),
  lorawanMulticast: lorawanMulticastGroup(),
  lorawanMore: LORAWAN_MORE_GROUP,
  timeout: timeoutGroup(),
  collect_time: collectTimeGroup(),
  uart: uartGroup(),
  bluetooth: bluetoothGroup(),
  debug: debugGroup(),
}

const REGION_ORDER = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 18, 32, 34, 48]

export const REGION_OPTIONS: ConfigFieldOption[] = REGION_ORDER.filter((code) =>
  Object.values(LorawanRegionMeta).some((row) => row.code === code),
).map((value) => ({ value, label: `options.region_${value}` }))

export const CONFIG_OVERVIEW_FIELDS: ConfigSchemaNode = {
  region: described('fields.info.region', {
    type: 'card',
    icon: 'public',
    instruction: Command.Region,
    dataPath: 'info.region',
    options: REGION_OPTIONS,
  }),
  software: { type: 'card', readonly: true, icon: 'info', label: 'fields.info.version.software', dataPath: 'info.version.software' },
  battery_level: { type: 'card', readonly: true, icon: 'battery_full', unit: '/4', label: 'fields.info.battery_level', dataPath: 'info.battery_level' },
}
