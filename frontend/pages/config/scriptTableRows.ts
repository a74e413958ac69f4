// The rows of the script table: one per script slot, taken from the auto form's section whose
// sub-groups are the slots ("item_0", "item_1", ...), with the slot's fields by key.

export interface ScriptTableOption {
  value: unknown
  label: string
  disabled?: boolean
}

/** The members of an auto-form field that the script table reads. */
export interface ScriptTableField {
  key?: string
  type: string
  cardType?: string
  size?: number
  min?: number
  max?: number
  unit?: string
  options?: readonly ScriptTableOption[]
  readonly: boolean
  path: string
  value: unknown
  isChanged: boolean
}

export interface ScriptTableSection {
  subgroups: readonly { key: string; fields: readonly ScriptTableField[] }[]
}

export interface ScriptTableColumnLabels {
  script?: string
  period?: string
  port?: string
  is_open?: string
}

export interface ScriptTableRow {
  slot: number
  script?: ScriptTableField
  period?: ScriptTableField
  port?: ScriptTableField
  is_open?: ScriptTableField
  changed: boolean
}

const ROW_FIELDS = ['script', 'period', 'port', 'is_open'] as const

export function scriptTableRows(section: ScriptTableSection | null | undefined): ScriptTableRow[] {
  return (section?.subgroups ?? []).map((subgroup, position) => {
    const digits = /\d+/.exec(subgroup.key)
    const row: ScriptTableRow = { slot: digits ? Number(digits[0]) : position, changed: false }
    for (const field of subgroup.fields) {
      const key = field.key ?? field.path.split('.').pop() ?? ''
      if ((ROW_FIELDS as readonly string[]).includes(key)) row[key as (typeof ROW_FIELDS)[number]] = field
    }
    row.changed = subgroup.fields.some((field) => field.isChanged)
    return row
  })
}

/** Column headings: the owner's labels where given, else the table's own. */
export function scriptTableHeadings(labels: ScriptTableColumnLabels | undefined, translate: (key: string) => string) {
  return {
    id: 'ID',
    script: labels?.script ?? translate('fields.script.payload_heading'),
    period: labels?.period ?? translate('fields.script.period'),
    port: labels?.port ?? translate('fields.script.port'),
    is_open: labels?.is_open ?? translate('fields.script.heartbeat_enable'),
  }
}
