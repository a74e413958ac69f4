import { describe, expect, it } from 'vitest'
import { scriptItemResult, scriptSummary } from './linkTestSummary'

const en: Record<string, string> = {
  'config.link_test_status_success': 'Success',
  'config.link_test_status_failed': 'Failed',
  'config.link_test_status_testing': 'Testing',
  'config.link_test_result_busy': 'Busy',
}
const t = (key: string) => en[key] ?? key

describe('script link test summary', () => {
  it('counts successes, failures and pending items', () => {
    const summary = scriptSummary(
      { status: 'testing', items: [{}, { visible: true, status: 'success' }, { visible: true, status: 'success' }, { visible: true, status: 'failed' }, { visible: true }] },
      t,
    )
    expect(summary.text).toBe('2/4 Success · 1 Failed · 1 Testing')
    expect(summary.shown.map((s) => s.position)).toEqual([1, 2, 3, 4])
    expect(summary.style.className).toBe('is-testing')
  })

  it('all busy is a warning', () => {
    const summary = scriptSummary({ status: 'failed', items: [{ visible: true, status: 'failed', reason: 'busy' }] }, t)
    expect([summary.text, summary.style.className]).toEqual(['Busy', 'is-warning'])
  })

  it.each([
    [{ status: 'success' }, 'config.link_test_result_success'],
    [{ status: 'failed', reason: 'not_executed' }, 'config.link_test_result_not_executed'],
    [{ status: 'failed' }, 'config.link_test_result_failed'],
    [{}, 'config.link_test_result_testing'],
  ])('item %j reads %s', (item, text) => expect(scriptItemResult(item, (k) => k)).toBe(text))
})
