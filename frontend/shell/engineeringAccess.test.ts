import { createHash } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import { ENGINEERING_ACCESS, matchesAccessCode } from './engineeringAccess'

const salt = 'test-salt'
const setting = { salt, sha256: createHash('sha256').update(salt + 'Abc123456').digest('hex') }

describe('engineering access code', () => {
  it.each([
    { code: 'Abc123456', matches: true },
    { code: 'abc123456', matches: false },
    { code: 'ABC123456', matches: false },
    { code: 'Abc123456 ', matches: false },
    { code: ' Abc123456', matches: false },
    { code: '', matches: false },
  ])('"$code" matches: $matches', async ({ code, matches }) => {
    expect(await matchesAccessCode(code, setting)).toBe(matches)
  })

  it('ships a salted digest, not the code', () => {
    expect(ENGINEERING_ACCESS.salt).toMatch(/^[0-9a-f]{32}$/)
    expect(ENGINEERING_ACCESS.sha256).toMatch(/^[0-9a-f]{64}$/)
    expect(Object.keys(ENGINEERING_ACCESS).sort()).toEqual(['salt', 'sha256'])
  })
})
