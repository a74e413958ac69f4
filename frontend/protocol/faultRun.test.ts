// Seeded fault runs: reads, saves, heartbeats, lifecycle reads and clears, scan starts and the
// Bluetooth page's wakes against devices that hold real state, each under lost, late, very late,
// damaged, cut, split, paced, unasked and busy answers, answers that lose one of their frames,
// lone reports, refusals, slow devices, devices late by a different time each answer, sleeping
// devices, Batch records by channel, and slow devices that go quiet for a save, some of them
// still sending reports of their own. No result may claim what the device does not hold, no
// value may land on another channel, slot or port, no save, clear or wake may be called failed
// when the device did it and said so in time, and a save to a device gone quiet must be called
// failed within the time its lateness allows. A failure names its seed and operation; play it
// again with its log by
// `node bench/fault_run.mjs --seed=S --trace`; `node bench/fault_run.mjs 1000 --cover` lists
// the seeds that play every kind of fault, to choose these from.
import { beforeAll, describe, expect, it } from 'vitest'
import { FAULT_KINDS } from './testing/faultLine'
import { formatViolation, runFaultSeed, type FaultRunReport } from './testing/faultRun'

const OPERATIONS = 150
/**
 * Each of them plays every kind of fault, and the first two meet every device kind; their devices
 * went quiet after answering 4.1, 5.7 and 6.8 s late, and went on sending reports of their own
 * every 2, 2 and 10 s.
 */
const SEEDS = [451, 586, 478]

describe('a seeded fault run', () => {
  const reports = new Map<number, FaultRunReport>()

  beforeAll(async () => {
    for (const seed of SEEDS) reports.set(seed, await runFaultSeed({ seed, operations: OPERATIONS }))
  }, 60_000)

  it.each(SEEDS)('keeps every result true on the device and every value on its own field, seed %i', (seed) => {
    const report = reports.get(seed)!
    expect(report.trouble).toEqual([])
    expect(report.operations).toBe(OPERATIONS)
    expect(report.successes).toBeGreaterThan(OPERATIONS / 3)
    expect(report.violations.map(formatViolation)).toEqual([])
  })

  it.each(SEEDS)('calls no save, clear or wake failed that the device did and confirmed while the engine waited, seed %i', (seed) => {
    expect(reports.get(seed)!.falseFailures.map(formatViolation)).toEqual([])
  })

  it('plays every kind of fault', () => {
    const unplayed = (report: FaultRunReport) => FAULT_KINDS.filter((kind) => report.faultsPlayed[kind] === 0)
    expect(SEEDS.map((seed) => unplayed(reports.get(seed)!))).toEqual(SEEDS.map(() => []))
  })
})
