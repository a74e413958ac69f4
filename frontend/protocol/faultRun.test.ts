// Seeded fault runs: reads, saves, heartbeats, lifecycle reads and clears and scan starts against
// devices that hold real state, each under lost, late, damaged, cut, split, unasked and busy
// answers and refusals. No result may claim what the device does not hold, and no value may land
// on another channel, slot or port. A failure names its seed and operation; play it again with
// its log by `node bench/fault_run.mjs --seed=S --trace`.
import { describe, expect, it } from 'vitest'
import { FAULT_KINDS } from './testing/faultLine'
import { formatViolation, runFaultSeed } from './testing/faultRun'

const OPERATIONS = 150
/** Seeds 1 and 4 meet every device kind; 100 an unasked live frame on the line before a damaged answer. */
const SEEDS = [1, 4, 100]

describe('a seeded fault run', () => {
  it.each(SEEDS)('keeps every result true on the device and every value on its own field, seed %i', async (seed) => {
    const report = await runFaultSeed({ seed, operations: OPERATIONS })
    expect(report.trouble).toEqual([])
    expect(report.operations).toBe(OPERATIONS)
    expect(report.successes).toBeGreaterThan(OPERATIONS / 3)
    expect(FAULT_KINDS.filter((kind) => report.faultsPlayed[kind] === 0)).toEqual([])
    expect(report.violations.map(formatViolation)).toEqual([])
  }, 60_000)
})
