// The engineering dialog's access code is a setting of the application: the page carries only
// a salted SHA-256 digest of it and compares digests. This keeps the dialog out of casual
// reach; it is a gate in the user interface, not a security boundary.
//
// To change the code, put a new random salt and the digest of salt + code into
// engineeringAccess.json, for example:
//   salt=$(openssl rand -hex 16); printf '%s' "$salt<code>" | sha256sum
import defaultSetting from './engineeringAccess.json'

export interface AccessCodeSetting {
  salt: string
  /** Lower-case hex SHA-256 of salt + code (UTF-8). */
  sha256: string
}

export const ENGINEERING_ACCESS: AccessCodeSetting = defaultSetting

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('')
}

/** Exact match: letter case counts and nothing is trimmed. */
export async function matchesAccessCode(code: string, setting: AccessCodeSetting = ENGINEERING_ACCESS): Promise<boolean> {
  if (typeof crypto === 'undefined' || crypto.subtle === undefined) {
    console.warn('No digest function in this page; the engineering dialog stays locked.')
    return false
  }
  return (await sha256Hex(setting.salt + code)) === setting.sha256.toLowerCase()
}
