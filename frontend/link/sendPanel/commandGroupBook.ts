// The send panel's saved commands: named groups of entries, kept in the order they were added,
// stored in local storage after every change, extended by preset files from the configuration
// folder, exported to and imported from group files. Plain TypeScript over injected services,
// so the rules run without a page; the panel component only binds them to its controls.

import { STORAGE_KEYS } from '../../shell/storageKeys'
import { isHexText } from '../../shell/utils/hexText'
import { createSerialCfg, createSerialSend, isPlainRecord, type SerialCfg, type SerialSend } from './serialSendRecords'
import { parseOrderedJson, stringifyOrderedObject } from './orderedObjectText'

export const GROUP_FILE_PREFIX = 'config_instr_'
export const GROUP_FILE_SUFFIX = '.json'
export const GROUP_NAME_MAX_LENGTH = 32
export const ENTRY_DEFAULT_NAME = 'DATA'
const IMPORTED_NAME_FALLBACK = 'imported_command'
const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }]

export interface GroupBookServices {
  storage: Pick<Storage, 'getItem' | 'setItem'>
  translate: (key: string) => string
  notice: {
    success: (text: string) => void
    warning: (text: string) => void
    error: (text: string) => void
  }
  files: {
    readFolder: (path: string) => Promise<{ name: string; isFile: boolean }[]>
    readTextFile: (path: string) => Promise<string>
    writeTextFile: (path: string, text: string) => Promise<void>
  }
  dialogs: {
    openFile: (filters: typeof JSON_FILTER) => Promise<string | null>
    saveFile: (filters: typeof JSON_FILTER, defaultPath: string) => Promise<string | null>
  }
  paths: {
    appConfigFolder: () => Promise<string>
    join: (...parts: string[]) => Promise<string>
  }
  console: Pick<Console, 'info' | 'warn' | 'error'>
}

/** A group file's content once read: its entries and settings, or why it cannot be a group. */
type GroupFileContent = { group: SerialCfg; looksLikeGroup: boolean } | { refusal: string }

/**
 * Reads what a group file or a stored group holds: a list of entries is the group's list, a
 * record is the group; anything else cannot be a group.
 */
export function groupFromFileContent(data: unknown): GroupFileContent {
  if (Array.isArray(data)) return { group: createSerialCfg({ data_list: data }), looksLikeGroup: true }
  if (isPlainRecord(data)) {
    const looksLikeGroup = Object.hasOwn(data, 'data_list') || Object.hasOwn(data, 'show_hex')
    return { group: createSerialCfg(data), looksLikeGroup }
  }
  return { refusal: 'the file holds neither a command list nor a command group' }
}

/** The group name an imported file suggests: its file name without the group-file affixes. */
export function proposedImportName(path: string): string {
  const last = path.replace(/\\/g, '/').split('/').pop() ?? ''
  if (last === '') return IMPORTED_NAME_FALLBACK
  const withoutSuffix = last.replace(GROUP_FILE_SUFFIX, '')
  return withoutSuffix.startsWith(GROUP_FILE_PREFIX) ? withoutSuffix.slice(GROUP_FILE_PREFIX.length) : withoutSuffix
}

export function presetGroupName(fileName: string): string | undefined {
  if (!fileName.startsWith(GROUP_FILE_PREFIX) || !fileName.endsWith(GROUP_FILE_SUFFIX)) return undefined
  return fileName.replace(GROUP_FILE_PREFIX, '').replace(GROUP_FILE_SUFFIX, '')
}

export function entryMatches(entry: SerialSend, search: string): boolean {
  const wanted = search.toLowerCase()
  return (entry.label ?? '').toLowerCase().includes(wanted) || (entry.name ?? '').toLowerCase().includes(wanted)
}

/** Send data that is fit to send, or the catalog key of the warning that refuses it. */
export function checkSendData(label: string, sendHex: boolean): string | undefined {
  if (label.trim() === '') return 'desktop.serialSendPanel.emptyData'
  if (sendHex && !isHexText(label)) return 'desktop.serialSendPanel.invalidHex'
  return undefined
}

export class CommandGroupBook {
  readonly groups = new Map<string, SerialCfg>()
  currentGroup: string

  constructor(private readonly services: GroupBookServices) {
    this.currentGroup = this.defaultGroupName()
    this.groups.set(this.currentGroup, createSerialCfg())
  }

  defaultGroupName(): string {
    return this.services.translate('desktop.serialSendPanel.defaultGroup')
  }

  get current(): SerialCfg | undefined {
    return this.groups.get(this.currentGroup)
  }

  /** The stored groups (the old form, a bare list, becomes the default group). */
  loadStored(): void {
    const text = this.services.storage.getItem(STORAGE_KEYS.SERIAL_SAVED_COMMANDS)
    if (text) {
      try {
        const parsed = parseOrderedJson(text)
        if ('members' in parsed) {
          this.groups.clear()
          for (const [name, value] of parsed.members) {
            const content = groupFromFileContent(value)
            if ('group' in content) this.groups.set(name, content.group)
          }
        } else if (Array.isArray(parsed.value)) {
          this.groups.clear()
          this.groups.set(this.defaultGroupName(), createSerialCfg({ data_list: parsed.value }))
        }
      } catch (error) {
        this.services.console.error('Failed to read the saved serial commands:', error)
      }
    }
    const stored = this.services.storage.getItem(STORAGE_KEYS.SERIAL_CURRENT_GROUP)
    if (stored !== null && this.groups.has(stored)) this.currentGroup = stored
    else if (!this.groups.has(this.currentGroup)) this.currentGroup = this.firstGroupName()
  }

  /** Adds the preset groups of the configuration folder that the user does not have. */
  async loadPresets(): Promise<void> {
    const { files, paths, console } = this.services
    try {
      const folder = await paths.join(await paths.appConfigFolder(), 'resources', 'config')
      let entries: { name: string; isFile: boolean }[]
      try {
        entries = await files.readFolder(folder)
      } catch {
        console.info('Presets directory not found or not accessible yet, skipping...')
        return
      }
      let added = false
      for (const entry of entries) {
        const name = entry.isFile ? presetGroupName(entry.name) : undefined
        if (name === undefined || this.groups.has(name)) continue
        try {
          const content = groupFromFileContent(JSON.parse(await files.readTextFile(await paths.join(folder, entry.name))))
          if ('refusal' in content) throw new Error(content.refusal)
          this.groups.set(name, content.group)
          added = true
        } catch (error) {
          console.error(`Failed to parse ${entry.name}`, error)
        }
      }
      if (added) this.store()
    } catch (error) {
      console.error('Failed to load system presets:', error)
    }
  }

  store(): void {
    this.services.storage.setItem(STORAGE_KEYS.SERIAL_SAVED_COMMANDS, stringifyOrderedObject(this.groups))
  }

  selectGroup(name: string): void {
    this.currentGroup = name
    this.services.storage.setItem(STORAGE_KEYS.SERIAL_CURRENT_GROUP, name)
  }

  /** Takes the send box's modes into the current group when they differ. */
  followSendModes(sendHex: boolean, addCrlf: boolean): void {
    const group = this.current
    if (!group || (group.send_hex === sendHex && group.add_crlf === addCrlf)) return
    group.send_hex = sendHex
    group.add_crlf = addCrlf
    this.store()
  }

  visibleEntries(search: string): SerialSend[] {
    const list = this.current?.data_list ?? []
    return search ? list.filter((entry) => entryMatches(entry, search)) : list
  }

  /** What an empty list says: that the search matched nothing, or that the group holds no commands yet. */
  emptyListTextKey(search: string): string {
    return search && (this.current?.data_list.length ?? 0) > 0 ? 'desktop.serialSendPanel.emptySearch' : 'desktop.serialSendPanel.emptyGroup'
  }

  /** Adds an entry (editIndex -1) or replaces the one at editIndex; false when refused. */
  saveEntry(entry: SerialSend, editIndex: number): boolean {
    const { notice, translate } = this.services
    if (entry.send_hex) {
      const refusal = checkSendData(entry.label, true)
      if (refusal) {
        notice.warning(translate(refusal))
        return false
      }
    }
    let group = this.current
    if (!group) {
      group = createSerialCfg()
      this.groups.set(this.currentGroup, group)
    }
    const saved = createSerialSend({ ...entry, name: entry.name || ENTRY_DEFAULT_NAME })
    if (editIndex >= 0 && editIndex < group.data_list.length) {
      group.data_list[editIndex] = saved
      notice.success(translate('desktop.serialSendPanel.editSuccess'))
    } else {
      group.data_list.push(saved)
      notice.success(translate('desktop.serialSendPanel.addSuccess'))
    }
    this.store()
    return true
  }

  deleteEntry(entry: SerialSend): void {
    const list = this.current?.data_list
    const position = list?.indexOf(entry) ?? -1
    if (!list || position < 0) return
    list.splice(position, 1)
    this.store()
    this.services.notice.success(this.services.translate('desktop.serialSendPanel.deleteSuccess'))
  }

  /** The catalog key that refuses a new group's name, or undefined when it is free. */
  private refuseGroupName(name: string): string | undefined {
    if (name === '') return 'desktop.serialSendPanel.emptyGroupName'
    if (this.groups.has(name)) return 'desktop.serialSendPanel.groupExists'
    return undefined
  }

  private addGroup(rawName: string, group: SerialCfg, successKey: string): boolean {
    const name = rawName.trim()
    const refusal = this.refuseGroupName(name)
    if (refusal) {
      this.services.notice.warning(this.services.translate(refusal))
      return false
    }
    this.groups.set(name, group)
    this.selectGroup(name)
    this.store()
    this.services.notice.success(this.services.translate(successKey))
    return true
  }

  createGroup(name: string, settings: Pick<SerialCfg, 'send_hex' | 'add_crlf' | 'show_hex' | 'show_datatime'>): boolean {
    return this.addGroup(name, createSerialCfg(settings), 'desktop.serialSendPanel.groupCreated')
  }

  deleteCurrentGroup(): boolean {
    if (this.groups.size <= 1) {
      this.services.notice.warning(this.services.translate('desktop.serialSendPanel.keepOneGroup'))
      return false
    }
    this.groups.delete(this.currentGroup)
    this.selectGroup(this.firstGroupName())
    this.store()
    this.services.notice.success(this.services.translate('desktop.serialSendPanel.groupDeleted'))
    return true
  }

  async exportCurrentGroup(): Promise<void> {
    const { dialogs, files, notice, translate } = this.services
    try {
      const path = await dialogs.saveFile(JSON_FILTER, `${GROUP_FILE_PREFIX}${this.currentGroup}${GROUP_FILE_SUFFIX}`)
      if (!path) return
      await files.writeTextFile(path, JSON.stringify(this.current ?? createSerialCfg(), null, 2))
      notice.success(translate('common.success'))
    } catch (error) {
      notice.error(`${translate('common.failed')}: ${errorMessage(error)}`)
    }
  }

  /** Reads a group file the user picks; undefined when cancelled or refused. */
  async readImportFile(): Promise<{ name: string; group: SerialCfg } | undefined> {
    const { dialogs, files, notice, translate } = this.services
    try {
      const path = await dialogs.openFile(JSON_FILTER)
      if (!path) return undefined
      const content = groupFromFileContent(JSON.parse(await files.readTextFile(path)))
      if ('refusal' in content) throw new Error(content.refusal)
      if (!content.looksLikeGroup) notice.warning(translate('desktop.serialSendPanel.formatWarning'))
      return { name: proposedImportName(path), group: content.group }
    } catch (error) {
      notice.error(`${translate('common.failed')}: ${errorMessage(error)}`)
      return undefined
    }
  }

  confirmImport(name: string, group: SerialCfg): boolean {
    return this.addGroup(name, group, 'common.success')
  }

  private firstGroupName(): string {
    return this.groups.keys().next().value ?? this.defaultGroupName()
  }
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}
