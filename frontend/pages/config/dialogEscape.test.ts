// Esc on the dialogs of the configuration pages and the shell: it closes what the dialog's × closes
// (with the ×'s own effect), and a dialog without a × as a click on its mask would; where the ×
// is disabled or absent and the mask holds, Esc does nothing.
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { Quasar } from 'quasar'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Component } from 'vue'
import { schemaFixture } from '../../params/importSchemaFixture'
import ConfirmationDialog from '../../shell/components/ConfirmationDialog.vue'
import { appI18n } from '../../shell/i18n'
import { startComponentCase } from '../../shell/testing/componentCase'
import ActivityMaskDialog from './ActivityMaskDialog.vue'
import ChannelScanDialog from './ChannelScanDialog.vue'
import CommandPreviewDialog from './CommandPreviewDialog.vue'
import ConfigTransferDialog from './ConfigTransferDialog.vue'
import LinkTestDialog from './LinkTestDialog.vue'
import ModbusRtuBuilderDialog from './ModbusRtuBuilderDialog.vue'

beforeEach(startComponentCase)
enableAutoUnmount(afterEach)

async function open(component: Component, props: Record<string, unknown>) {
  const wrapper = mount(component, { props: { modelValue: true, ...props }, attachTo: document.body, global: { plugins: [Quasar, appI18n] } })
  await vi.advanceTimersByTimeAsync(50)
  await flushPromises()
  return wrapper
}

function pressEscape() {
  document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
}

const CLOSED = { 'update:modelValue': [[false]] }

describe.each([
  { name: 'a confirmation with its ×, as cancel', component: ConfirmationDialog, props: { title: 'Clear?', showClose: true }, emitted: { cancel: [[]], ...CLOSED } },
  { name: 'a confirmation without ×, as a mask click', component: ConfirmationDialog, props: { title: 'Clear?' }, emitted: CLOSED },
  { name: 'a task mask with its ×, cancelling the task', component: ActivityMaskDialog, props: { title: 'Connecting', closable: true }, emitted: { close: [[]] } },
  { name: 'a link test under way (its × stays enabled)', component: LinkTestDialog, props: { lorawanResult: { status: 'testing' } }, emitted: CLOSED },
  { name: 'the band map', component: ChannelScanDialog, props: { connected: true }, emitted: CLOSED },
  { name: 'the Modbus frame builder', component: ModbusRtuBuilderDialog, props: {}, emitted: CLOSED },
  { name: 'the command preview (its one button only closes it)', component: CommandPreviewDialog, props: { texts: ['AT+SAVE'] }, emitted: CLOSED },
  { name: 'the configuration transfer', component: ConfigTransferDialog, props: { config: {}, schema: schemaFixture }, emitted: CLOSED },
])('Esc on $name', ({ component, props, emitted }) => {
  it('closes it', async () => {
    const wrapper = await open(component, props)
    pressEscape()
    await flushPromises()
    expect(wrapper.emitted()).toMatchObject(emitted)
  })
})

describe('Esc where closing is not offered', () => {
  it('leaves a task mask without × open', async () => {
    const wrapper = await open(ActivityMaskDialog, { title: 'Reading' })
    pressEscape()
    expect(wrapper.emitted('close')).toBeUndefined()
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
  })

  it('leaves the configuration transfer open while it saves a file', async () => {
    const fileAccess = { save: vi.fn(() => new Promise<boolean>(() => {})), open: vi.fn() }
    const wrapper = await open(ConfigTransferDialog, { config: {}, schema: schemaFixture, fileAccess })
    document.querySelector<HTMLElement>('#app-area [data-test="transfer-export"]')!.click()
    await flushPromises()
    expect(fileAccess.save).toHaveBeenCalled()
    pressEscape()
    await flushPromises()
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
  })
})
