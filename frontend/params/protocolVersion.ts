// The configuration protocol's major version decides which instructions a device understands;
// from 6 on it has the multicast uplink delay (instruction 98).

export const MULTICAST_TX_SCHEDULE_MIN_VERSION = 6

/** The integer before the first "." of a version text; 0 when empty or not starting with a number. */
export function parseProtocolConfigVersion(version: unknown): number {
  if (typeof version === 'number') return Number.isFinite(version) ? Math.trunc(version) : 0
  if (typeof version !== 'string') return 0
  const major = Number.parseInt(version.split('.')[0] ?? '', 10)
  return Number.isNaN(major) ? 0 : major
}

interface TreeWithVersion {
  info?: { version?: { protocol?: unknown } | null } | null
}

function isTree(value: unknown): value is TreeWithVersion {
  return typeof value === 'object' && value !== null
}

export function supportsMulticastTxSchedule(source: unknown): boolean {
  const version = isTree(source) ? source.info?.version?.protocol : source
  return parseProtocolConfigVersion(version) >= MULTICAST_TX_SCHEDULE_MIN_VERSION
}
