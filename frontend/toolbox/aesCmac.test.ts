import { describe, expect, it } from 'vitest'
import { aesCmac } from './aesCmac'

const bytes = (hex: string) => Uint8Array.from(hex.replace(/\s+/g, '').match(/../g) ?? [], (pair) => parseInt(pair, 16))
const hex = (data: Uint8Array) => Array.from(data, (b) => b.toString(16).padStart(2, '0')).join('')

const KEY = bytes('2b7e1516 28aed2a6 abf71588 09cf4f3c')
const MESSAGE = bytes(
  '6bc1bee2 2e409f96 e93d7e11 7393172a ae2d8a57 1e03ac9c 9eb76fac 45af8e51 30c81c46 a35ce411 e5fbc119 1a0a52ef f69f2445 df4f9b17 ad2b417b e66c3710',
)

describe('AES-CMAC', () => {
  it.each([
    { length: 0, mac: 'bb1d6929e95937287fa37d129b756746' },
    { length: 16, mac: '070a16b46b4d4144f79bdd9dd04a287c' },
    { length: 40, mac: 'dfa66747de9ae63030ca32611497c827' },
    { length: 64, mac: '51f0bebf7e3b9d92fc49741779363cfe' },
  ])('gives the published MAC of the $length-byte example', ({ length, mac }) => {
    expect(hex(aesCmac(KEY, MESSAGE.subarray(0, length)))).toBe(mac)
  })
})
