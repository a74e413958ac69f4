// What the auto form shows: the schema's visible groups for one device type turned into sections
// of fields, each field with its shown value, its baseline and its change mark, and the sections
// arranged into the overview, application and extended tabs. Pure functions; the form component
// only draws them.
import type { ConfigFieldOption, ConfigFieldSpec, ConfigSchemaNode, Resolvable } from '../../params/configFieldTypes'
import { createVisibilityContext, evaluateVisibilityRule, type VisibilityContext } from '../../params/fieldVisibility'
import { normalizeRtuConfigView } from '../../params/rtuConfigView'
import { getByPath } from '../../shell/utils/dataPath'

export type Translate = (key: string, values?: Record<string, unknown>) => string

export interface AutoFormOption {
  value: number | boolean | string
  label: string
  description?: string
  disabled?: boolean
  inactive?: boolean
}

export interface AutoFormField {
  key: string
  type: string
  label: string
  description: string
  cardType?: string
  options: AutoFormOption[]
  min?: number
  max?: number
  unit?: string
  prefix?: string
  size?: number
  readonly: boolean
  path: string
  bindPath: string
  customViewPath?: string
  value: unknown
  oldValue: unknown
  isChanged: boolean
}

export interface AutoFormSubgroup {
  key: string
  label: string
  icon?: string
  fields: AutoFormField[]
}

export interface AutoFormSection {
  key: string
  label: string
  icon: string
  fields: AutoFormField[]
  subgroups: AutoFormSubgroup[]
  isCustom: boolean
  customViewPath?: string
  tabGroup?: string
  hasChanges: boolean
  childSubgroups?: AutoFormSection[]
  isSectionGroup?: boolean
  frameless?: boolean
}

export interface AutoFormInput {
  config: unknown
  configOld: unknown
  deviceType: unknown
  translate: Translate
}

const GROUP_KEY = '_group'
const SUB_UNIT_KEYS = new Set(['up', 'down', 'vtp', 'value'])
const SCRIPT_SLOT_KEY = /^item_(\d+)$/
const RTU_PANEL_NAME = 'DesktopRtuEventConfigPanel'

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)

function textForm(value: unknown): string {
  return value === null || value === undefined ? '' : String(value)
}

/** Edited value a against baseline b: an absent baseline is never a change; 5 and "5" are equal. */
export function configValueChanged(a: unknown, b: unknown): boolean {
  if (b === undefined || a === b) return false
  const plain = (v: unknown) => v === null || ['string', 'number', 'boolean'].includes(typeof v)
  if (plain(a) && plain(b)) return textForm(a) !== textForm(b)
  try {
    return JSON.stringify(a) !== JSON.stringify(b)
  } catch {
    return true
  }
}

/** An entry's own type, else number with bounds, select with options, text when read-only. */
export function entryType(entry: Record<string, unknown>): string | undefined {
  if (typeof entry.type === 'string') return entry.type
  if (entry.min !== undefined || entry.max !== undefined) return 'number'
  if (entry.options !== undefined) return 'select'
  if (entry.readonly !== undefined && entry.readonly !== false) return 'text'
  return undefined
}

class SectionBuilder {
  readonly context: VisibilityContext
  readonly deviceType: number

  constructor(private readonly input: AutoFormInput) {
    this.context = createVisibilityContext(input.config, input.deviceType)
    this.deviceType = this.context.deviceType
  }

  resolve<T>(value: Resolvable<T> | undefined): T | undefined {
    return typeof value === 'function' ? (value as (c: unknown, d: number) => T)(this.input.config, this.deviceType) : value
  }

  text(value: unknown): string {
    if (value === undefined || value === null || value === '') return ''
    return typeof value === 'string' ? this.input.translate(value) : String(value)
  }

  hidden(entry: Record<string, unknown>): boolean {
    return evaluateVisibilityRule(entry.hidden as never, this.context)
  }

  field(key: string, entry: ConfigFieldSpec, prefix: string, inheritedUnit?: string): AutoFormField {
    const path = entry.dataPath ?? `${prefix}.${key}`
    const bindPath = entry.bindPath ?? path
    const value = getByPath(this.input.config, bindPath)
    const type = entryType(entry as Record<string, unknown>) ?? 'text'
    const options = (this.resolve(entry.options) ?? []).map((option: ConfigFieldOption) => ({
      ...option,
      // An inactive choice is shown with its label but cannot be chosen, like a disabled one.
      ...(option.inactive ? { disabled: true } : {}),
      label: this.text(option.label),
      ...(option.description ? { description: this.text(option.description) } : {}),
    }))
    let description = this.text(this.resolve(entry.description))
    if (type === 'select' || type === 'toggle') {
      // eslint-disable-next-line eqeqeq -- options match the stored value loosely (1 and "1")
      const chosen = options.find((option) => option.value == value)
      if (chosen?.description) description = chosen.description
    }
    const unit = entry.unit ?? inheritedUnit
    const prefixText = entry.prefix ? this.text(entry.prefix(this.input.config, this.deviceType)) : undefined
    const field: AutoFormField = {
      key,
      type,
      label: this.text(this.resolve(entry.label)) || key,
      description,
      options,
      readonly: Boolean(this.resolve(entry.readonly)),
      path,
      bindPath,
      value,
      oldValue: getByPath(this.input.configOld, bindPath),
      isChanged: configValueChanged(getByPath(this.input.config, path), getByPath(this.input.configOld, path)),
    }
    if (entry.cardType) field.cardType = entry.cardType
    if (entry.min !== undefined) field.min = entry.min
    if (entry.max !== undefined) field.max = entry.max
    if (unit !== undefined) field.unit = unit
    if (prefixText) field.prefix = prefixText
    if (entry.size !== undefined) field.size = entry.size
    if (entry.customViewPath) field.customViewPath = entry.customViewPath
    return field
  }

  subgroupLabel(groupKey: string, key: string, node: Record<string, unknown>): string {
    const slot = SCRIPT_SLOT_KEY.exec(key)
    if (slot && (groupKey === 'script' || groupKey === 'sensor')) {
      const n = Number(slot[1])
      return n === 0 ? this.input.translate('fields.script.item_label_heartbeat') : this.input.translate('fields.script.item_label_index', { index: n })
    }
    const header = isRecord(node[GROUP_KEY]) ? (node[GROUP_KEY] as Record<string, unknown>) : undefined
    return this.text(this.resolve(header?.label as Resolvable<string>) ?? this.resolve(node.label as Resolvable<string>)) || key
  }

  /** Fields and one level of sub-groups of a group; the sensor group enters its device type's block. */
  collect(groupKey: string, node: Record<string, unknown>, prefix: string, fields: AutoFormField[], subgroups: AutoFormSubgroup[]): void {
    for (const [key, child] of Object.entries(node)) {
      if (key === GROUP_KEY || !isRecord(child) || this.hidden(child)) continue
      if (groupKey === 'sensor' && /^\d+$/.test(key)) {
        if (Number(key) === this.deviceType) this.collect(groupKey, child, `${prefix}.${key}`, fields, subgroups)
        continue
      }
      if (entryType(child) !== undefined) {
        fields.push(this.field(key, child as ConfigFieldSpec, prefix))
        continue
      }
      const header = isRecord(child[GROUP_KEY]) ? child[GROUP_KEY] : undefined
      if (header && evaluateVisibilityRule(header.hidden as never, this.context)) continue
      const subFields: AutoFormField[] = []
      for (const [subKey, subEntry] of Object.entries(child)) {
        if (subKey === GROUP_KEY || !isRecord(subEntry) || this.hidden(subEntry) || entryType(subEntry) === undefined) continue
        const inherited = SUB_UNIT_KEYS.has(subKey) && typeof child.unit === 'string' ? child.unit : undefined
        subFields.push(this.field(subKey, subEntry as ConfigFieldSpec, `${groupKey}.${key}`, inherited))
      }
      if (subFields.length > 0) subgroups.push({ key, label: this.subgroupLabel(groupKey, key, child), icon: header?.icon as string | undefined, fields: subFields })
    }
  }

  rtuChanged(): boolean {
    const form = (tree: unknown) => JSON.stringify(normalizeRtuConfigView(isRecord(tree) ? tree : undefined, this.deviceType))
    return form(this.input.config) !== form(this.input.configOld)
  }

  section(groupKey: string, node: ConfigSchemaNode): AutoFormSection | undefined {
    const header = isRecord(node[GROUP_KEY]) ? (node[GROUP_KEY] as Record<string, unknown>) : undefined
    const fields: AutoFormField[] = []
    const subgroups: AutoFormSubgroup[] = []
    this.collect(groupKey, node as Record<string, unknown>, groupKey, fields, subgroups)
    if (fields.length === 0 && subgroups.length === 0 && (groupKey === 'sensor' || !header)) return undefined
    const section: AutoFormSection = {
      key: groupKey,
      label: this.text(this.resolve(header?.label as Resolvable<string>)) || groupKey,
      icon: (header?.icon as string) || 'settings',
      fields,
      subgroups,
      isCustom: false,
      tabGroup: header?.tabGroup as string | undefined,
      hasChanges: fields.some((f) => f.isChanged) || subgroups.some((g) => g.fields.some((f) => f.isChanged)),
    }
    const custom = fields.find((f) => f.type === 'custom' && f.customViewPath)
    if (custom) {
      section.fields = []
      section.customViewPath = custom.customViewPath
      if (subgroups.length === 0) {
        section.isCustom = true
        section.hasChanges = custom.customViewPath!.includes(RTU_PANEL_NAME) ? this.rtuChanged() : false
      }
    }
    return section
  }
}

/** The visible groups of the schema as sections, in schema order. */
export function buildSections(meta: Record<string, ConfigSchemaNode> | null | undefined, input: AutoFormInput): AutoFormSection[] {
  if (!meta) return []
  const builder = new SectionBuilder(input)
  const sections: AutoFormSection[] = []
  for (const [key, node] of Object.entries(meta)) {
    const header = isRecord(node[GROUP_KEY]) ? node[GROUP_KEY] : undefined
    if (header && evaluateVisibilityRule(header.hidden as never, builder.context)) continue
    const section = builder.section(key, node)
    if (section) sections.push(section)
  }
  return sections
}

/** One group built alone (the LoRaWAN advanced dialog), whatever its own hidden flag says. */
export function buildGroup(key: string, node: ConfigSchemaNode, input: AutoFormInput): AutoFormSection | undefined {
  return new SectionBuilder(input).section(key, node)
}

const TABS = [
  ['overview', 'group.tab_overview'],
  ['app', 'group.tab_app_params'],
  ['ext', 'group.tab_ext_params'],
] as const

/** The sections grouped into the overview, application and extended tabs; empty tabs left out. */
export function arrangeTabs(sections: AutoFormSection[], translate: Translate): AutoFormSection[] {
  const tabs: AutoFormSection[] = []
  for (const [name, labelKey] of TABS) {
    const members = sections.filter((section) => section.tabGroup === name && (section.isCustom || section.fields.length > 0 || section.subgroups.length > 0))
    if (members.length === 0) continue
    const children = members.map((section): AutoFormSection => {
      if (section.isCustom) return { ...section }
      const onlySubgroups = section.fields.length === 0
      return {
        ...section,
        key: `__section_${section.key}`,
        isSectionGroup: true,
        label: onlySubgroups ? '' : section.label,
        subgroups: onlySubgroups ? section.subgroups.map((g) => ({ ...g, label: g.label ? `${section.label} (${g.label})` : g.label })) : section.subgroups,
      }
    })
    tabs.push({
      key: `__tab_${name}`,
      label: translate(labelKey),
      icon: 'settings',
      fields: [],
      subgroups: [],
      childSubgroups: children,
      isCustom: false,
      tabGroup: name,
      frameless: true,
      hasChanges: members.some((section) => section.hasChanges),
    })
  }
  return tabs
}

const SVG_SECTION_ICONS = new Set(['content_copy', 'timer', 'public', 'code', 'info', 'account_circle', 'group', 'settings_remote', 'vpn_key', 'extension', 'bedtime'])

/** Section icons drawn from our own pictures; other names are icon-font names. */
export function resolveSectionIcon(icon: string | undefined): string {
  if (!icon) return ''
  return SVG_SECTION_ICONS.has(icon) ? `/icons/${icon}.svg` : icon
}
