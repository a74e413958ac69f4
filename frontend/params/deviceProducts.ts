// Products of each device type, their pictures, and the type a Bluetooth advertising name
// stands for ("V-<code>-..."). The product codes are this tool's own catalogue.
import { DeviceType, deviceTypeNumber } from './deviceTypes'

export interface DeviceProduct {
  code: string
  name?: string
}

export const DEVICE_PRODUCT_CODES: Readonly<Partial<Record<DeviceType, readonly DeviceProduct[]>>> = {
  [DeviceType.Sht3x]: [{ code: 'TH10', name: '温湿度传感器' }],
  [DeviceType.Soil]: [{ code: 'SM20', name: '土壤温湿度传感器' }],
  [DeviceType.Pm2510]: [{ code: 'PM30', name: '颗粒物传感器' }],
  [DeviceType.Ds18b20]: [{ code: 'TP11', name: '温度传感器' }],
  [DeviceType.Bh1750]: [{ code: 'LX12', name: '光照传感器' }],
  [DeviceType.Kyi2c]: [{ code: 'PR13', name: '压力传感器' }],
  [DeviceType.InfraredRect]: [{ code: 'IR40', name: '红外探测器' }],
  [DeviceType.InfraredCircle]: [{ code: 'IR40', name: '红外探测器' }],
  [DeviceType.DoorMagnet]: [{ code: 'DS41', name: '门磁' }],
  [DeviceType.Smoke]: [{ code: 'SK42', name: '烟雾探测器' }],
  [DeviceType.SwitchPanel]: [{ code: 'SP50', name: '开关面板' }],
  [DeviceType.WaterLeak]: [{ code: 'WL43', name: '漏水探测器' }],
  [DeviceType.Ch2o]: [{ code: 'CH14', name: '甲醛传感器' }],
  [DeviceType.Distance]: [{ code: 'DR15', name: '测距传感器' }],
  [DeviceType.AirIntegrated]: [{ code: 'AQ16', name: '空气质量传感器' }],
  [DeviceType.SoundLightAlarm]: [{ code: 'AL51', name: '声光报警器' }],
  [DeviceType.Dtu]: [{ code: 'DT60' }],
  [DeviceType.DtuPa]: [{ code: 'DT60-PA' }],
  [DeviceType.DtuLow]: [{ code: 'DT61' }],
  [DeviceType.RtuKm41]: [{ code: 'KM41' }],
  [DeviceType.RtuKm42]: [{ code: 'KM42' }],
  [DeviceType.RtuKm43]: [{ code: 'KM43' }],
  [DeviceType.RtuKm44]: [{ code: 'KM44' }],
  [DeviceType.DtuXv8]: [{ code: 'XV8' }],
  [DeviceType.DtuXv8P]: [{ code: 'XV8P' }],
  [DeviceType.RtuKm41Pa]: [{ code: 'KM41-PA' }],
  [DeviceType.RtuKm44Pa]: [{ code: 'KM44-PA' }],
  [DeviceType.Pt100]: [{ code: 'PT17', name: 'PT100温度传感器' }],
  [DeviceType.ResidualChlorine]: [{ code: 'CL18', name: '余氯传感器' }],
  [DeviceType.Fan]: [{ code: 'FN52', name: '风扇' }],
  [DeviceType.Sos]: [{ code: 'SOS44', name: '紧急报警器' }],
}

function productsOf(type: unknown): readonly DeviceProduct[] {
  const code = Number(type)
  if (!Number.isFinite(code)) return []
  return DEVICE_PRODUCT_CODES[code as DeviceType] ?? []
}

export function deviceProductCodesText(type: unknown): string {
  return productsOf(type)
    .map((product) => product.code)
    .filter((code) => code !== '')
    .join('/')
}

export function deviceProductLabel(type: unknown): string {
  return productsOf(type)
    .map((product) => (product.name ? `${product.code} ${product.name}` : product.code))
    .filter((text) => text.trim() !== '')
    .join(' / ')
}

export const GENERIC_DEVICE_IMAGE = '/device/device.webp'
const imagePaths = new Map<string, string>()

export function deviceImagePath(type: unknown): string {
  const text = String(type ?? '').trim()
  if (text === '' || text === '0') return GENERIC_DEVICE_IMAGE
  let path = imagePaths.get(text)
  if (path === undefined) {
    path = `/device/${text}.webp`
    imagePaths.set(text, path)
  }
  return path
}

/** The type of the product whose code the name carries after "V-"; the longest code wins. */
export function deviceTypeFromBleName(name: string | null | undefined): number | null {
  const upper = (name ?? '').trim().toUpperCase()
  if (upper === '') return null
  let found: { type: number; length: number } | null = null
  const types = Object.keys(DEVICE_PRODUCT_CODES)
    .map(Number)
    .sort((a, b) => a - b)
  for (const type of types) {
    for (const product of productsOf(type)) {
      const code = product.code.toUpperCase()
      if (!upper.startsWith(`V-${code}-`)) continue
      if (found === null || code.length > found.length) found = { type: deviceTypeNumber(type), length: code.length }
    }
  }
  return found?.type ?? null
}
