import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { browserFileAccess } from './configFileAccess'

const FILTERS = [{ name: 'JSON', extensions: ['json'] }]

beforeEach(() => {
  document.body.innerHTML = ''
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:config')
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
})

afterEach(() => vi.restoreAllMocks())

function pickerInput(): HTMLInputElement {
  return document.querySelector('input[type="file"]') as HTMLInputElement
}

describe('configuration files in a browser', () => {
  it('downloads the export under the proposed name and leaves no link behind', async () => {
    const clicked: HTMLAnchorElement[] = []
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this)
    })
    expect(await browserFileAccess.save('zelvoft-config-2025-03-01-14-05-09.json', '{}', FILTERS)).toBe(true)
    expect(clicked.map((link) => [link.download, link.href])).toEqual([['zelvoft-config-2025-03-01-14-05-09.json', 'blob:config']])
    expect(document.querySelector('a')).toBeNull()
  })

  it('reads the file the user picks, offering only JSON files', async () => {
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(() => {})
    const opened = browserFileAccess.open(FILTERS)
    const input = pickerInput()
    expect(input.accept).toBe('.json')
    Object.defineProperty(input, 'files', { value: [new File(['{"config": {}}'], 'dtu-a.json')] })
    input.dispatchEvent(new Event('change'))
    await expect(opened).resolves.toEqual({ name: 'dtu-a.json', text: '{"config": {}}' })
    expect(pickerInput()).toBeNull()
  })

  it('answers nothing when the user cancels the picker', async () => {
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(() => {})
    const opened = browserFileAccess.open(FILTERS)
    pickerInput().dispatchEvent(new Event('cancel'))
    await expect(opened).resolves.toBeNull()
  })
})
