// The identity the configuration layout shows for a device: product name, code, version and the
// battery icon, from the catalogue and what the device reported.
import { deviceProductCodesText, deviceProductLabel } from '../../params/deviceProducts'
import { deviceTypeName } from '../../params/deviceTypes'

type Translate = (key: string) => string
type HasKey = (key: string) => boolean

export function deviceNameText(input: { hasSnapshot: boolean; deviceType: unknown; title: string; t: Translate; te: HasKey }): string {
  if (!input.hasSnapshot) return input.title
  const member = deviceTypeName(input.deviceType)
  if (member && input.te(`device.device_product.${member}`)) return input.t(`device.device_product.${member}`)
  if (member && input.te(`device.device_type.${member}`)) return input.t(`device.device_type.${member}`)
  return input.t('ui.titles.config_unknown')
}

export interface DeviceCode {
  code: string
  tooltip: string
}

/** The model the device reported, unless it is blank or only zeros; else the catalogue's codes. */
export function deviceCode(input: { hasSnapshot: boolean; deviceType: unknown; deviceModel?: string | null; t: Translate; te: HasKey }): DeviceCode | null {
  if (!input.hasSnapshot) return null
  const model = (input.deviceModel ?? '').replace(/\0/g, '').trim()
  if (model && !/^0+$/.test(model)) return { code: model, tooltip: '' }
  let code = deviceProductCodesText(input.deviceType)
  if (!code) {
    const member = deviceTypeName(input.deviceType)
    const key = `device.device_code.${member}`
    code = member && input.te(key) ? input.t(key) : ''
  }
  if (!code) return null
  const label = deviceProductLabel(input.deviceType)
  return { code, tooltip: label && label !== code ? label : '' }
}

export function batteryIcon(level: number): string {
  if (level <= 0) return 'battery_0_bar'
  if (level === 1) return 'battery_2_bar'
  if (level === 2) return 'battery_4_bar'
  if (level === 3) return 'battery_6_bar'
  return 'battery_full'
}
