import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { Quasar } from 'quasar'
import { beforeEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { appI18n } from '../../shell/i18n'
import DesktopScriptTable from './DesktopScriptTable.vue'
import { RESTORE_COUNT } from './restoreCount'
import type { ScriptTableField, ScriptTableSection } from './scriptTableRows'

beforeEach(() => {
  appI18n.global.locale.value = 'en'
  setActivePinia(createPinia())
})

function section(periodType: string, slots = 17): ScriptTableSection {
  const field = (key: string, slot: number, extra: Partial<ScriptTableField> = {}): ScriptTableField => ({
    key,
    type: 'number',
    readonly: false,
    path: `script[${slot}].${key}`,
    value: 10,
    isChanged: false,
    ...extra,
  })
  return {
    subgroups: Array.from({ length: slots }, (_, slot) => ({
      key: `item_${slot}`,
      fields: [
        field('script', slot, { type: 'card', cardType: 'script-editor', size: 40, value: { hex: '41', script: 'A' } }),
        field('period', slot, { type: periodType, min: 1, max: 86400, unit: 's' }),
      ],
    })),
  }
}

function mountTable(props: { section: ScriptTableSection; selectable?: boolean; selectedIndex?: number }, restores = ref(0)) {
  return mount(DesktopScriptTable, { props, global: { plugins: [Quasar, appI18n], provide: { [RESTORE_COUNT]: restores } } })
}

describe('script table', () => {
  it('shows IDs 0 to 16 and the heartbeat packet in place of the first editor', () => {
    const wrapper = mountTable({ section: section('number') })
    const rows = wrapper.findAll('tbody tr')
    expect(rows.map((row) => row.find('td').text())).toEqual(Array.from({ length: 17 }, (_, slot) => String(slot)))
    expect(rows[0]!.text()).toContain('Heartbeat Packet')
    expect(rows[0]!.find('[data-test="payload-hex"]').exists()).toBe(false)
    expect(rows[1]!.find('[data-test="payload-hex"]').exists()).toBe(true)
  })

  it('selects a row by Enter when rows are selectable', async () => {
    const wrapper = mountTable({ section: section('number'), selectable: true, selectedIndex: 2 })
    await wrapper.findAll('tbody tr')[3]!.trigger('keydown', { key: 'Enter' })
    expect(wrapper.emitted('select-row')).toEqual([[3]])
    expect(wrapper.findAll('tbody tr')[2]!.classes()).toContain('script-table__row--selected')
  })

  it('keeps a half-typed digit through a heartbeat\'s copy of the same payload, and Restore drops it', async () => {
    const restores = ref(0)
    const wrapper = mountTable({ section: section('number', 2) }, restores)
    const box = wrapper.findAll('tbody tr')[1]!.find('[data-test="payload-hex"]')
    await box.setValue('41 C')
    await wrapper.setProps({ section: section('number', 2) })
    expect((box.element as HTMLTextAreaElement).value).toBe('41 C')
    restores.value += 1
    await wrapper.setProps({ section: section('number', 2) })
    expect((box.element as HTMLTextAreaElement).value).toBe('41')
  })

  it('hands an action period to the owner without selecting the row', async () => {
    const wrapper = mountTable({ section: section('action', 3), selectable: true })
    await wrapper.findAll('tbody tr')[1]!.find('.script-table__period').trigger('click')
    expect(wrapper.emitted('field-action')).toHaveLength(1)
    expect(wrapper.emitted('select-row')).toBeUndefined()
  })
})
