import { flushPromises, mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { appI18n, setLocale } from '../i18n'
import { registerLifecycleSession, type LifecycleStats } from '../lifecycleSessions'
import { toast } from '../toast'
import LifecycleStatsDialog from './LifecycleStatsDialog.vue'

vi.mock('../engineeringAccess', () => ({ matchesAccessCode: async (code: string) => code === 'Right12345' }))

const record: LifecycleStats = {
  txCount: 12,
  txTimeoutCount: 0,
  rxCount: 3,
  joinAttemptCount: 2,
  joinSuccessCount: 1,
  activeTimeS: 3661,
  lowPowerTimeS: 90061,
  hardwareResetCount: 4,
  softwareResetCount: 5,
  watchdogResetCount: 0,
  factoryResetCount: 1,
  clearCount: 0,
  reserved: 77,
}

/** Stands in for the serial store: connected on demand, answering from a queue. */
const device = { connected: false, answers: [] as Array<LifecycleStats | null>, clears: [] as boolean[] }
registerLifecycleSession({
  isConnected: () => device.connected,
  lifecycleStatistics: async (clear = false) => {
    device.clears.push(clear)
    return device.answers.shift() ?? null
  },
})

async function openDialog() {
  document.body.innerHTML = '<div id="app-area"></div>'
  const wrapper = mount(LifecycleStatsDialog, {
    attachTo: document.body,
    global: { plugins: [[Quasar, {}], appI18n, createPinia()] },
  })
  await vi.advanceTimersByTimeAsync(20)
  return wrapper
}

async function settle() {
  await flushPromises()
  await vi.advanceTimersByTimeAsync(20)
  await nextTick()
}

async function enterCode(wrapper: Awaited<ReturnType<typeof openDialog>>, code: string) {
  ;(wrapper.vm as unknown as { openUnlock(): void }).openUnlock()
  await settle()
  const input = document.querySelector<HTMLInputElement>('#app-area input')!
  input.value = code
  input.dispatchEvent(new Event('input'))
  input.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter' }))
  await settle()
}

function button(label: string): HTMLElement {
  const found = [...document.querySelectorAll<HTMLElement>('#app-area button')].find((b) => b.textContent?.includes(label))
  if (found === undefined) throw new Error(`no button ${label}`)
  return found
}

beforeEach(() => {
  vi.useFakeTimers()
  setLocale('en')
  device.connected = false
  device.answers = []
  device.clears = []
  return () => vi.useRealTimers()
})

describe('lifecycle statistics dialog', () => {
  it('refuses a wrong code and keeps the typed text', async () => {
    const wrapper = await openDialog()
    await enterCode(wrapper, 'Wrong12345')
    expect(document.body.textContent).toContain('Incorrect password')
    expect(document.querySelector('.stats-card')).toBeNull()
    expect(document.querySelector<HTMLInputElement>('#app-area input')!.value).toBe('Wrong12345')
    wrapper.unmount()
  })

  it('without a connected device warns and asks nothing', async () => {
    const warning = vi.spyOn(toast, 'warning').mockImplementation(() => {})
    const wrapper = await openDialog()
    await enterCode(wrapper, 'Right12345')
    expect(document.body.textContent).toContain('Statistics have not been read yet')
    button('Read Statistics').click()
    await settle()
    expect(warning).toHaveBeenCalledWith('Connect a device first')
    expect(device.clears).toEqual([])
    wrapper.unmount()
  })

  it('shows a read record and keeps it when a later read gives none', async () => {
    const success = vi.spyOn(toast, 'success').mockImplementation(() => {})
    const error = vi.spyOn(toast, 'error').mockImplementation(() => {})
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    device.connected = true
    device.answers = [record, null]
    const wrapper = await openDialog()
    await enterCode(wrapper, 'Right12345')

    button('Read Statistics').click()
    await settle()
    expect(success).toHaveBeenCalledWith('Lifecycle statistics read successfully')
    const text = document.querySelector('.stats-grid')!.textContent!
    expect(text).toContain('3661s (0d 1h 1m 1s)')
    expect(text).toContain('90061s (1d 1h 1m 1s)')
    expect(text).not.toContain('77')

    button('Read Statistics').click()
    await settle()
    expect(error).toHaveBeenCalledWith('Operation failed, response invalid, or device unsupported')
    expect(consoleError).toHaveBeenCalledWith('Lifecycle statistics operation failed', expect.any(Error))
    expect(document.querySelector('.stats-grid')!.textContent).toContain('3661s')
    expect(device.clears).toEqual([false, false])
    wrapper.unmount()
  })
})
