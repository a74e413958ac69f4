// The channels of each sensor type, in the order the device reports them. Channel n of a type
// lives both as entry n of `sensor.data` and as the sensor record's member named by its key.
import { DeviceType, deviceTypeNumber } from './deviceTypes'

export const SENSOR_CHANNEL_KEYS: Readonly<Partial<Record<DeviceType, readonly string[]>>> = {
  [DeviceType.Sht3x]: ['temp', 'humi'],
  [DeviceType.Soil]: ['temp', 'humi'],
  [DeviceType.Pm2510]: ['pm25', 'pm10', 'temp', 'humi'],
  [DeviceType.Ds18b20]: ['temp'],
  [DeviceType.Bh1750]: ['light'],
  [DeviceType.Kyi2c]: ['pressure'],
  [DeviceType.InfraredRect]: ['trigger'],
  [DeviceType.InfraredCircle]: ['trigger'],
  [DeviceType.DoorMagnet]: ['door_status'],
  [DeviceType.WaterLeak]: ['trigger'],
  [DeviceType.Ch2o]: ['ch2o'],
  [DeviceType.Distance]: ['distance'],
  [DeviceType.AirIntegrated]: ['temp', 'humi', 'tvoc', 'pressure', 'co2', 'pm25', 'hcho'],
  [DeviceType.Pt100]: ['temp'],
  [DeviceType.ResidualChlorine]: ['temp', 'ph', 'hclo', 'residual_chlorine'],
}

export function sensorChannelKeys(type: unknown): readonly string[] {
  return SENSOR_CHANNEL_KEYS[deviceTypeNumber(type) as DeviceType] ?? []
}

export function sensorChannelCount(type: unknown): number {
  return sensorChannelKeys(type).length
}

export function sensorChannelKey(type: unknown, n: number): string | null {
  return sensorChannelKeys(type)[n] ?? null
}

export function sensorChannelIndex(type: unknown, key: string | null | undefined): number {
  if (!key) return -1
  return sensorChannelKeys(type).indexOf(key)
}
