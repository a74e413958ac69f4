import { describe, expect, it } from 'vitest'
import { DeviceType } from '../../params/deviceTypes'
import { deviceProductCodesText } from '../../params/deviceProducts'
import { deviceCode, deviceNameText } from './deviceCard'

const t = (key: string) => key
const none = () => false

describe('device card identity', () => {
  it.each(['\0\0\0\0\0\0\0\0', '00000000', ''])('model %j falls back to the product codes', (deviceModel) => {
    const code = deviceCode({ hasSnapshot: true, deviceType: DeviceType.RtuKm41, deviceModel, t, te: none })
    expect(code?.code).toBe(deviceProductCodesText(DeviceType.RtuKm41) || undefined)
  })

  it('shows the reported model as it is', () => {
    expect(deviceCode({ hasSnapshot: true, deviceType: DeviceType.Sht3x, deviceModel: ' ZV-TH1\0', t, te: none })).toEqual({ code: 'ZV-TH1', tooltip: '' })
  })

  it('without a snapshot shows the title and no code', () => {
    expect(deviceNameText({ hasSnapshot: false, deviceType: 1, title: 'Serial Config', t, te: none })).toBe('Serial Config')
    expect(deviceCode({ hasSnapshot: false, deviceType: 1, deviceModel: 'X', t, te: none })).toBeNull()
    expect(deviceNameText({ hasSnapshot: true, deviceType: 99, title: '', t, te: none })).toBe('ui.titles.config_unknown')
  })
})
