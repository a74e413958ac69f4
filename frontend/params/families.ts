// Device families: which types are DTUs (serial data over LoRaWAN) and which are RTUs (analog
// and digital I/O with relays). `Idle` and `At` belong to none.
import { DeviceType, deviceTypeNumber } from './deviceTypes'

export const DTU_DEVICE_TYPES: readonly DeviceType[] = [
  DeviceType.Dtu,
  DeviceType.DtuPa,
  DeviceType.DtuLow,
  DeviceType.DtuXv8,
  DeviceType.DtuXv8P,
]

export const RTU_DEVICE_TYPES: readonly DeviceType[] = [
  DeviceType.RtuKm41,
  DeviceType.RtuKm42,
  DeviceType.RtuKm43,
  DeviceType.RtuKm44,
  DeviceType.RtuKm41Pa,
  DeviceType.RtuKm44Pa,
]

export const DTU_RTU_DEVICE_TYPES: readonly DeviceType[] = [...DTU_DEVICE_TYPES, ...RTU_DEVICE_TYPES]

/** The types that get the live sensor panel (the sound-and-light alarm gets its alarm panel). */
export const SENSOR_PANEL_DEVICE_TYPES: readonly DeviceType[] = [
  DeviceType.Sht3x,
  DeviceType.Soil,
  DeviceType.Pm2510,
  DeviceType.Ds18b20,
  DeviceType.Bh1750,
  DeviceType.Kyi2c,
  DeviceType.InfraredRect,
  DeviceType.InfraredCircle,
  DeviceType.DoorMagnet,
  DeviceType.Smoke,
  DeviceType.SwitchPanel,
  DeviceType.WaterLeak,
  DeviceType.Ch2o,
  DeviceType.Distance,
  DeviceType.AirIntegrated,
  DeviceType.SoundLightAlarm,
  DeviceType.Pt100,
  DeviceType.ResidualChlorine,
  DeviceType.Fan,
  DeviceType.Sos,
]

export function isDtuType(type: unknown): boolean {
  return DTU_DEVICE_TYPES.includes(deviceTypeNumber(type))
}

export function isRtuType(type: unknown): boolean {
  return RTU_DEVICE_TYPES.includes(deviceTypeNumber(type))
}

export function isDtuOrRtuType(type: unknown): boolean {
  return DTU_RTU_DEVICE_TYPES.includes(deviceTypeNumber(type))
}

/** Only such types carry the sleep switch. */
export function isNotDtuOrRtuType(type: unknown): boolean {
  return !isDtuOrRtuType(type)
}
