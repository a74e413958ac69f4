import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto'
import { describe, expect, it } from 'vitest'

import { decryptAes128Block, encryptAes128Block, expandAes128Key } from './aes128'

const bytes = (hex: string) => Uint8Array.from(Buffer.from(hex, 'hex'))
const hex = (data: Uint8Array) => Buffer.from(data).toString('hex')

describe('AES-128 block cipher', () => {
  // The standard's appendix examples: C.1 (the cipher example) and B (the worked example).
  it.each([
    ['000102030405060708090a0b0c0d0e0f', '00112233445566778899aabbccddeeff', '69c4e0d86a7b0430d8cdb78070b4c55a'],
    ['2b7e151628aed2a6abf7158809cf4f3c', '3243f6a8885a308d313198a2e0370734', '3925841d02dc09fbdc118597196a0b32'],
  ])('key %s turns %s into %s and back', (key, plain, cipher) => {
    const expanded = expandAes128Key(bytes(key))
    expect(hex(encryptAes128Block(expanded, bytes(plain)))).toBe(cipher)
    expect(hex(decryptAes128Block(expanded, bytes(cipher)))).toBe(plain)
  })

  it('agrees with OpenSSL in both directions on random keys and blocks', () => {
    for (let trial = 0; trial < 200; trial += 1) {
      const key = randomBytes(16)
      const block = randomBytes(16)
      const expanded = expandAes128Key(key)
      const encrypter = createCipheriv('aes-128-ecb', key, null).setAutoPadding(false)
      const decrypter = createDecipheriv('aes-128-ecb', key, null).setAutoPadding(false)
      const expectedCipher = encrypter.update(block).toString('hex')
      const expectedPlain = decrypter.update(block).toString('hex')
      expect(hex(encryptAes128Block(expanded, block))).toBe(expectedCipher)
      expect(hex(decryptAes128Block(expanded, block))).toBe(expectedPlain)
    }
  })

  it('leaves its input untouched, a Node Buffer included, and refuses keys and blocks of another size', () => {
    const key = expandAes128Key(new Uint8Array(16))
    const block = Buffer.from('00112233445566778899aabbccddeeff', 'hex')
    encryptAes128Block(key, block)
    decryptAes128Block(key, block)
    expect(hex(block)).toBe('00112233445566778899aabbccddeeff')
    expect(() => expandAes128Key(new Uint8Array(15))).toThrow(RangeError)
    expect(() => encryptAes128Block(key, new Uint8Array(17))).toThrow('AES-128 block must be 16 bytes, got 17')
    expect(() => decryptAes128Block(key, new Uint8Array(0))).toThrow(RangeError)
  })
})
