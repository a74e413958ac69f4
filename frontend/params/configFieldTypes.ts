// The shapes of the field schema: entries, group headers and choices. Labels, descriptions,
// choices, prefixes and read-only flags may be computed from the edited tree and the device type.
import type { Command } from '../protocol/commands'
import type { VisibilityRule } from './fieldVisibility'

export type SchemaFn<T> = (config: unknown, deviceType: number) => T
export type Resolvable<T> = T | SchemaFn<T>

export type ConfigFieldType = 'number' | 'select' | 'switch' | 'toggle' | 'hex' | 'text' | 'card' | 'custom'

export interface ConfigFieldOption {
  value: number | boolean
  label: string
  description?: string
  inactive?: boolean
  disabled?: boolean
}

export interface ConfigGroupSpec {
  label?: Resolvable<string>
  description?: string
  icon?: string
  collapsible?: boolean
  defaultCollapsed?: boolean
  tabGroup?: 'overview' | 'app' | 'ext'
  hidden?: VisibilityRule
}

export interface ConfigFieldSpec {
  label?: Resolvable<string>
  description?: Resolvable<string>
  icon?: string
  type?: ConfigFieldType
  cardType?: 'script-editor'
  unit?: string
  min?: number
  max?: number
  size?: number
  prefix?: SchemaFn<string>
  options?: Resolvable<readonly ConfigFieldOption[]>
  instruction?: Command
  dataPath?: string
  bindPath?: string
  readonly?: Resolvable<boolean>
  hidden?: VisibilityRule
  deviceTypes?: readonly number[]
  customViewPath?: string
}

/** A group or sub-group: its header under `_group`, then entries and sub-groups in display order. */
export type ConfigSchemaNode = { _group?: ConfigGroupSpec } & { [key: string]: ConfigFieldSpec | ConfigSchemaNode | ConfigGroupSpec | undefined }

export type ConfigSchema = Record<string, ConfigSchemaNode>
