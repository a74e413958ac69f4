import { flushPromises, mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { appI18n } from '../../shell/i18n'
import { appAreaButton, appAreaText, startComponentCase } from '../../shell/testing/componentCase'
import CommandPreviewDialog from './CommandPreviewDialog.vue'

vi.mock('../../shell/bridge', () => ({ invoke: vi.fn(async () => Promise.reject(new Error('no shell clipboard'))) }))
vi.mock('../../shell/toast', () => ({ toast: { success: vi.fn(), error: vi.fn() } }))
import { toast } from '../../shell/toast'

const webClipboard = { writeText: vi.fn(async (_text: string) => {}) }

beforeEach(() => {
  vi.clearAllMocks()
  Object.defineProperty(navigator, 'clipboard', { value: webClipboard, configurable: true })
  return startComponentCase()
})

async function openPreview(props: Record<string, unknown>) {
  mount(CommandPreviewDialog, {
    attachTo: document.body,
    props: { modelValue: true, texts: ['  AT+SF=7\r\n', 'AT+SAVE'], ...props },
    global: { plugins: [Quasar, appI18n] },
  })
  await vi.advanceTimersByTimeAsync(50)
}

describe('the command preview', () => {
  it('numbers each command', async () => {
    await openPreview({})
    expect(appAreaText()).toMatch(/#1.*AT\+SF=7.*#2.*AT\+SAVE/s)
  })

  it.each([
    [true, 'success', ['AT+SF=7']],
    [false, 'error', []],
  ] as const)('with the web clipboard fallback %s, a copy the shell refuses ends in %s', async (webClipboardFallback, toastKind, webCopies) => {
    await openPreview({ webClipboardFallback })
    appAreaButton('Copy').click()
    await flushPromises()
    expect(webClipboard.writeText.mock.calls.map(([text]) => text)).toEqual(webCopies)
    expect(toast[toastKind]).toHaveBeenCalledTimes(1)
  })
})
