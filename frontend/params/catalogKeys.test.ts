import { describe, expect, it } from 'vitest'
import cht from '../lang/cht.json'
import en from '../lang/en.json'
import zh from '../lang/zh.json'
import { SAVE_ERROR_KEYS } from '../protocol/commands'
import { DeviceType, DeviceTypeMeta } from './deviceTypes'
import { RTU_DEVICE_TYPES } from './families'
import { LorawanRegionMeta } from './regions'

const catalogs = { en, zh, cht } as Record<string, unknown>

function lookup(catalog: unknown, key: string): unknown {
  return key.split('.').reduce<unknown>((node, step) => (node as Record<string, unknown> | undefined)?.[step], catalog)
}

describe('catalog texts of the device catalogue', () => {
  const keys = [
    ...Object.keys(DeviceTypeMeta).map((member) => `device.device_type.${member}`),
    ...RTU_DEVICE_TYPES.map((type) => `device.device_product.${DeviceType[type]}`),
    ...Object.values(LorawanRegionMeta).map((row) => `options.region_${row.code}`),
    ...Object.values(SAVE_ERROR_KEYS),
  ]

  it.each(Object.keys(catalogs))('catalog %s holds every key', (language) => {
    const missing = keys.filter((key) => typeof lookup(catalogs[language], key) !== 'string')
    expect(missing).toEqual([])
  })

  it('labels regions in English with their declared labels', () => {
    for (const row of Object.values(LorawanRegionMeta)) expect(lookup(en, `options.region_${row.code}`)).toBe(row.label)
  })
})
