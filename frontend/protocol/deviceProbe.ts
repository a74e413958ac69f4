// The request that settles a doubt about what the device still owes. The device answers in the
// order it was asked, so once it has answered a request sent after everything else, it has said
// all it will about what went before. The probe is a request every device answers at once and
// whose answer nothing owed can be taken for: the wake, or where a wake is itself owed, a read
// of the device type.
import type { OutgoingFrame } from './batching'
import { Command } from './commands'
import { expectationsOf, expectationsOverlap, type Expectation } from './expectedAnswers'
import { build_frame } from './frameCodec'
import { CommandData } from './records'

export const PROBE_DESCRIPTION = '确认设备'

export interface Probe extends OutgoingFrame {
  expectations: Expectation[]
}

function probeOf(command: CommandData): Probe {
  return { buff: build_frame(command.instr, command.data), commands: [command], expectations: expectationsOf([command], 1) }
}

const CANDIDATES: readonly (() => CommandData)[] = [
  () => new CommandData({ instr: Command.WakeOrGetConfig, data: [Command.AnyOrder, 0], description: PROBE_DESCRIPTION }),
  () => new CommandData({ instr: Command.WakeOrGetConfig, data: [Command.DevType, 0], description: PROBE_DESCRIPTION }),
]

/** The first probe whose answer can be taken neither for an answer still owed nor for one the next frame expects. */
export function chooseProbe(owed: readonly Expectation[], next: readonly Expectation[]): Probe {
  const probes = CANDIDATES.map((candidate) => probeOf(candidate()))
  const clear = (probe: Probe) => [...owed, ...next].every((other) => !expectationsOverlap(probe.expectations[0] as Expectation, other))
  return probes.find(clear) ?? (probes[0] as Probe)
}
