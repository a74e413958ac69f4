import { describe, expect, it, vi } from 'vitest'

import { STORAGE_KEYS } from '../../shell/storageKeys'
import { CommandGroupBook, proposedImportName, type GroupBookServices } from './commandGroupBook'
import { createSerialSend } from './serialSendRecords'

const PRESET_FOLDER = '/config/resources/config'

function harness(options: { stored?: Record<string, string>; presets?: Record<string, string>; picked?: { path: string; text: string } } = {}) {
  const storage = new Map(Object.entries(options.stored ?? {}))
  const notices: string[] = []
  const written: Record<string, string> = {}
  const services: GroupBookServices = {
    storage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => void storage.set(key, value) },
    translate: (key) => (key === 'desktop.serialSendPanel.defaultGroup' ? 'Default Group' : key),
    notice: {
      success: (text) => notices.push(`success ${text}`),
      warning: (text) => notices.push(`warning ${text}`),
      error: (text) => notices.push(`error ${text}`),
    },
    files: {
      readFolder: async (path) => {
        if (path !== PRESET_FOLDER || !options.presets) throw new Error('no such folder')
        return Object.keys(options.presets).map((name) => ({ name, isFile: true }))
      },
      readTextFile: async (path) => {
        if (options.picked && path === options.picked.path) return options.picked.text
        return options.presets![path.slice(PRESET_FOLDER.length + 1)]
      },
      writeTextFile: async (path, text) => void (written[path] = text),
    },
    dialogs: {
      openFile: async () => options.picked?.path ?? null,
      saveFile: async (_filters, defaultPath) => `/exports/${defaultPath}`,
    },
    paths: { appConfigFolder: async () => '/config', join: async (...parts) => parts.join('/') },
    console: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
  }
  const book = new CommandGroupBook(services)
  const storedGroups = () => storage.get(STORAGE_KEYS.SERIAL_SAVED_COMMANDS)
  return { book, notices, written, storedGroups, services }
}

const entry = (label: string, name = 'DATA', send_hex = true) => createSerialSend({ label, name, send_hex })

describe('stored groups', () => {
  it('reads the old list form as the default group and stores the object form at the next change', () => {
    const { book, storedGroups } = harness({
      stored: { [STORAGE_KEYS.SERIAL_SAVED_COMMANDS]: JSON.stringify([{ label: 'AT', name: 'probe' }]) },
    })
    book.loadStored()
    expect([...book.groups.keys()]).toEqual(['Default Group'])
    expect(book.current?.data_list).toEqual([{ label: 'AT', name: 'probe', send_hex: false, add_crlf: false }])
    book.saveEntry(entry('01 02'), -1)
    expect(JSON.parse(storedGroups()!)['Default Group'].data_list).toHaveLength(2)
  })

  it('keeps groups in the order they were added, numeric and "__proto__" names included', () => {
    const { book, storedGroups } = harness({
      stored: {
        [STORAGE_KEYS.SERIAL_SAVED_COMMANDS]: '{"Lab":{"data_list":[]},"2":[],"__proto__":{"show_hex":true},"bad":7}',
        [STORAGE_KEYS.SERIAL_CURRENT_GROUP]: '__proto__',
      },
    })
    book.loadStored()
    expect([...book.groups.keys()]).toEqual(['Lab', '2', '__proto__'])
    expect(book.currentGroup).toBe('__proto__')
    expect(book.current?.show_hex).toBe(true)
    book.store()
    expect(storedGroups()!.indexOf('"Lab"')).toBeLessThan(storedGroups()!.indexOf('"2"'))
    expect(Object.getPrototypeOf(JSON.parse(storedGroups()!))).toBe(Object.prototype)
  })

  it('starts with the default group when the stored text is broken, and picks the first group for an unknown current one', () => {
    const broken = harness({ stored: { [STORAGE_KEYS.SERIAL_SAVED_COMMANDS]: '{"Lab": [' } })
    broken.book.loadStored()
    expect([...broken.book.groups.keys()]).toEqual(['Default Group'])
    const unknown = harness({
      stored: { [STORAGE_KEYS.SERIAL_SAVED_COMMANDS]: '{"Lab":[]}', [STORAGE_KEYS.SERIAL_CURRENT_GROUP]: 'Gone' },
    })
    unknown.book.loadStored()
    expect(unknown.book.currentGroup).toBe('Lab')
  })
})

describe('preset groups', () => {
  it('adds preset files the user lacks, skips broken ones, and brings a deleted preset back', async () => {
    const presets = {
      'config_instr_AT.json': JSON.stringify([{ label: 'AT' }, { label: 'AT+INFO?' }]),
      'config_instr_Modbus.json': JSON.stringify({ send_hex: true, data_list: [{ label: '01 03 00 00 00 01 84 0A' }] }),
      'config_instr_Broken.json': '{',
      'config_instr_Number.json': '42',
      'notes.json': '[]',
    }
    const { book, storedGroups } = harness({ presets })
    await book.loadPresets()
    expect([...book.groups.keys()]).toEqual(['Default Group', 'AT', 'Modbus'])
    expect(book.groups.get('AT')?.data_list).toHaveLength(2)
    expect(JSON.parse(storedGroups()!)).toHaveProperty('Modbus')
    book.selectGroup('AT')
    book.deleteCurrentGroup()
    await book.loadPresets()
    expect(book.groups.has('AT')).toBe(true)
  })

  it('leaves a group the user already has alone, and ends quietly without the folder', async () => {
    const { book } = harness({
      stored: { [STORAGE_KEYS.SERIAL_SAVED_COMMANDS]: '{"AT":[{"label":"mine"}]}' },
      presets: { 'config_instr_AT.json': '[{"label":"preset"}]' },
    })
    book.loadStored()
    await book.loadPresets()
    expect(book.groups.get('AT')?.data_list.map((item) => item.label)).toEqual(['mine'])
    const withoutFolder = harness()
    await withoutFolder.book.loadPresets()
    expect(withoutFolder.services.console.info).toHaveBeenCalledWith('Presets directory not found or not accessible yet, skipping...')
  })
})

describe('entries and groups', () => {
  it('finds entries by label or name ignoring case', () => {
    const { book } = harness()
    book.saveEntry(entry('01 03 00 00 00 01', 'MODBUS READ'), -1)
    book.saveEntry(entry('AT', 'probe', false), -1)
    expect(book.visibleEntries('modbus').map((item) => item.name)).toEqual(['MODBUS READ'])
    expect(book.visibleEntries('')).toHaveLength(2)
  })

  it('says the group is empty until it holds a command, then that a search matched nothing', () => {
    const { book } = harness()
    expect(book.emptyListTextKey('')).toBe('desktop.serialSendPanel.emptyGroup')
    expect(book.emptyListTextKey('modbus')).toBe('desktop.serialSendPanel.emptyGroup')
    book.saveEntry(entry('AT', 'probe', false), -1)
    expect(book.emptyListTextKey('modbus')).toBe('desktop.serialSendPanel.emptySearch')
  })

  it.each([
    ['hex that is not whole bytes', entry('01 0'), ['warning desktop.serialSendPanel.invalidHex'], 0],
    ['an empty hex entry', entry(''), ['warning desktop.serialSendPanel.emptyData'], 0],
    ['an empty text entry', entry('', '', false), ['success desktop.serialSendPanel.addSuccess'], 1],
  ])('saving %s', (_case, candidate, expectedNotices, expectedCount) => {
    const { book, notices } = harness()
    book.saveEntry(candidate, -1)
    expect(notices).toEqual(expectedNotices)
    expect(book.current?.data_list).toHaveLength(expectedCount)
  })

  it('replaces an edited entry in place and removes a deleted one', () => {
    const { book } = harness()
    book.saveEntry(entry('01'), -1)
    book.saveEntry(entry('02'), 0)
    expect(book.current?.data_list.map((item) => item.label)).toEqual(['02'])
    book.deleteEntry(book.current!.data_list[0])
    expect(book.current?.data_list).toEqual([])
  })

  it('refuses empty, taken and only group changes', () => {
    const { book, notices } = harness()
    const settings = { send_hex: true, add_crlf: false, show_hex: false, show_datatime: true }
    expect(book.createGroup('  ', settings)).toBe(false)
    expect(book.createGroup('Default Group', settings)).toBe(false)
    expect(book.deleteCurrentGroup()).toBe(false)
    expect(notices).toEqual([
      'warning desktop.serialSendPanel.emptyGroupName',
      'warning desktop.serialSendPanel.groupExists',
      'warning desktop.serialSendPanel.keepOneGroup',
    ])
    expect(book.createGroup(' Lab ', settings)).toBe(true)
    expect(book.currentGroup).toBe('Lab')
    expect(book.current).toMatchObject(settings)
    expect(book.deleteCurrentGroup()).toBe(true)
    expect(book.currentGroup).toBe('Default Group')
  })
})

describe('group files', () => {
  it('exports the current group with two-space indentation under its group file name', async () => {
    const { book, written } = harness()
    book.saveEntry(entry('01'), -1)
    await book.exportCurrentGroup()
    const text = written['/exports/config_instr_Default Group.json']
    expect(text).toContain('\n  "show_datatime": false')
    expect(JSON.parse(text).data_list[0].label).toBe('01')
  })

  it.each([
    ['a command list', '[{"label":"AT"}]', [], 1],
    ['a group', '{"show_hex":true,"data_list":[{"label":"AT"},5]}', [], 1],
    ['a record of another shape', '{"something":1}', ['warning desktop.serialSendPanel.formatWarning'], 0],
  ])('imports %s', async (_case, text, warnings, entries) => {
    const { book, notices } = harness({ picked: { path: 'C:\\files\\config_instr_Lab.json', text } })
    const read = await book.readImportFile()
    expect(notices).toEqual(warnings)
    expect(read?.name).toBe('Lab')
    expect(read?.group.data_list).toHaveLength(entries)
    expect(book.confirmImport(read!.name, read!.group)).toBe(true)
    expect(book.currentGroup).toBe('Lab')
  })

  it.each([
    ['not JSON', '{', /^error common.failed: /],
    ['a number', '42', 'error common.failed: the file holds neither a command list nor a command group'],
    ['a text', '"AT"', 'error common.failed: the file holds neither a command list nor a command group'],
  ])('refuses a file that is %s', async (_case, text, expected) => {
    const { book, notices } = harness({ picked: { path: '/files/x.json', text } })
    expect(await book.readImportFile()).toBeUndefined()
    expect(notices).toEqual([expect.stringMatching(expected)])
  })

  it.each([
    ['/a/config_instr_Lab.json', 'Lab'],
    ['C:\\a\\plain.json', 'plain'],
    ['/a/', 'imported_command'],
  ])('proposes a name for %s', (path, name) => {
    expect(proposedImportName(path)).toBe(name)
  })
})
