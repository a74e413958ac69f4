import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { Quasar } from 'quasar'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { appI18n } from '../../shell/i18n'
import { toast } from '../../shell/toast'
import ScriptPayloadCard from './ScriptPayloadCard.vue'

let pinia: ReturnType<typeof createPinia>

beforeEach(() => {
  appI18n.global.locale.value = 'en'
  pinia = createPinia()
  setActivePinia(pinia)
  document.body.innerHTML = '<div id="app-area"></div>'
  vi.spyOn(toast, 'warning').mockImplementation(() => {})
  vi.spyOn(toast, 'success').mockImplementation(() => {})
})

afterEach(() => vi.restoreAllMocks())

function mountCard(modelValue: Record<string, unknown>, maxBytes = 40) {
  return mount(ScriptPayloadCard, {
    props: { modelValue, maxBytes },
    attachTo: document.body,
    global: { plugins: [Quasar, appI18n, pinia] },
  })
}

function insertion(box: HTMLTextAreaElement, data: string): InputEvent {
  const event = new InputEvent('beforeinput', { inputType: 'insertText', data, cancelable: true, bubbles: true })
  box.dispatchEvent(event)
  return event
}

const emitted = (wrapper: ReturnType<typeof mountCard>) => (wrapper.emitted('update:modelValue') ?? []).map(([slot]) => slot)

describe('script payload card', () => {
  it('starts in HEX and counts whole bytes', () => {
    const wrapper = mountCard({ hex: '0103000A', script: '', period: 5 })
    expect((wrapper.find('[data-test="payload-hex"]').element as HTMLTextAreaElement).value).toBe('01 03 00 0A')
    expect(wrapper.find('[data-test="payload-count"]').text()).toBe('4/40 B')
  })

  it('refuses a typed 41st byte and a multi-byte character crossing the limit in ASCII', async () => {
    const wrapper = mountCard({ hex: '', script: '' })
    await wrapper.find('[data-test="payload-mode-ascii"]').trigger('click')
    const box = wrapper.find('[data-test="payload-ascii"]').element as HTMLTextAreaElement
    box.value = 'a'.repeat(40)
    box.setSelectionRange(40, 40)
    expect(insertion(box, 'b').defaultPrevented).toBe(true)
    box.value = 'a'.repeat(38)
    box.setSelectionRange(38, 38)
    expect(insertion(box, '温').defaultPrevented).toBe(true)
    expect(insertion(box, 'bb').defaultPrevented).toBe(false)
  })

  it('emits nothing for an odd hex digit and warns on leaving', async () => {
    const wrapper = mountCard({ hex: '0102', script: '' })
    const box = wrapper.find('[data-test="payload-hex"]')
    await box.setValue('a1 b')
    expect(emitted(wrapper)).toEqual([])
    expect((box.element as HTMLTextAreaElement).value).toBe('A1 B')
    await box.trigger('blur')
    expect(toast.warning).toHaveBeenCalledWith('Invalid HEX format: [0-9a-fA-F](len%2=0)')
    await flushPromises()
    expect((box.element as HTMLTextAreaElement).value).toBe('01 02')
  })

  it('switches FF 00 to ASCII and back to the same bytes', async () => {
    const wrapper = mountCard({ hex: 'FF00', script: '' })
    await wrapper.find('[data-test="payload-mode-ascii"]').trigger('click')
    await wrapper.setProps({ modelValue: emitted(wrapper).at(-1) as Record<string, unknown> })
    await wrapper.find('[data-test="payload-mode-hex"]').trigger('click')
    expect(emitted(wrapper).at(-1)).toEqual({ hex: 'FF00', script: '\uFFFD\u0000' })
  })

  it('refuses a builder frame longer than the payload, naming the limit, and keeps the builder open', async () => {
    const wrapper = mountCard({ hex: '', script: '' }, 6)
    await openBuilder(wrapper)
    const field = (name: string) => document.querySelector(`input[data-test="builder-${name}"]`) as HTMLInputElement
    for (const [name, value] of [['address', '01'], ['function', '03'], ['register', '0000'], ['data', '0001']]) {
      field(name!).value = value!
      field(name!).dispatchEvent(new Event('input'))
    }
    await flushPromises()
    ;(document.querySelector('[data-test="builder-generate"]') as HTMLElement).click()
    await flushPromises()
    expect(toast.warning).toHaveBeenCalledWith('The frame has 8 bytes; a script payload holds at most 6 bytes', 3000)
    expect(emitted(wrapper)).toEqual([])
    expect(document.querySelector('[data-test="builder-generate"]')).not.toBeNull()
  })

  it('fills a builder frame that fits', async () => {
    const wrapper = mountCard({ hex: '', script: '' })
    await openBuilder(wrapper)
    const field = (name: string) => document.querySelector(`input[data-test="builder-${name}"]`) as HTMLInputElement
    for (const [name, value] of [['address', '01'], ['function', '03'], ['register', '00 00'], ['data', '00 01']]) {
      field(name!).value = value!
      field(name!).dispatchEvent(new Event('input'))
    }
    await flushPromises()
    expect(field('preview').value).toBe('01 03 00 00 00 01 84 0A')
    ;(document.querySelector('[data-test="builder-generate"]') as HTMLElement).click()
    await flushPromises()
    expect(emitted(wrapper).at(-1)).toEqual({ hex: '010300000001840A', script: hexText() })
  })
})

/** The builder's mask finds its target after a few short retries. */
async function openBuilder(wrapper: ReturnType<typeof mountCard>) {
  vi.useFakeTimers()
  await wrapper.find('[data-test="payload-modbus"]').trigger('click')
  await vi.advanceTimersByTimeAsync(100)
  vi.useRealTimers()
  await flushPromises()
}

function hexText(): string {
  return new TextDecoder().decode(Uint8Array.from([1, 3, 0, 0, 0, 1, 0x84, 0x0a]))
}
