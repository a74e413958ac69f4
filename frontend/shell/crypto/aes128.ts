// AES-128 on single 16-byte blocks, both directions, synchronously.
//
// The LoRaWAN packet parser and the firmware upload transform work block by block inside
// synchronous code, and the browser's Web Crypto offers AES only as promises and only in its
// chained modes, so the block cipher lives here. It follows the cipher's published definition
// (byte-oriented rounds over a 4x4 state, columns first) and is checked against the standard's
// own vectors and Node's OpenSSL in its tests. Speed is not a concern: packets are short and a
// firmware image is a few hundred kilobytes at most.

const BLOCK_BYTES = 16
const KEY_BYTES = 16
const ROUNDS = 10

/** A key expanded into its eleven round keys; build it once per key and reuse it. */
export interface Aes128Key {
  readonly roundKeys: Uint8Array
}

function multiplyInField(a: number, b: number): number {
  let product = 0
  for (let bit = 0; bit < 8; bit += 1) {
    if (b & 1) product ^= a
    const carry = a & 0x80
    a = (a << 1) & 0xff
    if (carry) a ^= 0x1b
    b >>= 1
  }
  return product
}

// The substitution box is derived rather than typed out: the multiplicative inverse in GF(2^8)
// followed by the standard's affine map, so no table of 256 numbers can hide a typo.
function buildSubstitutionBoxes(): { forward: Uint8Array; inverse: Uint8Array } {
  const forward = new Uint8Array(256)
  const inverse = new Uint8Array(256)
  for (let value = 0; value < 256; value += 1) {
    let reciprocal = 0
    if (value !== 0) {
      for (let candidate = 1; candidate < 256; candidate += 1) {
        if (multiplyInField(value, candidate) === 1) {
          reciprocal = candidate
          break
        }
      }
    }
    let substituted = reciprocal
    for (let shift = 1; shift <= 4; shift += 1) {
      substituted ^= ((reciprocal << shift) | (reciprocal >> (8 - shift))) & 0xff
    }
    substituted ^= 0x63
    forward[value] = substituted
    inverse[substituted] = value
  }
  return { forward, inverse }
}

const { forward: SBOX, inverse: INVERSE_SBOX } = buildSubstitutionBoxes()

// A copy, never a view: a Node Buffer's slice() shares its memory with the original.
function copyOf(block: Uint8Array): Uint8Array {
  return Uint8Array.from(block)
}

function requireLength(bytes: Uint8Array, length: number, what: string): void {
  if (bytes.length !== length) {
    throw new RangeError(`AES-128 ${what} must be ${length} bytes, got ${bytes.length}`)
  }
}

export function expandAes128Key(key: Uint8Array): Aes128Key {
  requireLength(key, KEY_BYTES, 'key')
  const roundKeys = new Uint8Array(BLOCK_BYTES * (ROUNDS + 1))
  roundKeys.set(key)
  let roundConstant = 1
  for (let offset = KEY_BYTES; offset < roundKeys.length; offset += 4) {
    let word = roundKeys.slice(offset - 4, offset)
    if (offset % KEY_BYTES === 0) {
      word = Uint8Array.of(
        SBOX[word[1]] ^ roundConstant,
        SBOX[word[2]],
        SBOX[word[3]],
        SBOX[word[0]],
      )
      roundConstant = multiplyInField(roundConstant, 2)
    }
    for (let index = 0; index < 4; index += 1) {
      roundKeys[offset + index] = roundKeys[offset - KEY_BYTES + index] ^ word[index]
    }
  }
  return { roundKeys }
}

function addRoundKey(state: Uint8Array, key: Aes128Key, round: number): void {
  const start = round * BLOCK_BYTES
  for (let index = 0; index < BLOCK_BYTES; index += 1) state[index] ^= key.roundKeys[start + index]
}

function substitute(state: Uint8Array, box: Uint8Array): void {
  for (let index = 0; index < BLOCK_BYTES; index += 1) state[index] = box[state[index]]
}

// The state is stored column by column, so row r of column c is state[4c + r]; row r moves
// r columns to the left when encrypting and to the right when decrypting.
function shiftRows(state: Uint8Array, direction: 1 | -1): void {
  const original = state.slice()
  for (let row = 1; row < 4; row += 1) {
    for (let column = 0; column < 4; column += 1) {
      const from = (column + direction * row + 4) % 4
      state[column * 4 + row] = original[from * 4 + row]
    }
  }
}

function mixColumns(state: Uint8Array, coefficients: readonly number[]): void {
  for (let column = 0; column < 4; column += 1) {
    const cells = state.slice(column * 4, column * 4 + 4)
    for (let row = 0; row < 4; row += 1) {
      let mixed = 0
      for (let term = 0; term < 4; term += 1) {
        mixed ^= multiplyInField(coefficients[(term - row + 4) % 4], cells[term])
      }
      state[column * 4 + row] = mixed
    }
  }
}

const MIX = [2, 3, 1, 1]
const INVERSE_MIX = [14, 11, 13, 9]

export function encryptAes128Block(key: Aes128Key, block: Uint8Array): Uint8Array {
  requireLength(block, BLOCK_BYTES, 'block')
  const state = copyOf(block)
  addRoundKey(state, key, 0)
  for (let round = 1; round <= ROUNDS; round += 1) {
    substitute(state, SBOX)
    shiftRows(state, 1)
    if (round !== ROUNDS) mixColumns(state, MIX)
    addRoundKey(state, key, round)
  }
  return state
}

export function decryptAes128Block(key: Aes128Key, block: Uint8Array): Uint8Array {
  requireLength(block, BLOCK_BYTES, 'block')
  const state = copyOf(block)
  addRoundKey(state, key, ROUNDS)
  for (let round = ROUNDS - 1; round >= 0; round -= 1) {
    shiftRows(state, -1)
    substitute(state, INVERSE_SBOX)
    addRoundKey(state, key, round)
    if (round !== 0) mixColumns(state, INVERSE_MIX)
  }
  return state
}
