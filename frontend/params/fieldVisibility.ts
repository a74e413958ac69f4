// The hiding rules of the field schema and their evaluator. A rule answers "hide"; the context
// carries what the rules may look at: the edited tree, the device type, its region and features.
import { getByPath } from '../shell/utils/dataPath'
import { DeviceType } from './deviceTypes'

export type VisibilityPredicate = (config: unknown) => unknown

export type VisibilityRule =
  | undefined
  | boolean
  | VisibilityPredicate
  | { any: VisibilityRule[] }
  | { all: VisibilityRule[] }
  | { deviceTypeIn: readonly number[] }
  | { deviceTypeNotIn: readonly number[] }
  | { regionIn: readonly number[] }
  | { regionNotIn: readonly number[] }
  | { featureHas: string }
  | { featureMissing: string }
  | { pathEquals: { path: string; value: unknown } }
  | { pathNotEquals: { path: string; value: unknown } }

export interface VisibilityContext {
  config: unknown
  deviceType: number
  region: number | undefined
  features: readonly string[]
}

/** Optional features per device type; no type declares any, so featureHas never holds. */
export const DEVICE_FEATURES: Readonly<Partial<Record<number, { features: readonly string[] }>>> = {}

export function createVisibilityContext(config: unknown, deviceType: unknown): VisibilityContext {
  const type = Number(deviceType)
  const resolvedType = Number.isFinite(type) && type !== 0 ? type : DeviceType.Idle
  const region = getByPath(config, 'info.region')
  return {
    config,
    deviceType: resolvedType,
    region: typeof region === 'number' ? region : undefined,
    features: DEVICE_FEATURES[resolvedType]?.features ?? [],
  }
}

const has = (record: object, key: string) => Object.hasOwn(record, key)

/** True when the rule holds, that is when the thing it guards is hidden. */
export function evaluateVisibilityRule(rule: VisibilityRule, context: VisibilityContext): boolean {
  if (rule === undefined || rule === null) return false
  if (typeof rule === 'function') return Boolean(rule(context.config))
  if (typeof rule === 'boolean') return rule
  const record = rule as Record<string, unknown>
  if (has(record, 'any')) return (record.any as VisibilityRule[]).some((member) => evaluateVisibilityRule(member, context))
  if (has(record, 'all')) return (record.all as VisibilityRule[]).every((member) => evaluateVisibilityRule(member, context))
  if (has(record, 'deviceTypeIn')) return (record.deviceTypeIn as number[]).includes(context.deviceType)
  if (has(record, 'deviceTypeNotIn')) return !(record.deviceTypeNotIn as number[]).includes(context.deviceType)
  if (has(record, 'regionIn')) return context.region !== undefined && (record.regionIn as number[]).includes(context.region)
  if (has(record, 'regionNotIn')) return context.region !== undefined && !(record.regionNotIn as number[]).includes(context.region)
  if (has(record, 'featureMissing')) return !context.features.includes(record.featureMissing as string)
  if (has(record, 'featureHas')) return context.features.includes(record.featureHas as string)
  if (has(record, 'pathEquals')) {
    const { path, value } = record.pathEquals as { path: string; value: unknown }
    return getByPath(context.config, path) === value
  }
  if (has(record, 'pathNotEquals')) {
    const { path, value } = record.pathNotEquals as { path: string; value: unknown }
    return getByPath(context.config, path) !== value
  }
  return false
}
