// Extra tests that a reply of the expected instruction must pass, for requests whose replies
// carry an index (one RTU record of several) or that report progress before their result
// (link tests). A reply that fails its matcher is late or partial and the wait goes on.
import { Command } from './commands'
import { getEffectiveCommand } from './batching'
import { splitBatchPayload } from './batchSplitter'
import type { CommandData } from './records'

export type ReplyMatcher =
  | { kind: 'rtu-single-index'; cmd: number; index: number }
  | { kind: 'rtu-linkage'; cmd: number; relayId: number; ruleId: number }
  | { kind: 'lorawan-link-test'; cmd: number }
  | { kind: 'script-link-test'; cmd: number }

/** Linkage rules are indexed relay * 4 + rule. */
export const RTU_LINKAGE_RULES_PER_RELAY = 4

/** A matcher for a single indexed RTU read; none for anything else. */
export function buildReplyMatcher(commands: readonly CommandData[]): ReplyMatcher | undefined {
  if (commands.length !== 1) return undefined
  const command = commands[0] as CommandData
  if (command.is_set) return undefined
  const cmd = getEffectiveCommand(command)
  const index = Number(command.data[1] ?? 0)
  switch (cmd) {
    case Command.RtuRelayGeneral:
    case Command.RtuAnalog:
    case Command.RtuInput:
      return { kind: 'rtu-single-index', cmd, index }
    case Command.RtuRelayLinkage:
      return {
        kind: 'rtu-linkage',
        cmd,
        relayId: Math.floor(index / RTU_LINKAGE_RULES_PER_RELAY),
        ruleId: index % RTU_LINKAGE_RULES_PER_RELAY,
      }
    default:
      return undefined
  }
}

/** Whether the script link test has a result for every enabled slot; told by its owner. */
export type ScriptLinkTestFinished = () => boolean

export function matchesReplyMatcher(
  matcher: ReplyMatcher | undefined,
  instruction: number,
  data: readonly number[],
  scriptLinkTestFinished: ScriptLinkTestFinished = () => false,
): boolean {
  if (matcher === undefined) return true
  if (instruction !== matcher.cmd) return false
  switch (matcher.kind) {
    case 'lorawan-link-test': {
      if (data.length === 0) return false
      // 0 is the result with its radio values, 1 a progress report, the rest short outcomes.
      if (data[0] === 0) return data.length >= 5
      if (data[0] === 1) return false
      return data.length >= 4
    }
    case 'script-link-test':
      return data[0] === 1 && scriptLinkTestFinished()
    case 'rtu-single-index':
      return data[0] === matcher.index
    case 'rtu-linkage':
      return data[0] === matcher.relayId && data[1] === matcher.ruleId
  }
}

export function matchesBatchReplyMatcher(
  matcher: ReplyMatcher | undefined,
  batchData: readonly number[],
  scriptLinkTestFinished?: ScriptLinkTestFinished,
): boolean {
  if (matcher === undefined) return true
  const split = splitBatchPayload(batchData)
  if (!split.payloadComplete) return false
  return split.entries.some((entry) => matchesReplyMatcher(matcher, entry.instr, entry.data, scriptLinkTestFinished))
}
