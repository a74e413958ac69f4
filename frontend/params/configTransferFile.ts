// The configuration file a technician exports from one device and imports into another: its
// layout, the values that never travel (they belong to the device, not to its configuration) and
// the reading of a file, which accepts a bare parameter tree as well as a full export.
import { formatFileTimestamp, formatIsoTimestamp } from '../shell/utils/timeText'
import { isPlainRecord, withoutUnsafeMembers } from './configTree'
import { deepCopyRecord } from './partialRecord'
import { ProtocolParam } from './protocolParam'

export const CONFIG_EXPORT_SCHEMA = 'zelvoft-config.v1'
export const CONFIG_FILE_FILTERS = [{ name: 'JSON', extensions: ['json'] }]

export interface ConfigExportFile {
  schema: typeof CONFIG_EXPORT_SCHEMA
  exported_at: string
  device_type?: number
  config: Record<string, unknown>
}

export class ConfigImportError extends Error {}

const DEVICE_OWNED_INFO = ['dev_type', 'battery_level', 'version'] as const
const DEVICE_OWNED_MEMBERS = ['link_test', 'any_buffer', 'dtu_heartbeat'] as const
/** Live readings, which the sensor records carry next to their settings. */
const LIVE_SENSOR_MEMBERS = new Set(['value', 'trigger'])

function dropLiveReadings(value: unknown): void {
  if (Array.isArray(value)) {
    value.forEach(dropLiveReadings)
    return
  }
  if (!isPlainRecord(value)) return
  for (const name of Object.keys(value)) {
    if (LIVE_SENSOR_MEMBERS.has(name)) delete value[name]
    else dropLiveReadings(value[name])
  }
}

/** A deep copy of the tree without what the device owns: its type, battery, versions and live data. */
export function sanitizeConfigForTransfer(tree: unknown): Record<string, unknown> {
  const copy = (isPlainRecord(tree) ? withoutUnsafeMembers(deepCopyRecord(tree)) : deepCopyRecord(new ProtocolParam())) as Record<
    string,
    unknown
  >
  if (!isPlainRecord(copy.info)) copy.info = {}
  const info = copy.info as Record<string, unknown>
  for (const name of DEVICE_OWNED_INFO) delete info[name]
  for (const name of DEVICE_OWNED_MEMBERS) delete copy[name]
  dropLiveReadings(copy.sensor)
  return copy
}

export function buildConfigExportFile(tree: unknown, deviceType: unknown, now: Date = new Date()): ConfigExportFile {
  const hasType = typeof deviceType === 'number' && Number.isFinite(deviceType)
  return {
    schema: CONFIG_EXPORT_SCHEMA,
    exported_at: formatIsoTimestamp(now),
    ...(hasType ? { device_type: deviceType } : {}),
    config: sanitizeConfigForTransfer(tree),
  }
}

export function configExportText(file: ConfigExportFile): string {
  return JSON.stringify(file, null, 2)
}

export function configExportFileName(now: Date = new Date()): string {
  return `zelvoft-config-${formatFileTimestamp(now)}.json`
}

/**
 * The sanitised tree of a file's text. The payload is the file's `config` record, or the whole
 * value when that is a bare tree. A file that names a schema other than ours was written by some
 * other program and is refused rather than guessed at.
 */
export function parseConfigImportFile(text: string): Record<string, unknown> {
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    throw new ConfigImportError('invalid config file: not JSON')
  }
  if (isPlainRecord(parsed) && 'schema' in parsed && parsed.schema !== CONFIG_EXPORT_SCHEMA) {
    throw new ConfigImportError('unsupported config schema')
  }
  const payload = isPlainRecord(parsed) && isPlainRecord(parsed.config) ? parsed.config : parsed
  if (!isPlainRecord(payload)) throw new ConfigImportError('invalid config payload')
  return sanitizeConfigForTransfer(payload)
}

/** The last part of a path, whichever separator the system uses. */
export function fileNameOfPath(path: string): string {
  return path.split(/[\\/]/).pop() ?? path
}
