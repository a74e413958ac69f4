import { describe, expect, it, vi } from 'vitest'
import { runLinkTest, type LinkTestMode, type LinkTestStore } from './linkTestRunner'

function store(overrides: Partial<LinkTestStore> = {}, linkTest: Record<string, unknown> = {}): LinkTestStore {
  return {
    protocolParam: { link_test: linkTest },
    resetLinkTestState: vi.fn(),
    lorawanLinkTest: vi.fn(async () => true),
    scriptLinkTest: vi.fn(async () => true),
    ...overrides,
  }
}

const notices = () => ({ t: (key: string) => key, toast: { warning: vi.fn(), error: vi.fn() } })
const ready = { connected: true, hasEnabledScript: true }

describe('starting a link test', () => {
  it.each([
    ['lorawan', store(), { ...ready, connected: false }, 'warning', 'config.link_test_connect_first'],
    ['script', store({}, { lorawan: { status: 'testing' } }), ready, 'warning', 'config.link_test_running'],
    ['lorawan', store({ lorawanLinkTest: vi.fn(async () => false) }), ready, 'warning', 'config.link_test_failed_desc'],
    ['script', store({ scriptLinkTest: vi.fn(async () => false) }), ready, 'warning', 'config.link_test_script_failed_desc'],
    ['lorawan', store({ lorawanLinkTest: vi.fn().mockRejectedValue(new Error('busy')) }), ready, 'error', 'config.link_test_failed_send'],
  ] as const)('%s test: %#', async (mode, current, state, kind, text) => {
    const shown = notices()
    await runLinkTest(mode as LinkTestMode, current, state, shown)
    expect(shown.toast[kind]).toHaveBeenCalledWith(text)
  })

  it('says nothing when a test ends cancelled, and runs no script test without an enabled script', async () => {
    const cancelled = store({ lorawanLinkTest: vi.fn(async () => false) }, { lorawan: { status: 'canceled' } })
    const shown = notices()
    await runLinkTest('lorawan', cancelled, ready, shown)
    const idle = store()
    await runLinkTest('script', idle, { ...ready, hasEnabledScript: false }, shown)
    expect(shown.toast.warning).not.toHaveBeenCalled()
    expect(idle.scriptLinkTest).not.toHaveBeenCalled()
    expect(idle.resetLinkTestState).not.toHaveBeenCalled()
  })
})
