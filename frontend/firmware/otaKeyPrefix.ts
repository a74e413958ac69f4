// The 12-byte prefix of the upload's block transform key. Its value belongs to the device
// maker, so the program ships none: it is read from a settings file in the application's
// configuration folder, and while it is missing no upload starts (a guessed value would send
// garbled firmware to a real device).
//
//   <configuration folder>/ota_settings.json: {"keyPrefix": "<24 hexadecimal digits>"}
import { invoke } from '../shell/bridge'
import { OTA_KEY_PREFIX_BYTES } from './otaPackets'

export const OTA_SETTINGS_FILE = 'ota_settings.json'
/** The shell's number of the application configuration folder. */
const APP_CONFIG_FOLDER = 13

/** The prefix of a settings text; null when the text sets none; throws on a malformed value. */
export function parseOtaKeyPrefixSetting(text: string): Uint8Array | null {
  let settings: unknown
  try {
    settings = JSON.parse(text)
  } catch {
    throw new Error(`${OTA_SETTINGS_FILE} 不是有效的 JSON`)
  }
  const value = typeof settings === 'object' && settings !== null ? (settings as Record<string, unknown>).keyPrefix : undefined
  if (value === undefined || value === null || value === '') return null
  const digits = typeof value === 'string' ? value.replace(/\s+/g, '') : ''
  if (!new RegExp(`^[0-9a-fA-F]{${OTA_KEY_PREFIX_BYTES * 2}}$`).test(digits)) {
    throw new Error(`${OTA_SETTINGS_FILE} 中的 keyPrefix 必须是 ${OTA_KEY_PREFIX_BYTES * 2} 位十六进制数字`)
  }
  return Uint8Array.from({ length: OTA_KEY_PREFIX_BYTES }, (_, index) =>
    Number.parseInt(digits.slice(index * 2, index * 2 + 2), 16),
  )
}

/** The configured prefix; null when the settings file is missing or sets none. */
export async function loadOtaKeyPrefix(
  readSettings: () => Promise<string> = () =>
    invoke<string>('plugin:fs|read_text_file', { path: OTA_SETTINGS_FILE, options: { baseDir: APP_CONFIG_FOLDER } }),
): Promise<Uint8Array | null> {
  let text: string
  try {
    text = await readSettings()
  } catch {
    return null
  }
  return parseOtaKeyPrefixSetting(text)
}
