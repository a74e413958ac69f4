import fs from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import cht from '../../lang/cht.json'
import en from '../../lang/en.json'
import zh from '../../lang/zh.json'
import { CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema } from '../../params/configFieldSchema'
import { DeviceType } from '../../params/deviceTypes'
import { SOUND_LIGHT_CHANNELS } from '../../params/soundLightStatus'
import { heartbeatLayout } from './heartbeatLayouts'

const catalogs = { en, zh, cht } as Record<string, unknown>
const KEY = /^(config|msg|bluetooth|desktop|fields|group|common|options|serial|device|sound_light_alarm|ui|channel_scan|ota|action|units)\.[A-Za-z0-9_.]+[A-Za-z0-9_]$/
const TYPES = Object.values(DeviceType).filter((v): v is number => typeof v === 'number')

function lookup(catalog: unknown, key: string): unknown {
  return key.split('.').reduce<unknown>((node, step) => (node as Record<string, unknown> | undefined)?.[step], catalog)
}

/** Every key-like text the schema can show, for every device type. */
function schemaKeys(): Set<string> {
  const keys = new Set<string>()
  const add = (value: unknown) => {
    if (typeof value === 'string' && KEY.test(value)) keys.add(value)
  }
  const resolveAll = (value: unknown) => {
    if (typeof value === 'function') for (const type of TYPES) add(value({ info: { dev_type: type } }, type))
    else add(value)
  }
  const visit = (node: unknown) => {
    if (typeof node !== 'object' || node === null) return
    const record = node as Record<string, unknown>
    resolveAll(record.label)
    resolveAll(record.description)
    const options = record.options
    const lists = typeof options === 'function' ? TYPES.map((type) => options({ info: { dev_type: type } }, type)) : [options]
    for (const list of lists) if (Array.isArray(list)) for (const option of list) (add(option.label), add(option.description))
    for (const child of Object.values(record)) if (typeof child === 'object') visit(child)
  }
  visit(ConfigFieldSchema)
  visit(CONFIG_OVERVIEW_FIELDS)
  return keys
}

function layoutKeys(): Set<string> {
  const keys = new Set<string>()
  for (const type of TYPES) {
    for (const field of heartbeatLayout(type)?.fields ?? []) {
      for (const key of [field.labelKey, field.tooltipKey, ...(field.options ?? []).map((o) => o.label)]) if (key && KEY.test(key)) keys.add(key)
    }
  }
  return keys
}

/** Keys written literally in the pages' code. */
function codeKeys(): Set<string> {
  const keys = new Set<string>()
  const walk = (dir: string) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name)
      if (entry.isDirectory()) walk(file)
      else if (/\.(ts|vue)$/.test(entry.name) && !entry.name.endsWith('.test.ts')) {
        for (const match of fs.readFileSync(file, 'utf8').matchAll(/'([a-z_A-Z]+\.[A-Za-z0-9_.]+[A-Za-z0-9_])'/g)) if (KEY.test(match[1]!)) keys.add(match[1]!)
      }
    }
  }
  walk(path.resolve(__dirname))
  walk(path.resolve(__dirname, '../../link/home'))
  for (const name of SOUND_LIGHT_CHANNELS) keys.add(`sound_light_alarm.channels.${name}`)
  for (const panel of ['serialAssistant', 'serialConfig', 'bluetoothConfig', 'toolbox']) keys.add(`desktop.modules.${panel}.title`)
  for (const part of ['software', 'lorawan', 'hardware', 'protocol']) keys.add(`fields.info.version.${part}`)
  return keys
}

describe('texts of the configuration pages and the home dashboard', () => {
  const keys = [...new Set([...schemaKeys(), ...layoutKeys(), ...codeKeys()])].filter((key) => !key.startsWith('fields.sensor_names.') || key.split('.').length === 3)

  it.each(Object.keys(catalogs))('catalog %s holds every key', (language) => {
    expect(keys.filter((key) => typeof lookup(catalogs[language], key) !== 'string')).toEqual([])
  })
})
