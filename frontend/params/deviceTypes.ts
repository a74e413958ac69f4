// The catalogue of device kinds: the one-byte code a device reports for itself, with its category,
// the instruction its heartbeat reads, and its display name. Codes missing here (15, 27 to 47,
// 55 and above) are devices this tool does not know.

export enum DeviceType {
  Idle = 0,
  Sht3x = 1,
  Soil = 2,
  Pm2510 = 3,
  Ds18b20 = 4,
  Bh1750 = 5,
  Kyi2c = 6,
  InfraredRect = 7,
  InfraredCircle = 8,
  DoorMagnet = 9,
  Smoke = 10,
  SwitchPanel = 11,
  WaterLeak = 12,
  Ch2o = 13,
  Distance = 14,
  AirIntegrated = 53,
  SoundLightAlarm = 54,
  Dtu = 16,
  DtuPa = 17,
  DtuLow = 18,
  RtuKm41 = 19,
  RtuKm42 = 20,
  RtuKm43 = 21,
  RtuKm44 = 22,
  DtuXv8 = 23,
  DtuXv8P = 24,
  RtuKm41Pa = 25,
  RtuKm44Pa = 26,
  Pt100 = 48,
  ResidualChlorine = 49,
  At = 50,
  Fan = 51,
  Sos = 52,
}

export type DeviceTypeName = keyof typeof DeviceType

export interface DeviceTypeMetaRow {
  category: string
  /** Name of the `Command` member that the type's heartbeat reads. */
  heartbeat_cmd: string
  name: string
  label: string
  code: number
}

function row(category: string, heartbeat_cmd: string, name: string, label: string, code: DeviceType): DeviceTypeMetaRow {
  return { category, heartbeat_cmd, name, label, code }
}

export const DeviceTypeMeta: Readonly<Record<DeviceTypeName, DeviceTypeMetaRow>> = {
  Idle: row('status', 'DevType', '未知设备', 'idle', DeviceType.Idle),
  Sht3x: row('sensor', 'SensorData', '温湿度', 'sht3x', DeviceType.Sht3x),
  Soil: row('sensor', 'SensorData', '土壤', 'soil', DeviceType.Soil),
  Pm2510: row('sensor', 'SensorData', 'PM2510', 'pm2510', DeviceType.Pm2510),
  Ds18b20: row('sensor', 'SensorData', 'DS18B20', 'ds18b20', DeviceType.Ds18b20),
  Bh1750: row('sensor', 'SensorData', 'BH1750', 'bh1750', DeviceType.Bh1750),
  Kyi2c: row('sensor', 'SensorData', 'KYI2C', 'kyi2c', DeviceType.Kyi2c),
  InfraredRect: row('event', 'SensorData', '方形红外', 'infrared_rect', DeviceType.InfraredRect),
  InfraredCircle: row('event', 'SensorData', '圆形红外', 'infrared_circle', DeviceType.InfraredCircle),
  DoorMagnet: row('event', 'SensorData', '门磁', 'door_magnet', DeviceType.DoorMagnet),
  Smoke: row('event', 'DevType', '烟雾', 'smoke', DeviceType.Smoke),
  SwitchPanel: row('control', 'DevType', '开关面板', 'switch_panel', DeviceType.SwitchPanel),
  WaterLeak: row('event', 'SensorData', '漏水', 'water_leak', DeviceType.WaterLeak),
  Ch2o: row('sensor', 'SensorData', '甲醛', 'ch2o', DeviceType.Ch2o),
  Distance: row('sensor', 'SensorData', '测距', 'distance', DeviceType.Distance),
  AirIntegrated: row('sensor', 'SensorData', '空气综合', 'air_integrated', DeviceType.AirIntegrated),
  SoundLightAlarm: row('control', 'DataPush', '声光报警器', 'sound_light_alarm', DeviceType.SoundLightAlarm),
  Dtu: row('standard', 'ItermHeart', 'DTU', 'dtu', DeviceType.Dtu),
  DtuPa: row('high_power', 'ItermHeart', 'DTU PA', 'dtu_pa', DeviceType.DtuPa),
  DtuLow: row('low_power', 'ItermHeart', 'DTU Low', 'dtu_low', DeviceType.DtuLow),
  RtuKm41: row('standard', 'DevType', 'RTU KM41', 'rtu_km41', DeviceType.RtuKm41),
  RtuKm42: row('enhanced', 'DevType', 'RTU KM42', 'rtu_km42', DeviceType.RtuKm42),
  RtuKm43: row('enhanced', 'DevType', 'RTU KM43', 'rtu_km43', DeviceType.RtuKm43),
  RtuKm44: row('enhanced', 'DevType', 'RTU KM44', 'rtu_km44', DeviceType.RtuKm44),
  DtuXv8: row('standard', 'ItermHeart', 'DTU', 'dtu_xv8', DeviceType.DtuXv8),
  DtuXv8P: row('standard', 'ItermHeart', 'DTU-XV8P', 'dtu_xv8_p', DeviceType.DtuXv8P),
  RtuKm41Pa: row('high_power', 'DevType', 'RTU KM41 PA', 'rtu_km41_pa', DeviceType.RtuKm41Pa),
  RtuKm44Pa: row('high_power', 'DevType', 'RTU KM44 PA', 'rtu_km44_pa', DeviceType.RtuKm44Pa),
  Pt100: row('sensor', 'SensorData', 'PT100', 'pt100', DeviceType.Pt100),
  ResidualChlorine: row('sensor', 'SensorData', '余氯', 'residual_chlorine', DeviceType.ResidualChlorine),
  At: row('AT', 'DevType', 'AT', 'at', DeviceType.At),
  Fan: row('event', 'DevType', '风扇', 'fan', DeviceType.Fan),
  Sos: row('event', 'DevType', 'SOS', 'sos', DeviceType.Sos),
}

/**
 * A device type given as a number or a numeric text, as a number; an absent value counts as
 * `Idle`, and so does anything that is not a finite number.
 */
export function deviceTypeNumber(type: unknown): number {
  if (type === null || type === undefined) return DeviceType.Idle
  const value = Number(type)
  return Number.isFinite(value) ? value : DeviceType.Idle
}

/** The member name of a type code, or undefined for a code without a row. */
export function deviceTypeName(type: unknown): DeviceTypeName | undefined {
  const name = DeviceType[deviceTypeNumber(type)]
  return typeof name === 'string' ? (name as DeviceTypeName) : undefined
}

export function deviceTypeMeta(type: unknown): DeviceTypeMetaRow | undefined {
  const name = deviceTypeName(type)
  return name === undefined ? undefined : DeviceTypeMeta[name]
}

/**
 * The name a page shows for a device type, in the current language: the catalog's
 * `device.device_type.<member>` text, else the table's own name (mostly Chinese); undefined for
 * a code without a row. `translate` answers the key itself for a key that has no text.
 */
export function deviceTypeDisplayName(type: unknown, translate: (key: string) => string): string | undefined {
  const name = deviceTypeName(type)
  if (name === undefined) return undefined
  const key = `device.device_type.${name}`
  const text = translate(key)
  return text && text !== key ? text : DeviceTypeMeta[name].name
}
