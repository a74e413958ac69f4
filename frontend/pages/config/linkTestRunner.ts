// Starting a link test from a configuration page: a test needs the link and no test already
// running; the dialog shows the results, the notices here say why a test gave none.
import { lorawanTestStatus, scriptTestStatus } from './configPageRules'

export type LinkTestMode = 'lorawan' | 'script'

export interface LinkTestStore {
  protocolParam: unknown
  resetLinkTestState(): void
  lorawanLinkTest(): Promise<boolean>
  scriptLinkTest(): Promise<boolean>
}

export interface LinkTestNotices {
  t: (key: string) => string
  toast: { warning(text: string): void; error(text: string): void }
}

const testOf = (param: unknown, mode: LinkTestMode) =>
  (param as { link_test?: Record<LinkTestMode, { status?: string } | undefined> } | null)?.link_test?.[mode]

export async function runLinkTest(
  mode: LinkTestMode,
  store: LinkTestStore,
  state: { connected: boolean; hasEnabledScript: boolean },
  { t, toast }: LinkTestNotices,
): Promise<void> {
  if (!state.connected) {
    toast.warning(t('config.link_test_connect_first'))
    return
  }
  if (lorawanTestStatus(store.protocolParam) === 'testing' || scriptTestStatus(store.protocolParam) === 'testing') {
    toast.warning(t('config.link_test_running'))
    return
  }
  if (mode === 'script' && !state.hasEnabledScript) return
  try {
    store.resetLinkTestState()
    if (mode === 'lorawan') {
      const ok = await store.lorawanLinkTest()
      if (!ok && testOf(store.protocolParam, 'lorawan')?.status !== 'canceled') toast.warning(t('config.link_test_failed_desc'))
      return
    }
    const ok = await store.scriptLinkTest()
    const status = testOf(store.protocolParam, 'script')?.status
    if (!ok && status !== 'testing' && status !== 'canceled') toast.warning(t('config.link_test_script_failed_desc'))
  } catch {
    toast.error(t('config.link_test_failed_send'))
  }
}
