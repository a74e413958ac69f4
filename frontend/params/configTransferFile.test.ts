import { describe, expect, it } from 'vitest'
import {
  buildConfigExportFile,
  configExportFileName,
  configExportText,
  fileNameOfPath,
  parseConfigImportFile,
  sanitizeConfigForTransfer,
} from './configTransferFile'
import { ProtocolParam } from './protocolParam'

function deviceTree(): Record<string, unknown> {
  return {
    info: { dev_type: 16, battery_level: 90, version: '6.1', region: 1, debug: false },
    lorawan: { app_key: '00112233445566778899aabbccddeeff', tx_power: 16 },
    link_test: { rssi: -80 },
    any_buffer: [1, 2],
    dtu_heartbeat: { period: 60 },
    sensor: { send_period: 60, temp: { up: 50, value: 21.5 }, list: [{ value: 1, trigger: true, k: 2 }], trigger: 1 },
  }
}

describe('sanitizeConfigForTransfer', () => {
  it('drops what the device owns and every live reading under sensor, and keeps the keys', () => {
    expect(sanitizeConfigForTransfer(deviceTree())).toEqual({
      info: { region: 1, debug: false },
      lorawan: { app_key: '00112233445566778899aabbccddeeff', tx_power: 16 },
      sensor: { send_period: 60, temp: { up: 50 }, list: [{ k: 2 }] },
    })
  })

  it('leaves its input untouched', () => {
    const tree = deviceTree()
    sanitizeConfigForTransfer(tree)
    expect(tree).toEqual(deviceTree())
  })

  it.each([
    ['no tree', undefined, (copy: Record<string, unknown>) => expect(copy.lorawan).toEqual(JSON.parse(JSON.stringify(new ProtocolParam().lorawan)))],
    ['info that is not a record', { info: 'x' }, (copy: Record<string, unknown>) => expect(copy.info).toEqual({})],
  ])('copes with %s', (_, tree, check) => {
    check(sanitizeConfigForTransfer(tree))
  })
})

describe('the export file', () => {
  const when = new Date(2025, 2, 1, 14, 5, 9, 123)

  it('holds schema, time, device type and the sanitised tree in that order', () => {
    const file = buildConfigExportFile(deviceTree(), 16, when)
    expect(Object.keys(file)).toEqual(['schema', 'exported_at', 'device_type', 'config'])
    expect(file.schema).toBe('zelvoft-config.v1')
    expect(file.exported_at).toMatch(/^2025-03-01T14:05:09\.123[+-]\d\d:\d\d$/)
    expect(file.config.link_test).toBeUndefined()
    expect(configExportText(file)).toContain('\n  "schema": "zelvoft-config.v1"')
  })

  it.each([undefined, '16', Number.NaN])('leaves the device type out when it is %s', (type) => {
    expect(Object.keys(buildConfigExportFile({}, type, when))).toEqual(['schema', 'exported_at', 'config'])
  })

  it('proposes a name with the local time that every file system accepts', () => {
    expect(configExportFileName(when)).toBe('zelvoft-config-2025-03-01-14-05-09.json')
  })

  it.each([
    ['/home/tech/a.json', 'a.json'],
    ['C:\\Users\\tech\\b.json', 'b.json'],
    ['c.json', 'c.json'],
  ])('names the file %s as %s', (path, name) => {
    expect(fileNameOfPath(path)).toBe(name)
  })
})

describe('parseConfigImportFile', () => {
  it('reads an export back to its sanitised tree', () => {
    const text = configExportText(buildConfigExportFile(deviceTree(), 16))
    expect(parseConfigImportFile(text)).toEqual(sanitizeConfigForTransfer(deviceTree()))
  })

  it('accepts a bare tree without a schema member and sanitises it', () => {
    expect(parseConfigImportFile(JSON.stringify(deviceTree()))).toEqual(sanitizeConfigForTransfer(deviceTree()))
  })

  it.each([
    ['a list', '[1, 2]', 'invalid config payload'],
    ['a number', '42', 'invalid config payload'],
    ['null', 'null', 'invalid config payload'],
    ['text that is not JSON', '{"info": ', 'not JSON'],
    ['another program\'s schema', '{"schema": "other-tool.v3", "config": {"info": {}}}', 'unsupported config schema'],
    ['a schema of another version', '{"schema": "zelvoft-config.v2", "config": {}}', 'unsupported config schema'],
  ])('refuses %s', (_, text, message) => {
    expect(() => parseConfigImportFile(text)).toThrow(message)
  })

  it('drops members named like prototype links at any depth', () => {
    const text = '{"config": {"__proto__": {"polluted": 1}, "lorawan": {"constructor": {"prototype": {"polluted": 1}}, "adr": true}}}'
    const tree = parseConfigImportFile(text)
    expect(tree).toEqual({ info: {}, lorawan: { adr: true } })
    expect(Object.getPrototypeOf(tree)).toBe(Object.prototype)
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
  })
})
