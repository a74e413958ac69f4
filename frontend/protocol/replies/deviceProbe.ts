// The request that settles a doubt about what the device still owes. The device answers in the
// order it was asked, so once it has answered a request sent after everything else, it has said
// all it will about what went before. The probe is a request every device answers at once and
// whose answer nothing owed can be taken for: the wake, or where a wake is itself owed, a read
// of the device type.
import type { OutgoingFrame } from '../batching'
import { Command } from '../commands'
import { expectationsOf, expectationsOverlap, type Expectation } from './expectedAnswers'
import { build_frame } from '../frameCodec'
import { CommandData } from '../records'
import { wakeCommand } from '../wakeRequest'

export const PROBE_DESCRIPTION = '确认设备'

export interface Probe extends OutgoingFrame {
  expectations: Expectation[]
}

function probeOf(command: CommandData): Probe {
  return { buff: build_frame(command.instr, command.data), commands: [command], expectations: expectationsOf([command], 1) }
}

const CANDIDATES: readonly (() => CommandData)[] = [
  () => wakeCommand(PROBE_DESCRIPTION),
  () => new CommandData({ instr: Command.WakeOrGetConfig, data: [Command.DevType, 0], description: PROBE_DESCRIPTION }),
]

/**
 * The first probe whose answer cannot be taken for an answer still owed. The frame waiting to go
 * out does not count: it goes out only once the probe is answered, and a probe's answer that its
 * own earlier tries take is an answer to the same question, given now.
 */
export function chooseProbe(owed: readonly Expectation[]): Probe {
  const probes = CANDIDATES.map((candidate) => probeOf(candidate()))
  const clear = (probe: Probe) => owed.every((other) => !expectationsOverlap(probe.expectations[0] as Expectation, other))
  return probes.find(clear) ?? (probes[0] as Probe)
}
