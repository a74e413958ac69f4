// @vitest-environment node
// The back end declares the records, enums and tables it shares with the front end, and writes
// them out (zelvoft-export-declarations, into build/declarations on every build). This test
// holds the front end's own declarations against those texts, so the two sides cannot drift
// apart: member names and order, enum numbers, label tables and class defaults are compared;
// the texts' layout is the back end's own test. Reads ZELVOFT_DECLARATIONS_DIR when it is set
// (and then fails when the folder is missing), else build/declarations when a build made it.
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import ts from 'typescript'
import { describe, expect, it } from 'vitest'
import {
  RtuAnalogChangeFlag,
  RtuDiscreteChangeFlag,
  RtuDiscreteMonitorMode,
  RtuEventSourceIndex,
  RtuRelayAction,
  RtuRelayRestoreMode,
} from '../components/rtu/rtuEnums'
import { AnsiColor, AnsiColorMeta } from '../link/assistant/ansiColors'
import { createSerialCfg, createSerialSend } from '../link/sendPanel/serialSendRecords'
import {
  BluetoothConnectConfig,
  ConnectionStatus,
  DataSource,
  SerialConfig,
  TextSegment,
  TransportConfig,
  TransportData,
} from '../link/transportRecords'
import { DeviceType, DeviceTypeMeta } from '../params/deviceTypes'
import { BaseInfo, DebugParam, Version } from '../params/infoRecords'
import {
  Bluetooth,
  DtuHeartbeat,
  EventConfig,
  Script,
  ScriptEventTrigger,
  UartCfg,
  UartConfig,
} from '../params/interfaceRecords'
import { LinkTest, LorawanLinkTest, ScriptLinkTest, ScriptLinkTestItem } from '../params/linkTestRecords'
import {
  Channel,
  Extend,
  Lorawan,
  Multiast,
  MulticastTxSchedule,
  Rx2,
  TimeoutConfig,
  Window,
} from '../params/lorawanRecords'
import { ProtocolParam } from '../params/protocolParam'
import { LorawanRegion, LorawanRegionMeta } from '../params/regions'
import { ScriptPort, ScriptPortMeta } from '../params/scriptPort'
import { Sensor, SensorData } from '../params/sensorRecords'
import { Command, CommandMeta } from './commands'
import { CommandData, DeviceState } from './records'

const ROOT = fileURLToPath(new URL('../..', import.meta.url))
const FOLDER = process.env.ZELVOFT_DECLARATIONS_DIR ?? join(ROOT, 'build', 'declarations')
const available = process.env.ZELVOFT_DECLARATIONS_DIR !== undefined || existsSync(FOLDER)

interface Declaration {
  kind: 'class' | 'interface' | 'enum' | 'const' | 'type'
  fields: { name: string; type: string; fallback?: string }[]
  members: [string, number][]
  /** Label-table rows by member: the row's keys and values in order, code last. */
  rows: Map<string, [string, string | number][]>
  /** The quoted members of a type alias. */
  union: string[]
}

function matchLine(pattern: RegExp, line: string): RegExpExecArray {
  const match = pattern.exec(line)
  if (!match) throw new Error(`unreadable declaration line: ${JSON.stringify(line)}`)
  return match
}

function parseDeclaration(text: string): Declaration {
  const kind = /^export (class|interface|enum|const|type) /.exec(text)?.[1] as Declaration['kind']
  const declaration: Declaration = { kind, fields: [], members: [], rows: new Map(), union: [] }
  const body = text.split('\n')
  if (kind === 'class') {
    for (const line of body.slice(1, body.indexOf(''))) {
      const [, name, type, fallback] = matchLine(/^ {2}(\w+): (.+) = (.+);$/, line)
      declaration.fields.push({ name, type, fallback })
    }
  } else if (kind === 'interface') {
    for (const line of body.slice(1, -1)) {
      const [, name, type] = matchLine(/^ {2}(\w+): (.+);$/, line)
      declaration.fields.push({ name, type })
    }
  } else if (kind === 'enum') {
    for (const line of body) {
      const member = /^ {2}(\w+) = (-?\d+),$/.exec(line)
      if (member) declaration.members.push([member[1], Number(member[2])])
      const row = /^ {2}\[\w+\.(\w+)\]: \{ (.*)code: (\d+) \},$/.exec(line)
      if (row) {
        const values: [string, string | number][] = [...row[2].matchAll(/(\w+): "((?:[^"\\]|\\.)*)", /g)].map(
          (m) => [m[1], m[2]],
        )
        declaration.rows.set(row[1], [...values, ['code', Number(row[3])]])
      }
    }
  } else if (kind === 'type') {
    declaration.union = [...text.matchAll(/"([^"]*)"/g)].map((m) => m[1])
  }
  return declaration
}

function loadDeclarations(): Map<string, Declaration> {
  const declarations = new Map<string, Declaration>()
  if (!available) return declarations
  for (const file of readdirSync(FOLDER).filter((name) => name.endsWith('.ts'))) {
    declarations.set(file.slice(0, -3), parseDeclaration(readFileSync(join(FOLDER, file), 'utf8').trimEnd()))
  }
  return declarations
}

const declared = loadDeclarations()

/** The named enum's members without the number-to-name entries a numeric enum also holds. */
function enumMembers(enumObject: object): [string, number][] {
  return Object.entries(enumObject).filter(([key]) => Number.isNaN(Number(key))) as [string, number][]
}

/** What a declared default text stands for, as the front end's record holds it. */
function expectDefault(actual: unknown, fallback: string, where: string): void {
  const enumMember = /^(\w+)\.(\w+)$/.exec(fallback)
  const nested = /^new (\w+)\(\)$/.exec(fallback)
  if (/^-?\d+(\.\d+)?$/.test(fallback)) expect(actual, where).toBe(Number(fallback))
  else if (fallback === 'false') expect(actual, where).toBe(false)
  else if (fallback === '""') expect(actual, where).toBe('')
  else if (fallback === '[]') expect(actual, where).toEqual([])
  else if (fallback === 'null') expect(actual, where).toBeNull()
  else if (nested) {
    expect(Object.keys(actual as object), where).toEqual(declared.get(nested[1])!.fields.map((f) => f.name))
  }
  else if (enumMember) {
    const member = declared.get(enumMember[1])!.members.find(([name]) => name === enumMember[2])
    expect(actual, where).toBe(member?.[1])
  } else throw new Error(`${where}: no reading for the default ${fallback}`)
}

/** Member names of an exported interface or type alias of a front-end source file, in order. */
function sourceDeclaration(path: string, name: string): { members: string[]; union: string[] } {
  const source = ts.createSourceFile(path, readFileSync(join(ROOT, 'frontend', path), 'utf8'), ts.ScriptTarget.Latest)
  for (const statement of source.statements) {
    if (ts.isInterfaceDeclaration(statement) && statement.name.text === name) {
      return { members: statement.members.map((member) => (member.name as ts.Identifier).text), union: [] }
    }
    if (ts.isTypeAliasDeclaration(statement) && statement.name.text === name && ts.isUnionTypeNode(statement.type)) {
      const union = statement.type.types.flatMap((type) =>
        ts.isLiteralTypeNode(type) && ts.isStringLiteral(type.literal) ? [type.literal.text] : [],
      )
      return { members: [], union }
    }
  }
  throw new Error(`${path} declares no ${name}`)
}

// Records the front end builds with their declared members and defaults, by declared name.
const RECORDS: Record<string, () => object> = {
  CommandData: () => new CommandData(),
  DeviceState: () => new DeviceState(),
  ProtocolParam: () => new ProtocolParam(),
  BaseInfo: () => new BaseInfo(),
  Version: () => new Version(),
  DebugParam: () => new DebugParam(),
  Lorawan: () => new Lorawan(),
  Channel: () => new Channel(),
  Rx2: () => new Rx2(),
  Window: () => new Window(),
  Multiast: () => new Multiast(),
  MulticastTxSchedule: () => new MulticastTxSchedule(),
  UartConfig: () => new UartConfig(),
  UartCfg: () => new UartCfg(),
  Script: () => new Script(),
  Sensor: () => new Sensor(),
  SensorData: () => new SensorData(),
  Bluetooth: () => new Bluetooth(),
  DtuHeartbeat: () => new DtuHeartbeat(),
  TimeoutConfig: () => new TimeoutConfig(),
  Extend: () => new Extend(),
  EventConfig: () => new EventConfig(),
  LinkTest: () => new LinkTest(),
  LorawanLinkTest: () => new LorawanLinkTest(),
  ScriptLinkTest: () => new ScriptLinkTest(),
  ScriptLinkTestItem: () => new ScriptLinkTestItem(),
  TransportConfig: () => new TransportConfig(),
  TransportData: () => new TransportData(),
  ConnectionStatus: () => new ConnectionStatus(),
  SerialConfig: () => new SerialConfig(),
  BluetoothConnectConfig: () => new BluetoothConnectConfig(),
  TextSegment: () => new TextSegment(),
  SerialCfg: () => createSerialCfg(),
  SerialSend: () => createSerialSend(),
}

const ENUMS: Record<string, object> = {
  Command,
  DeviceType,
  LorawanRegion,
  ScriptPort,
  AnsiColor,
  DataSource,
  RtuRelayAction,
  RtuRelayRestoreMode,
  RtuDiscreteMonitorMode,
  RtuDiscreteChangeFlag,
  RtuAnalogChangeFlag,
  RtuEventSourceIndex,
}

// Label tables the front end carries, by enum.
const TABLES: Record<string, Readonly<Record<string, object>>> = {
  Command: CommandMeta,
  DeviceType: DeviceTypeMeta,
  LorawanRegion: LorawanRegionMeta,
  ScriptPort: ScriptPortMeta,
  AnsiColor: AnsiColorMeta,
}

// Records the front end declares as types only (or builds as plain records): their member names
// in order. `extended`: the front end's record adds members of its own after the declared ones.
const SHAPES: Record<string, { file: string; name?: string; extended?: boolean }> = {
  // The engine's queue entries carry further members of its own.
  PendingCommand: { file: 'protocol/commandQueue.ts', extended: true },
  RtuLinkageRule: { file: 'params/rtuRecords.ts' },
  RtuRelayConfig: { file: 'params/rtuRecords.ts' },
  RtuAnalogConfig: { file: 'params/rtuRecords.ts' },
  RtuInputConfig: { file: 'params/rtuRecords.ts' },
  OtaV1PackageParseResult: { file: 'firmware/otaImage.ts' },
  // The upload plan's parameters add the image's target.
  OtaParam: { file: 'firmware/otaPlan.ts', extended: true },
}

const TASK_PROGRAM_TYPES = [
  ...['Program', 'Chain', 'Trigger', 'Op', 'Blob', 'VarDef', 'ValueRef'],
  ...['TriggerSourceKind', 'OpKind', 'KeyKind', 'ExecMode', 'LogLevel', 'SetVarOp', 'CompareOp', 'DelayMode'],
  ...['MatchMode', 'ValueType', 'DataFormat', 'PayloadMode', 'RelayAction', 'TriggerEdge', 'TriggerKind'],
  ...['ValueRefKind', 'ScriptResultMode'],
].map((name) => `RtuIr${name}`)

// Declarations without a counterpart of the same shape in the front end, each with its rule.
const NOT_COMPARED: Record<string, string> = {
  ErrorInfo: 'the engine keeps reply errors as {command, code, label}; the front end has no ErrorInfo',
  LISTEN_TRANSPORT_STATUS: 'the front end writes the event names as literals and keeps no copy of the constants',
  LISTEN_TRANSPORT_NAME: 'the front end writes the event names as literals and keeps no copy of the constants',
  AnsiState: "the segmenter's running style lives in the back end only",
  SerialAction: 'declared vocabulary only; the serial store keeps the connection state',
  SerialPortState: 'declared vocabulary only; the serial store keeps the connection state',
  OtaState: 'the upload session holds the upload state; there is no front-end record',
  OtaProgress: "the session snapshot replaces it (stage, currentBlock, totalBlocks, busy, message)",
  RtuAnalogMonitorMode: 'the front end keeps the analog monitor bits with the numbers of RtuAnalogChangeFlag',
  RtuInputEvent: 'event values appear only as the flag bits of the uplink packet',
  RtuOutputEvent: 'event values appear only as the flag bits of the uplink packet',
  RtuAnalogEvent: 'event values appear only as the flag bits of the uplink packet',
  RtuNodeType: 'task flows are declared on the back end only',
  ...Object.fromEntries(TASK_PROGRAM_TYPES.map((name) => [name, 'task programs are declared on the back end only'])),
}

// Compared by their own rule below.
const SPECIAL = ['ScriptEventTrigger', 'RtuEventConfig', 'OtaStatus']

describe.skipIf(!available)('shared declarations', () => {
  it('compares every exported declaration or names the rule that leaves it out', () => {
    const accounted = [
      ...Object.keys(RECORDS),
      ...Object.keys(ENUMS),
      ...Object.keys(SHAPES),
      ...Object.keys(NOT_COMPARED),
      ...SPECIAL,
    ]
    expect(new Set(accounted).size).toBe(accounted.length)
    expect([...declared.keys()].sort()).toEqual([...accounted].sort())
  })

  it.each(Object.entries(RECORDS))('%s has the declared members in order with their defaults', (name, build) => {
    const declaration = declared.get(name)!
    expect(declaration.kind).toBe('class')
    const record = build() as Record<string, unknown>
    expect(Object.keys(record)).toEqual(declaration.fields.map((field) => field.name))
    for (const field of declaration.fields) expectDefault(record[field.name], field.fallback!, `${name}.${field.name}`)
  })

  it.each(Object.entries(ENUMS))('%s has the declared members and numbers in order', (name, enumObject) => {
    expect(enumMembers(enumObject)).toEqual(declared.get(name)!.members)
  })

  it.each(Object.entries(TABLES))('%sMeta has the declared row of every member', (name, table) => {
    const rows = declared.get(name)!.rows
    expect(Object.keys(table)).toEqual([...rows.keys()])
    for (const [member, row] of rows) expect(Object.entries(table[member]), `${name}.${member}`).toEqual(row)
  })

  it.each(Object.entries(SHAPES))('%s has the declared members in order', (name, { file, extended }) => {
    const declaredNames = declared.get(name)!.fields.map((field) => field.name)
    const members = sourceDeclaration(file, name).members
    expect(extended ? members.slice(0, declaredNames.length) : members).toEqual(declaredNames)
  })

  it('builds a ScriptEventTrigger with the members of the declared interface', () => {
    // Declared as an interface without defaults; the front end's class supplies its own.
    expect(Object.keys(new ScriptEventTrigger())).toEqual(declared.get('ScriptEventTrigger')!.fields.map((f) => f.name))
  })

  it('holds the members of RtuEventConfig flat in ProtocolParam', () => {
    // The parameter tree carries relays, analogs, inputs and heartbeat_interval itself.
    const param = new ProtocolParam()
    for (const field of declared.get('RtuEventConfig')!.fields) expect(param).toHaveProperty(field.name)
  })

  it('names every OtaStatus stage in the snapshot, written in lower case with underscores', () => {
    // The snapshot adds finished_without_status.
    const stages = sourceDeclaration('firmware/otaSession.ts', 'OtaStage').union
    const snake = declared.get('OtaStatus')!.union.map((stage) => stage.replace(/(?<!^)([A-Z])/g, '_$1').toLowerCase())
    expect(stages.filter((stage) => stage !== 'finished_without_status')).toEqual(snake)
  })
})
