import { describe, expect, it } from 'vitest'
import { build_frame } from './frameCodec'
import { BUFFER_MAX_SIZE, FrameReassembler } from './frameReassembler'

function collect(chunks: number[][], reassembler = new FrameReassembler()): { frames: number[][]; reassembler: FrameReassembler } {
  const frames: number[][] = []
  for (const chunk of chunks) reassembler.push(chunk, (frame) => frames.push(frame))
  return { frames, reassembler }
}

const devType = [0xce, 0xde, 0x03, 0x01, 0x02, 0xec, 0xed]

describe('frame reassembly', () => {
  it('drops junk before a header', () => {
    expect(collect([[0x00, 0x11, ...devType]]).frames).toEqual([devType])
  })

  it('keeps a lone CE that may begin a header, and nothing else of a junk chunk', () => {
    const { frames, reassembler } = collect([[0x01, 0x02, 0xce]])
    expect(frames).toEqual([])
    expect(reassembler.heldBytes()).toEqual([0xce])
    expect(collect([[0x01, 0xce], devType.slice(1)]).frames).toEqual([devType])
    expect(collect([[0x01, 0x02]]).reassembler.length).toBe(0)
  })

  it.each(Array.from({ length: devType.length - 1 }, (_, i) => i + 1))('delivers a frame split after byte %i once', (cut) => {
    expect(collect([devType.slice(0, cut), devType.slice(cut)]).frames).toEqual([devType])
  })

  it('delivers two frames of one chunk in order', () => {
    const second = build_frame(0x11, [1, 2, 3, 4, 5, 6, 7, 8])
    expect(collect([[...devType, ...second]]).frames).toEqual([devType, second])
  })

  it('throws a full buffer away and goes on with the rest of the chunk', () => {
    let overflows = 0
    const reassembler = new FrameReassembler(() => (overflows += 1))
    const header = [0xce, 0xde, 0x03]
    const filler = Array<number>(BUFFER_MAX_SIZE - header.length).fill(0x00)
    const { frames } = collect([[...header, ...filler, ...devType]], reassembler)
    expect(overflows).toBe(1)
    expect(frames).toEqual([devType])
  })

  describe('data holding the trailer bytes', () => {
    // An 8-byte DevEUI whose bytes contain EC ED.
    const eui = [0x70, 0xb3, 0xec, 0xed, 0x00, 0x00, 0x12, 0x34]
    const euiFrame = build_frame(0x11, eui)

    it('checks again up to the next trailer and delivers the whole frame', () => {
      expect(collect([euiFrame]).frames).toEqual([euiFrame])
    })

    it('holds the bytes until the next trailer arrives', () => {
      const { frames, reassembler } = collect([euiFrame.slice(0, 8)])
      expect(frames).toEqual([])
      reassembler.push(euiFrame.slice(8), (frame) => frames.push(frame))
      expect(frames).toEqual([euiFrame])
    })

    it.each(Array.from({ length: euiFrame.length - 1 }, (_, i) => i + 1))('delivers it once when split after byte %i', (cut) => {
      expect(collect([euiFrame.slice(0, cut), euiFrame.slice(cut)]).frames).toEqual([euiFrame])
    })

    it('delivers it and the frame behind it from one chunk', () => {
      expect(collect([[...euiFrame, ...devType]]).frames).toEqual([euiFrame, devType])
    })

    it('handles data with the trailer bytes twice', () => {
      const frame = build_frame(0x13, [0xec, 0xed, 1, 0xec, 0xed, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])
      expect(collect([frame]).frames).toEqual([frame])
    })

    it('gives out a bad frame cut at its first trailer and keeps the good frame behind it', () => {
      const bad = [0xce, 0xde, 0x11, 0x01, 0x02, 0x77, 0xec, 0xed, 0x05]
      const { frames } = collect([bad, devType])
      expect(frames).toEqual([bad.slice(0, 8), devType])
    })

    it('keeps the header of a good frame that arrives in pieces behind a bad one', () => {
      const bad = [0xce, 0xde, 0x11, 0x01, 0x02, 0x77, 0xec, 0xed]
      const { frames } = collect([bad, [0xce], devType.slice(1)])
      expect(frames).toEqual([bad, devType])
    })

    it('leaves frames that check at their first trailer as they were', () => {
      const frame = build_frame(0x11, [1, 2, 3, 4, 5, 6, 7, 8])
      const { frames, reassembler } = collect([[...frame, 0xec, 0xed]])
      expect(frames).toEqual([frame])
      expect(reassembler.length).toBe(0)
    })
  })

  describe('a frame behind a cut-off start', () => {
    // SensorData: device type, then a reading as a big-endian float (23.5).
    const sensorData = build_frame(0x54, [0x01, 0x41, 0xbc, 0x00, 0x00])
    // The same reading whose device type and float happen to begin with the header bytes.
    const headerInData = build_frame(0x54, [0xce, 0xde, 0x12, 0x34, 0x56])
    // Instruction 0x10 is CE XOR DE, so data that hold a whole frame check as well: both the
    // outer frame and the one in its data check at the same trailer.
    const frameInData = [0xce, 0xde, 0x10, ...devType]
    const cutOffStarts = [
      ['header and instruction', [0xce, 0xde, 0x01]],
      ['header, instruction and a data byte', [0xce, 0xde, 0x01, 0x1b]],
      ['header alone', [0xce, 0xde]],
    ] as const
    const deliveries = [
      ['in one chunk', (bytes: number[]) => [bytes]],
      ['byte by byte', (bytes: number[]) => bytes.map((byte) => [byte])],
    ] as const
    const cases = cutOffStarts.flatMap(([start, cut]) => deliveries.map(([how, split]) => [start, how, cut, split] as const))

    it.each(cases)('drops a cut-off start (%s) and delivers the whole frame behind it, %s', (_start, _how, cut, split) => {
      for (const frame of [sensorData, headerInData, frameInData]) {
        const { frames, reassembler } = collect(split([...cut, ...frame]))
        expect(frames).toEqual([frame])
        expect(reassembler.length).toBe(0)
      }
    })

    // Data holding the header bytes and then the trailer bytes: the pieces from the inner header
    // to the inner trailer are too short to be frames (4 and 5 bytes) or do not check.
    const headerAndTrailerInData = [
      build_frame(0x54, [0x01, 0xce, 0xde, 0xec, 0xed, 0x02]),
      build_frame(0x54, [0x01, 0xce, 0xde, 0x00, 0xec, 0xed, 0x02]),
      build_frame(0x54, [0xce, 0xde, 0x05, 0x07, 0xec, 0xed, 0x09]),
    ]

    it.each(deliveries)('never cuts a frame that checks at the header bytes in its data, %s', (_how, split) => {
      for (const frame of [headerInData, frameInData, ...headerAndTrailerInData]) {
        expect(collect(split([...frame, ...devType])).frames).toEqual([frame, devType])
      }
    })

    it('finds the whole frame behind a cut-off start when its data hold the trailer bytes', () => {
      const eui = build_frame(0x11, [0x70, 0xb3, 0xec, 0xed, 0x00, 0x00, 0x12, 0x34])
      expect(collect([[0xce, 0xde, 0x01], eui]).frames).toEqual([eui])
    })

    it('gives out a cut-off start and a bad frame behind it as one bad frame and keeps the good frame after them', () => {
      const bad = [0xce, 0xde, 0x01, 0xce, 0xde, 0x54, 0x01, 0x77, 0xec, 0xed]
      for (const split of [(bytes: number[]) => [bytes], (bytes: number[]) => bytes.map((byte) => [byte])]) {
        const { frames, reassembler } = collect(split([...bad, ...devType]))
        expect(frames).toEqual([bad, devType])
        expect(reassembler.length).toBe(0)
      }
    })
  })
})
