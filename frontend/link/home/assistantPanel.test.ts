import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { translate } from '../../shell/i18n'
import { serialHarness } from '../testing/serialHarness'
import { toggleAssistantConnection, type AssistantPanelStore } from './assistantPanel'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

/** The panel over a real serial session whose back end refuses the port. */
function panelOverBusyPort() {
  const h = serialHarness({ ports: ['COM7'] })
  h.manager.connectWithOptions.mockRejectedValue(new Error('Access is denied (port held by another program)'))
  const store: AssistantPanelStore = {
    get connected() {
      return h.state.connected
    },
    get serialCfg() {
      return h.state.serialCfg
    },
    set serialCfg(form) {
      h.state.serialCfg = form
    },
    toggleConnection: (t) => h.session.toggleConnection(t),
    disconnect: (t) => h.session.disconnect(t),
  }
  return { h, store }
}

describe('the serial-assistant panel of the home page', () => {
  it('tells why a connect to a port another program holds failed, and drops the intent to open the assistant', async () => {
    const { h, store } = panelOverBusyPort()
    const intent = { value: null as 'assistant' | null }
    const form = { port: 'COM7', baud: 9600, data_bits: 8, stop_bits: 1, parity_bits: 0 }
    await toggleAssistantConnection({ store, form, t: translate, warn: (text) => h.notices.push(`warning ${text}`), intent })
    expect(h.state.serialCfg).toEqual(form)
    expect(h.notices).toEqual(['error Serial connection failed: Access is denied (port held by another program)'])
    expect(h.state.connected).toBe(false)
    expect(intent.value).toBe('assistant')
    await vi.advanceTimersByTimeAsync(100)
    expect(intent.value).toBeNull()
  })

  it('asks for a port when none is chosen and connects nothing', async () => {
    const { h, store } = panelOverBusyPort()
    const warnings: string[] = []
    await toggleAssistantConnection({ store, form: { ...h.state.serialCfg, port: '' }, t: translate, warn: (text) => warnings.push(text), intent: { value: null } })
    expect(warnings).toEqual(['No serial port available'])
    expect(h.manager.connectWithOptions).not.toHaveBeenCalled()
  })
})
