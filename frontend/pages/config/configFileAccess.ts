// Where a configuration file comes from and goes to. In the application's window the shell's own
// file dialogs choose the path; a page opened in a browser cannot reach them, so it downloads the
// file and reads one through the browser's file picker instead.
import { isShellWindow } from '../../shell/bridge'
import { fileDialogs, files, type FileFilter } from '../../shell/fileAccess'

export interface ConfigFileAccess {
  /** Writes the text; false when the user cancelled the choice of a path. */
  save(proposedName: string, text: string, filters: FileFilter[]): Promise<boolean>
  /** The chosen file's name and text, or null when the user chose none. */
  open(filters: FileFilter[]): Promise<{ name: string; text: string } | null>
}

export const shellFileAccess: ConfigFileAccess = {
  async save(proposedName, text, filters) {
    const path = await fileDialogs.saveFile(filters, proposedName)
    if (!path) return false
    await files.writeTextFile(path, text)
    return true
  },
  async open(filters) {
    const path = await fileDialogs.openFile(filters)
    if (!path) return null
    return { name: path, text: await files.readTextFile(path) }
  },
}

function readText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '')
    reader.onerror = () => reject(reader.error ?? new Error('the file could not be read'))
    reader.readAsText(file, 'utf-8')
  })
}

const acceptOf = (filters: FileFilter[]) => filters.flatMap((filter) => filter.extensions.map((extension) => `.${extension}`)).join(',')

export const browserFileAccess: ConfigFileAccess = {
  async save(proposedName, text) {
    const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }))
    const link = document.createElement('a')
    link.href = url
    link.download = proposedName
    link.style.display = 'none'
    document.body.append(link)
    link.click()
    link.remove()
    // The download has taken its copy once the click was handled.
    setTimeout(() => URL.revokeObjectURL(url), 0)
    return true
  },
  open(filters) {
    return new Promise((resolve, reject) => {
      const input = document.createElement('input')
      input.type = 'file'
      input.accept = acceptOf(filters)
      input.style.display = 'none'
      input.dataset.configFileInput = ''
      const finish = () => input.remove()
      input.addEventListener('cancel', () => {
        finish()
        resolve(null)
      })
      input.addEventListener('change', () => {
        const file = input.files?.[0]
        finish()
        if (!file) {
          resolve(null)
          return
        }
        readText(file).then((text) => resolve({ name: file.name, text }), reject)
      })
      document.body.append(input)
      input.click()
    })
  },
}

export function configFileAccess(): ConfigFileAccess {
  return isShellWindow() ? shellFileAccess : browserFileAccess
}
