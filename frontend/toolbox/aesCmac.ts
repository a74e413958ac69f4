// AES-CMAC (RFC 4493) over the shared AES-128 block cipher: the message integrity code of
// LoRaWAN frames. Synchronous, because the packet parser runs in one step on a button press.
import { encryptAes128Block, expandAes128Key } from '../shell/crypto/aes128'

const BLOCK = 16
const RB = 0x87

/** One left shift of a 128-bit block; XORed with Rb when the bit shifted out was 1. */
function doubled(block: Uint8Array): Uint8Array {
  const out = new Uint8Array(BLOCK)
  for (let i = 0; i < BLOCK; i++) out[i] = ((block[i]! << 1) | (i + 1 < BLOCK ? block[i + 1]! >> 7 : 0)) & 0xff
  if (block[0]! & 0x80) out[BLOCK - 1]! ^= RB
  return out
}

function xorInto(target: Uint8Array, other: Uint8Array): void {
  for (let i = 0; i < BLOCK; i++) target[i]! ^= other[i]!
}

export function aesCmac(key: Uint8Array, message: Uint8Array): Uint8Array {
  const expanded = expandAes128Key(key)
  const k1 = doubled(encryptAes128Block(expanded, new Uint8Array(BLOCK)))
  const k2 = doubled(k1)

  const blockCount = Math.max(1, Math.ceil(message.length / BLOCK))
  const lastIsComplete = message.length > 0 && message.length % BLOCK === 0
  // The last block, XORed with K1 when complete, else padded with 0x80 and zeros and XORed with K2.
  const last = new Uint8Array(BLOCK)
  const lastStart = (blockCount - 1) * BLOCK
  last.set(message.subarray(lastStart))
  if (!lastIsComplete) last[message.length - lastStart] = 0x80
  xorInto(last, lastIsComplete ? k1 : k2)

  let state: Uint8Array = new Uint8Array(BLOCK)
  for (let i = 0; i < blockCount - 1; i++) {
    xorInto(state, message.subarray(i * BLOCK, (i + 1) * BLOCK))
    state = encryptAes128Block(expanded, state)
  }
  xorInto(state, last)
  return encryptAes128Block(expanded, state)
}
