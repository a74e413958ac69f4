// The desktop shell's file dialogs, file commands and folder paths as the pages use them. Every
// call rejects with an error text; a dialog the user cancels answers null.

import { invoke } from './bridge'

/** A filter of the file dialogs: a name and the extensions it shows, without dots. */
export interface FileFilter {
  name: string
  extensions: string[]
}

export interface FolderEntry {
  name: string
  isFile: boolean
  isDirectory: boolean
}

/** Folders the shell resolves by number (its "base directory" codes). */
const APP_CONFIG_FOLDER = 13

export const fileDialogs = {
  openFile: (filters: FileFilter[]) =>
    invoke<string | null>('plugin:dialog|open', { options: { filters, multiple: false, directory: false } }),
  saveFile: (filters: FileFilter[], defaultPath: string) =>
    invoke<string | null>('plugin:dialog|save', { options: { filters, defaultPath } }),
}

export const files = {
  readFolder: (path: string) => invoke<FolderEntry[]>('plugin:fs|read_dir', { path, options: {} }),
  readTextFile: (path: string) => invoke<string>('plugin:fs|read_text_file', { path, options: {} }),
  writeTextFile: (path: string, data: string) => invoke<void>('plugin:fs|write_text_file', { path, data, options: {} }),
}

export const folderPaths = {
  /** The per-user configuration folder, into which the installation's resources are copied. */
  appConfigFolder: () => invoke<string>('plugin:path|resolve_directory', { directory: APP_CONFIG_FOLDER }),
  join: (...paths: string[]) => invoke<string>('plugin:path|join', { paths }),
}
