// How the bytes of one answer reach the engine over time: all at once; cut at random places with
// short gaps ('split'); its first frame cut with long gaps, as a slow radio link hands it over
// ('slowPieces'); or frame by frame with pauses ('pacedFrames').
//
// Between the ends of two frames of one answer the pause always stays within the bound the engine
// allows it: the frames of a per-channel answer carry no channel, and a longer pause cannot be
// told from two reports of the device's own, whatever the engine does. While the try that asked
// for the answer still waits, that bound is `answerPauseBoundMs`: the engine knows which frames it
// waits for. For frames no waiting try asked for it is the link's short bound (`burstBoundMs`).
// So long gaps beyond that fall only inside the first frame, before any frame of the answer is
// whole, or between the frames of an answer the engine waits for.
import { DEFAULT_PROTOCOL_TIMING } from '../protocolTiming'
import { frameFollowMs, type LinkSpeed } from '../timeLimits'
import type { SeededRandom } from './seededRandom'

export type Pacing = 'split' | 'slowPieces' | 'pacedFrames'

export interface Piece {
  /** The pause before it, after the piece before. */
  afterMs: number
  bytes: number[]
  /** The frames of the stream whose last byte it carries, by their place in the stream. */
  ends: number[]
}

const SPLIT = { cuts: [1, 3], gapMs: [1, 40] } as const
const SLOW_PIECES = { cuts: [1, 2], gapMs: [100, 500] } as const

/** How long the shortest of these frames may take to follow the one before it on this link. */
function shortestFollowMs(frames: readonly (readonly number[])[], link: LinkSpeed): number {
  return frameFollowMs(Math.min(...frames.map((frame) => frame.length)), link)
}

/** A piece as the line hands it over: its bytes, the intact frames it ends, and what the device did that its arrival tells. */
export interface Delivery {
  afterMs: number
  bytes: number[]
  intact: number[][]
  effects: readonly string[]
  /** A report of the device's own rather than a piece of an answer. */
  ownReport?: boolean
}

/** How long pieces take to hand over, the pause before the first included. */
export function lastingMs(pieces: readonly { afterMs: number }[]): number {
  return pieces.reduce((sum, { afterMs }) => sum + afterMs, 0)
}

/**
 * The same pieces with each pause shrunk to the same share of a shorter bound: the frames of an
 * answer paced for the engine that waits for it, when no try waits for it any more.
 */
export function shrunkTo<T extends { afterMs: number }>(pieces: readonly T[], fromBoundMs: number, toBoundMs: number): T[] {
  return pieces.map((piece) => ({ ...piece, afterMs: Math.min(toBoundMs - 2, Math.floor((piece.afterMs * toBoundMs) / fromBoundMs)) }))
}

/** The longest pause the engine allows between two frames that no waiting try asked for: the link's bound. */
export function burstBoundMs(frames: readonly (readonly number[])[], link: LinkSpeed): number {
  return DEFAULT_PROTOCOL_TIMING.channelBurstSettleMs + shortestFollowMs(frames, link)
}

/**
 * The longest pause the engine allows between two frames of an answer while the try that asked
 * for it still waits; also how far apart a lost frame and a lone frame of the same instruction
 * must stand for any rule to tell them apart.
 */
export function answerPauseBoundMs(frames: readonly (readonly number[])[], link: LinkSpeed): number {
  return DEFAULT_PROTOCOL_TIMING.channelAnswerPauseMs + shortestFollowMs(frames, link)
}

/** The stream's bytes cut before each of the byte offsets `cuts`, with the pauses `gaps` between the pieces. */
function piecesAt(stream: readonly (readonly number[])[], cuts: readonly number[], gaps: readonly number[]): Piece[] {
  const bytes = stream.flat()
  const lastBytes = stream.map((_, n) => stream.slice(0, n + 1).flat().length - 1)
  const edges = [0, ...cuts, bytes.length]
  return edges.slice(1).map((to, n) => {
    const from = edges[n]!
    return { afterMs: n === 0 ? 0 : gaps[n - 1]!, bytes: bytes.slice(from, to), ends: lastBytes.flatMap((last, frame) => (last >= from && last < to ? [frame] : [])) }
  })
}

/** `count` distinct offsets in [from, to], in order. */
function offsets(random: SeededRandom, count: number, from: number, to: number): number[] {
  return [...new Set(Array.from({ length: count }, () => random.int(from, to)))].sort((a, b) => a - b)
}

/**
 * The pieces of an answer whose stream is `stream` (its frames, and any junk among them);
 * `frames` says how many real frames it holds, `boundMs` the longest pause the engine allows
 * between two of them.
 */
export function cutAnswer(stream: readonly (readonly number[])[], pacing: Pacing | undefined, frames: number, boundMs: number, random: SeededRandom): Piece[] {
  const length = stream.flat().length
  if (pacing === 'split') {
    const cuts = offsets(random, random.int(...SPLIT.cuts), 1, length - 1)
    // All gaps together stay within the bound, so no two frame ends lie further apart.
    const longest = frames > 1 ? Math.min(SPLIT.gapMs[1], Math.floor((boundMs - 1) / cuts.length)) : SPLIT.gapMs[1]
    return piecesAt(stream, cuts, cuts.map(() => random.int(SPLIT.gapMs[0], longest)))
  }
  if (pacing === 'slowPieces') {
    const cuts = offsets(random, random.int(...SLOW_PIECES.cuts), 1, stream[0]!.length - 1)
    return piecesAt(stream, cuts, cuts.map(() => random.int(...SLOW_PIECES.gapMs)))
  }
  if (pacing === 'pacedFrames') {
    const cuts = stream.slice(0, -1).map((_, n) => stream.slice(0, n + 1).flat().length)
    return piecesAt(stream, cuts, cuts.map(() => random.int(Math.ceil(boundMs / 2), boundMs - 2)))
  }
  return piecesAt(stream, [], [])
}
