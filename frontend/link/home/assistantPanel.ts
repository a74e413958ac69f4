// Connect / Disconnect of the home page's serial-assistant panel. The store reports a failed
// connect itself when it is given the translator, as on the assistant page: without it, a port
// that another program holds would fail with no word to the technician.
import type { SerialForm } from '../serial/serialSession'

type Translator = (key: string) => string

export interface AssistantPanelStore {
  connected: boolean
  serialCfg: SerialForm
  toggleConnection(t?: Translator): Promise<void>
  disconnect(t?: Translator): Promise<void>
}

/** How long after the connect returns the panel waits before it drops the intent to open the assistant. */
export const ASSISTANT_INTENT_CHECK_MS = 100

export interface AssistantPanelConnect {
  store: AssistantPanelStore
  form: SerialForm
  t: Translator
  warn(text: string): void
  /** "assistant" while a connect from the panel is under way: the page opens the assistant once connected. */
  intent: { value: 'assistant' | null }
}

export async function toggleAssistantConnection({ store, form, t, warn, intent }: AssistantPanelConnect): Promise<void> {
  if (store.connected) return store.disconnect(t)
  if (!form.port) {
    warn(t('desktop.serialConnectPanel.noPortAvailable'))
    return
  }
  store.serialCfg = { ...form }
  intent.value = 'assistant'
  await store.toggleConnection(t)
  setTimeout(() => {
    if (!store.connected) intent.value = null
  }, ASSISTANT_INTENT_CHECK_MS)
}
