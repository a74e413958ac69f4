// The device's error replies, kept until the next pipeline reset: the last one (for the busy
// retries of link tests and scans) and the list of distinct failures with the field each names
// (for the save's error message), and the sets the last save could not write.
import { getCommandMeta, REPLY_CODE_OK } from './commands'
import type { PendingCommand } from './commandQueue'
import type { Untaken } from './replies/expectedAnswers'
import type { ReplyError } from './records'

export class ReplyErrorLog {
  last_reply_error: ReplyError | null = null
  last_reply_errors: ReplyError[] = []
  /** Field labels that saving remembers per instruction. */
  last_save_command_labels = new Map<number, string>()
  /** The commands of the last save that the device did not take, in the order they were built. */
  last_save_untaken: Untaken[] = []

  /** `current` is the entry in flight, whose descriptions name its instructions best. */
  record(command: number, code: number, current: PendingCommand | null): void {
    this.last_reply_error = { command, code }
    if (code === REPLY_CODE_OK) return
    const position = current?.sent_command.indexOf(command) ?? -1
    const label =
      (position >= 0 ? current?.description[position] : undefined) ??
      this.last_save_command_labels.get(command) ??
      getCommandMeta(command)?.name ??
      ''
    const known = this.last_reply_errors.some((error) => error.command === command && error.code === code && error.label === label)
    if (!known) this.last_reply_errors.push({ command, code, label })
  }

  is_reply_error(command: number, code: number): boolean {
    return this.last_reply_error?.command === command && this.last_reply_error.code === code
  }

  clear(): void {
    this.last_reply_error = null
    this.last_reply_errors = []
    this.last_save_command_labels = new Map()
    this.last_save_untaken = []
  }
}
