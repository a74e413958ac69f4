import { describe, expect, it } from 'vitest'
import { getByPath } from '../shell/utils/dataPath'
import { applyImportedConfig, availableImportGroups, buildConfigImportPatch } from './configImport'
import { defaultGroupSelection, CONFIG_TRANSFER_GROUPS, type ConfigTransferGroupId } from './configTransferGroups'
import { DeviceType } from './deviceTypes'
import { getImportableConfigPaths } from './importablePaths'
import { schemaFixture as schema } from './importSchemaFixture'

const DEFAULT_GROUPS = CONFIG_TRANSFER_GROUPS.filter(({ id }) => defaultGroupSelection()[id]).map(({ id }) => id)

function dtuFile(): Record<string, unknown> {
  return {
    info: { dev_type: DeviceType.Dtu, region: 1 },
    lorawan: {
      dev_eui: '0011223344556677',
      app_key: '00112233445566778899aabbccddeeff',
      tx_power: 16,
      adr: true,
      rx2: { freq: 505300000 },
      join_number: 3,
      multicast: { addr: '01020304' },
    },
    uart: { cfg: [{ baud: 9600 }, { baud: 115200 }] },
    script: [{ hex: 'AA', period: 60 }, { hex: '010300000001840A', period: 30 }, { hex: '', period: 15 }],
    sensor: { send_period: 60, temp: { up: 40 } },
  }
}

describe('getImportableConfigPaths', () => {
  it.each([
    ['a DTU with both ports', DeviceType.Dtu, ['uart.cfg[0].baud', 'uart.cfg[1].baud', 'script[16].hex', 'uart.cfg[1].parity'], ['script[0].hex', 'bluetooth.name', 'sensor.send_period']],
    ['a DTU with RS485 only', DeviceType.DtuXv8, ['uart.cfg[0].baud', 'script[8].hex'], ['uart.cfg[1].baud', 'uart.cfg[1].stop', 'script[9].hex']],
    ['an RTU with two outputs', DeviceType.RtuKm41, ['heartbeat_interval', 'relays[1]', 'analogs[2]', 'inputs[1]', 'script[4].port', 'script_events[4]'], ['relays[2]', 'analogs[1]', 'script[5].port', 'script[0].hex']],
    ['a temperature sensor', DeviceType.Sht3x, ['sensor.send_period', 'sensor.temp', 'sensor.temp.up', 'bluetooth.name'], ['uart.cfg[0].stop', 'heartbeat_interval']],
  ])('gives %s its own paths', (_, type, present, absent) => {
    const paths = getImportableConfigPaths(undefined, type, schema)
    for (const path of present) expect(paths).toContain(path)
    for (const path of absent) expect(paths).not.toContain(path)
    expect(paths).not.toContain('info.version')
    expect(paths).not.toContain('lorawan.join_number')
    expect(new Set(paths).size).toBe(paths.length)
  })

  it('takes the type from the current tree when none is given', () => {
    expect(getImportableConfigPaths({ info: { dev_type: DeviceType.Sht3x } }, undefined, schema)).toContain('sensor.temp.up')
  })
})

describe('import from a DTU into a DTU', () => {
  it('leaves addresses, keys and multicast out with the default groups and takes the rest', () => {
    const { patch, skipped } = buildConfigImportPatch(dtuFile(), DEFAULT_GROUPS, { info: { dev_type: DeviceType.Dtu } }, DeviceType.Dtu, schema)
    expect(skipped).toEqual([])
    expect(patch).toEqual({
      info: { region: 1 },
      lorawan: { tx_power: 16, adr: true, rx2: { freq: 505300000 } },
      uart: { cfg: [{ baud: 9600 }, { baud: 115200 }] },
      script: [{ period: 60 }, { hex: '010300000001840A', period: 30 }, { hex: '', period: 15 }],
    })
  })

  it('takes keys and multicast when their groups are chosen', () => {
    const groups: ConfigTransferGroupId[] = ['lorawanKeys', 'lorawanMulticast']
    const { patch } = buildConfigImportPatch(dtuFile(), groups, {}, DeviceType.Dtu, schema)
    expect(patch.lorawan).toEqual({ dev_eui: '0011223344556677', app_key: '00112233445566778899aabbccddeeff', multicast: { addr: '01020304' } })
  })

  it('never applies the second port to a DTU with RS485 only', () => {
    const current = { info: { dev_type: DeviceType.DtuXv8 }, uart: { cfg: [{ baud: 115200 }, { baud: 4800 }] } }
    const { patch } = buildConfigImportPatch(dtuFile(), ['uart'], current, DeviceType.DtuXv8, schema)
    const edited = applyImportedConfig(current, patch, DeviceType.DtuXv8, schema)
    expect(getByPath(edited, 'uart.cfg')).toEqual([{ baud: 9600 }, { baud: 4800 }])
  })
})

describe('group availability', () => {
  it('makes the sensor group of a sensor file unavailable on a DTU', () => {
    const sensorFile = { info: { dev_type: DeviceType.Sht3x, region: 1 }, sensor: { send_period: 60, temp: { up: 40 } } }
    const groups = availableImportGroups(sensorFile, {}, DeviceType.Dtu, schema)
    expect(groups).toContain('basic')
    expect(groups).not.toContain('sensor')
    expect(availableImportGroups(sensorFile, {}, DeviceType.Sht3x, schema)).toContain('sensor')
  })

  it('counts a group holding only empty records and lists as unavailable', () => {
    const file = { info: {}, uart: { cfg: [{}, {}] }, script: [], lorawan: { rx2: {} } }
    expect(availableImportGroups(file, {}, DeviceType.Dtu, schema)).toEqual([])
  })
})

describe('value checks', () => {
  const dtu = { info: { dev_type: DeviceType.Dtu } }
  const sht = { info: { dev_type: DeviceType.Sht3x } }
  const rtu = { info: { dev_type: DeviceType.RtuKm44 } }

  it.each([
    ['a number within range', dtu, 'lorawan.tx_power', 22, true],
    ['a number above range', dtu, 'lorawan.tx_power', 23, false],
    ['a number as text', dtu, 'lorawan.tx_power', '16', false],
    ['a non-finite number', sht, 'sensor.temp.up', 1e400, false],
    ['an enabled option', dtu, 'info.region', 1, true],
    ['a disabled option', dtu, 'info.region', 7, false],
    ['an option not offered', dtu, 'uart.cfg[0].baud', 1234, false],
    ['a switch boolean', dtu, 'lorawan.adr', false, true],
    ['a switch as number', dtu, 'lorawan.adr', 1, false],
    ['hex of its size', dtu, 'lorawan.app_key', 'ffeeddccbbaa99887766554433221100', true],
    ['hex one byte short', dtu, 'lorawan.app_key', 'ffeeddccbbaa998877665544332211', false],
    ['hex with a non-hex digit', dtu, 'lorawan.dev_eui', '001122334455667g', false],
    ['a script payload within 40 bytes', dtu, 'script[1].hex', 'AA'.repeat(40), true],
    ['a script payload of 41 bytes', dtu, 'script[1].hex', 'AA'.repeat(41), false],
    ['a script payload with an odd digit', dtu, 'script[1].hex', 'AAA', false],
    ['text within its bytes', sht, 'bluetooth.name', '温度传感器', true],
    ['text beyond its bytes', sht, 'bluetooth.name', '温度传感器温度', false],
    ['text below its minimum', sht, 'bluetooth.name', '', false],
    ['a group value that is not a record', sht, 'sensor.temp', 5, false],
    ['an RTU heartbeat interval', rtu, 'heartbeat_interval', 60, true],
    ['a negative RTU heartbeat interval', rtu, 'heartbeat_interval', -1, false],
    ['an RTU input that is not a record', rtu, 'inputs[0]', 'on', false],
    ['a period of an RTU script beyond a day', rtu, 'script[1].period', 86401, false],
  ])('%s', (_, current, path, value, passes) => {
    const tree = {}
    const groups = CONFIG_TRANSFER_GROUPS.map(({ id }) => id)
    const file = JSON.parse(JSON.stringify(setValue(tree, path, value)))
    const { patch, skipped } = buildConfigImportPatch(file, groups, current, undefined, schema)
    if (passes) {
      expect(getByPath(patch, path)).toEqual(value)
      expect(skipped).toEqual([])
    } else {
      expect(getByPath(patch, path)).toBeUndefined()
      expect(skipped.map((entry) => entry.path)).toEqual([path])
    }
  })

  it('brings RTU records into the form the device stores and clamps analog limits', () => {
    const file = { analogs: [{ enabled: true, upper_limit: 99999, lower_limit: -5, delta_threshold: 10, hysteresis: 5, monitor_mode: 1, junk: 1 }] }
    const { patch, skipped } = buildConfigImportPatch(file, ['event'], rtu, undefined, schema)
    expect(skipped).toEqual([])
    expect(patch.analogs).toEqual([{ enabled: true, upper_limit: 20000, lower_limit: 4000, delta_threshold: 10, hysteresis: 5, monitor_mode: 1 }])
  })

  it('lists every skipped value with its path and keeps the good ones', () => {
    const file = dtuFile()
    ;(file.lorawan as Record<string, unknown>).tx_power = 99
    ;(file.info as Record<string, unknown>).region = 'EU868'
    const { patch, skipped } = buildConfigImportPatch(file, DEFAULT_GROUPS, dtu, DeviceType.Dtu, schema)
    expect(skipped).toEqual([
      { path: 'info.region', value: 'EU868' },
      { path: 'lorawan.tx_power', value: 99 },
    ])
    expect(patch.lorawan).toEqual({ adr: true, rx2: { freq: 505300000 } })
  })
})

describe('applyImportedConfig', () => {
  it('keeps what the patch does not name and never lets a patch reach a prototype', () => {
    const current = { info: { dev_type: DeviceType.Dtu, region: 0, debug: true }, lorawan: { tx_power: 10, adr: false } }
    const patch = JSON.parse('{"__proto__": {"polluted": 1}, "lorawan": {"tx_power": 14, "constructor": {"prototype": {"polluted": 1}}}}')
    const edited = applyImportedConfig(current, patch, DeviceType.Dtu, schema)
    expect(edited).toEqual({ info: { dev_type: DeviceType.Dtu, region: 0, debug: true }, lorawan: { tx_power: 14, adr: false } })
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
  })
})

function setValue(tree: Record<string, unknown>, path: string, value: unknown): Record<string, unknown> {
  const steps = path.split('.')
  let node: Record<string, unknown> = tree
  steps.forEach((step, position) => {
    const match = /^(\w+)(?:\[(\d+)\])?$/.exec(step) as RegExpExecArray
    const [, name, index] = match as unknown as [string, string, string | undefined]
    const last = position === steps.length - 1
    if (index === undefined) {
      if (last) node[name] = value
      else node = (node[name] ??= {}) as Record<string, unknown>
      return
    }
    const list = (node[name] ??= []) as unknown[]
    if (last) list[Number(index)] = value
    else node = (list[Number(index)] ??= {}) as Record<string, unknown>
  })
  return tree
}
