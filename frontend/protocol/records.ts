// The records that travel between the engine, the instruction handlers and the device managers.
import { fillDeclaredMembers, type PartialRecord } from '../params/partialRecord'
import { Command } from './commands'

/** One instruction of a request or of a reply. */
export class CommandData {
  instr: number = Command.AnyOrder
  /** true: a write; false: a read or a reply. */
  is_set = false
  data: number[] = []
  description: string | null = null
  /**
   * On received sensor instructions only: how many replies of the same instruction came before
   * it within the current request, which is its sensor channel.
   */
  declare responseIndex?: number
  constructor(partial?: PartialRecord<CommandData> | null) {
    fillDeclaredMembers(this, partial)
  }
}

/** The engine sets only `is_busy`; the other members keep their defaults. */
export class DeviceState {
  is_run = false
  is_busy = false
  progress = 0
  error: unknown[] = []
  constructor(partial?: PartialRecord<DeviceState> | null) {
    fillDeclaredMembers(this, partial)
  }
}

/** One reply error as the device reported it; the label names the field for messages. */
export interface ReplyError {
  command: number
  code: number
  label?: string
}
