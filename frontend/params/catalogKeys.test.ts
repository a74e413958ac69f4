import { describe, expect, it } from 'vitest'
import cht from '../lang/cht.json'
import en from '../lang/en.json'
import zh from '../lang/zh.json'
import { Command, SAVE_ERROR_KEYS } from '../protocol/commands'
import { DeviceType, DeviceTypeMeta } from './deviceTypes'
import { RTU_DEVICE_TYPES } from './families'
import { fieldScope } from './fieldScope'
import { LorawanRegionMeta } from './regions'
import { getRtuCapabilities } from './rtuCapabilities'
import { LINKAGE_RULE_COUNT } from './rtuComparableForm'
import {
  ANALOG_FIELD_LABELS,
  HEARTBEAT_INTERVAL_LABEL,
  INPUT_FIELD_LABELS,
  LINKAGE_RULE_LABEL,
  relayFieldLabels,
  SCRIPT_EVENT_LABEL,
  SCRIPT_FIELD_LABELS,
} from './rtuFieldLabels'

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

describe('catalog texts of the RTU records a failed save names', () => {
  const recordsOf = (type: DeviceType) => {
    const capabilities = getRtuCapabilities(type)
    const record = (instr: Command, index: number, labels: readonly string[]) => ({ scope: fieldScope(instr, index, type), labels })
    return [
      ...capabilities.outputSlots.flatMap((slot) => [
        record(Command.RtuRelayGeneral, slot, Object.values(relayFieldLabels(capabilities))),
        record(Command.RtuRelayLinkage, slot * LINKAGE_RULE_COUNT + LINKAGE_RULE_COUNT - 1, [LINKAGE_RULE_LABEL]),
      ]),
      ...capabilities.analogSlots.map((slot) => record(Command.RtuAnalog, slot, Object.values(ANALOG_FIELD_LABELS))),
      ...capabilities.inputSlots.map((slot) => record(Command.RtuInput, slot, Object.values(INPUT_FIELD_LABELS))),
      record(Command.ItermRemoteInoutput, 1, [SCRIPT_EVENT_LABEL, ...Object.values(SCRIPT_FIELD_LABELS)]),
      record(Command.RtuBase, 0, [HEARTBEAT_INTERVAL_LABEL]),
    ]
  }
  const fill = (text: string, values: Record<string, unknown> = {}) => text.replace(/\{(\w+)\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole))

  it.each(Object.keys(catalogs))('catalog %s names every record of every model with each placeholder filled', (language) => {
    const unnamed = RTU_DEVICE_TYPES.flatMap(recordsOf).flatMap(({ scope, labels }) =>
      [...(scope ? [scope.key] : []), ...labels].filter((key) => {
        const text = lookup(catalogs[language], key)
        return typeof text !== 'string' || fill(text, scope?.values).includes('{')
      }),
    )
    expect(unnamed).toEqual([])
  })
})
