// How a script link test reads as a whole, and how its slots are shown one after the other.
import type { ScriptLinkTestItem, ScriptLinkTestStatus } from './linkTestRecords'

function hasData(item: ScriptLinkTestItem): boolean {
  return Boolean(item.send) || Boolean(item.recv)
}

export function scriptLinkTestOverallStatus(items: readonly ScriptLinkTestItem[]): ScriptLinkTestStatus {
  const considered = items.filter((item) => item && (item.visible || hasData(item)))
  const shown = considered.filter((item) => item.visible)
  if (considered.length > shown.length) return 'testing'
  if (shown.length === 0) return 'idle'
  if (shown.some((item) => item.status !== 'success' && item.status !== 'failed')) return 'testing'
  if (shown.every((item) => item.status === 'success')) return 'success'
  if (shown.every((item) => item.status === 'failed')) return 'failed'
  return 'partial'
}

/** Shows the first hidden slot after `index` that has something to test. */
export function revealNextScriptLinkTestItem(items: ScriptLinkTestItem[], index: number, now: number): void {
  for (let next = index + 1; next < items.length; next += 1) {
    const item = items[next]
    if (!item || item.visible || !hasData(item)) continue
    item.visible = true
    item.status = 'testing'
    item.reason = ''
    item.updated_at = now
    return
  }
}
