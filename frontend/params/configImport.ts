// Turning an imported tree into the patch the page saves: only the groups the user chose, only the
// paths the current device type may have written, and only values that fit their entry. What was
// dropped for not fitting is listed, so the user learns which settings did not travel.
import { getByPath, setByPath } from '../shell/utils/dataPath'
import { deepMergeConfig, isEmptyConfigValue, isPlainRecord, pickPaths, removePath, withoutUnsafeMembers } from './configTree'
import { sanitizeConfigForTransfer } from './configTransferFile'
import { CONFIG_TRANSFER_GROUP_PATHS, CONFIG_TRANSFER_GROUPS, type ConfigTransferGroupId } from './configTransferGroups'
import { importableConfigChecks, type ImportSchema } from './importablePaths'
import { ProtocolParam } from './protocolParam'

export interface SkippedImportValue {
  path: string
  value: unknown
}

export interface ConfigImportPatch {
  patch: Record<string, unknown>
  skipped: SkippedImportValue[]
}

const isNone = (value: unknown) => value === undefined || value === null

/**
 * The tree cut to the importable paths of the current device, each value checked (and RTU records
 * brought into the form the device stores); with neither a current tree nor a type it is kept.
 */
export function restrictToImportable(tree: unknown, current: unknown, deviceType: unknown, schema: ImportSchema): ConfigImportPatch {
  if (isNone(current) && isNone(deviceType)) {
    return { patch: isPlainRecord(tree) ? (withoutUnsafeMembers(tree) as Record<string, unknown>) : {}, skipped: [] }
  }
  const checks = importableConfigChecks(current, deviceType, schema)
  const patch = pickPaths(tree, [...checks.keys()])
  const skipped: SkippedImportValue[] = []
  for (const [path, check] of checks) {
    const value = getByPath(patch, path)
    if (value === undefined) continue
    const accepted = check(value)
    if (accepted === undefined) {
      skipped.push({ path, value })
      removePath(patch, path)
    } else if (accepted !== value) {
      setByPath(patch, path, accepted)
    }
  }
  return { patch, skipped }
}

/**
 * Groups of the imported tree that hold something at a path the current device has. Whether the
 * values fit is not asked here: a group of unfit values stays available, so its values are listed
 * as skipped instead of vanishing with the group.
 */
export function availableImportGroups(imported: unknown, current: unknown, deviceType: unknown, schema: ImportSchema): ConfigTransferGroupId[] {
  const sanitized = sanitizeConfigForTransfer(imported)
  const importable = isNone(current) && isNone(deviceType) ? undefined : [...importableConfigChecks(current, deviceType, schema).keys()]
  return CONFIG_TRANSFER_GROUPS.map(({ id }) => id).filter((id) => {
    const picked = pickPaths(sanitized, CONFIG_TRANSFER_GROUP_PATHS[id])
    return !isEmptyConfigValue(importable === undefined ? picked : pickPaths(picked, importable))
  })
}

/** The chosen groups of the imported tree, in table order, restricted and checked. */
export function buildConfigImportPatch(
  imported: unknown,
  groupIds: readonly ConfigTransferGroupId[],
  current: unknown,
  deviceType: unknown,
  schema: ImportSchema,
): ConfigImportPatch {
  const sanitized = sanitizeConfigForTransfer(imported)
  let chosen: unknown = {}
  for (const { id } of CONFIG_TRANSFER_GROUPS) {
    if (groupIds.includes(id)) chosen = deepMergeConfig(chosen, pickPaths(sanitized, CONFIG_TRANSFER_GROUP_PATHS[id]))
  }
  return restrictToImportable(chosen, current, deviceType, schema)
}

/** The page's new edited tree: the patch, cleaned and restricted again, over the current tree. */
export function applyImportedConfig(current: unknown, patch: unknown, deviceType: unknown, schema: ImportSchema): Record<string, unknown> {
  const restricted = restrictToImportable(sanitizeConfigForTransfer(patch), current, deviceType, schema).patch
  return deepMergeConfig(current ?? new ProtocolParam(), restricted) as Record<string, unknown>
}
