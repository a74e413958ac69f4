// The script link test as the link-test dialog reports it: which items it lists, the summary
// line with its style, and each item's result text.

export interface ScriptTestItemView {
  status?: string
  visible?: boolean
  send?: string
  recv?: string
  reason?: string
}

export interface ScriptTestView {
  status?: string
  items?: ScriptTestItemView[]
}

export type SummaryStyle = { className: string; colour: string; icon: string }

export interface ScriptSummary {
  shown: { position: number; item: ScriptTestItemView }[]
  text: string
  style: SummaryStyle
}

type Translate = (key: string) => string

const STYLES = {
  testing: { className: 'is-testing', colour: 'primary', icon: 'hourglass_empty' },
  none: { className: '', colour: 'grey', icon: 'info' },
  success: { className: 'is-success', colour: 'positive', icon: 'check_circle' },
  busy: { className: 'is-warning', colour: 'warning', icon: 'hourglass_empty' },
  failed: { className: 'is-failed', colour: 'negative', icon: 'error' },
  mixed: { className: 'is-warning', colour: 'warning', icon: 'warning' },
} satisfies Record<string, SummaryStyle>

export function scriptSummary(result: ScriptTestView | null | undefined, t: Translate): ScriptSummary {
  const items = result?.items ?? []
  const shown = items.map((item, position) => ({ position, item })).filter(({ item }) => item.visible)
  const considered = items.filter((item) => item.visible || item.send || item.recv).length
  const total = Math.max(considered, shown.length)
  const successes = shown.filter(({ item }) => item.status === 'success').length
  const failures = shown.filter(({ item }) => item.status === 'failed').length
  const allBusy = shown.length > 0 && shown.every(({ item }) => item.status === 'failed' && item.reason === 'busy')
  let text: string
  if (shown.length === 0) text = t('config.link_test_script_waiting')
  else if (allBusy) text = t('config.link_test_result_busy')
  else {
    text = `${successes}/${total} ${t('config.link_test_status_success')}`
    if (failures > 0) text += ` · ${failures} ${t('config.link_test_status_failed')}`
    const pending = Math.max(0, total - successes - failures)
    if (pending > 0) text += ` · ${pending} ${t('config.link_test_status_testing')}`
  }
  let style: SummaryStyle
  if (result?.status === 'testing') style = STYLES.testing
  else if (shown.length === 0) style = STYLES.none
  else if (successes === shown.length) style = STYLES.success
  else if (allBusy) style = STYLES.busy
  else if (failures === shown.length) style = STYLES.failed
  else if (successes + failures < shown.length) style = STYLES.testing
  else style = STYLES.mixed
  return { shown, text, style }
}

export function scriptItemResult(item: ScriptTestItemView, t: Translate): string {
  if (item.status === 'success') return t('config.link_test_result_success')
  if (item.status === 'failed') {
    if (item.reason === 'busy') return t('config.link_test_result_busy')
    if (item.reason === 'not_executed') return t('config.link_test_result_not_executed')
    return t('config.link_test_result_failed')
  }
  return t('config.link_test_result_testing')
}
