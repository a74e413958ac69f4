import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import LogRowCells from './LogRowCells.vue'
import type { LogRow } from './logRows'

const RED_OK: LogRow = {
  id: 1,
  time: '2026-03-02 10:00:00.000',
  direction: 'rx',
  hex: '1B 5B 33 31 6D 4F 4B 20 64 6F 6E 65',
  ascii: '.[31mOK done',
  time_diff: '+0.010',
  segments: [
    { text: 'OK', hex: '4F4B', fg: 31, bg: 0, bold: false, dim: false, underline: false },
    { text: ' done', hex: '20646F6E65', fg: 0, bg: 0, bold: false, dim: false, underline: false },
  ],
}

const mountRow = (showHex: boolean) => mount(LogRowCells, { props: { row: RED_OK, showTime: true, showHex } })

describe('a log row', () => {
  it('shows the hex of every segment, a blank between segments', () => {
    expect(mountRow(true).find('.log-cells__hex').text()).toBe('4F 4B 20 64 6F 6E 65')
  })

  // A long record scrolls inside its own cells: the direction and the times stay where they are,
  // and the hex can be scrolled to without scrolling through the whole text first.
  it.each([
    [true, ['log-cells__data', 'log-cells__hex']],
    [false, ['log-cells__data']],
  ])('with Show HEX %s, %j scroll, each in a region of its own, and nothing else does', (showHex, scrolled) => {
    const row = mountRow(showHex)
    const scrollers = row.findAll('.log-cells__scroller')
    expect(scrollers.map((scroller) => scroller.classes().find((name) => name !== 'log-cells__scroller'))).toEqual(scrolled)
    for (const fixed of ['.log-cells__tag', '.log-cells__time', '.log-cells__diff']) {
      expect(row.find(fixed).element.closest('.log-cells__scroller')).toBeNull()
    }
  })
})
