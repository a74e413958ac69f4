// Sending an entry by a run of its own, for an operation that must see the answer itself. An
// entry pushed while another run holds the queue is sent by that run, whose outcome the
// operation never learns: it would report a failure while the device acted on the frame. Such an
// operation therefore waits for the queue to go idle after its reset, and when another run still
// holds the queue, it does not queue the entry at all.
import type { PendingCommandInput, QueueRunOptions } from './commandQueue'
import type { ProtocolManager } from './protocolManager'

export type OwnRunEngine = Pick<ProtocolManager, 'is_processing' | 'log' | 'push_command' | 'process_queue'>

/** Whether a run of its own got the entry answered; null, with nothing queued, while another run holds the queue. */
export async function runAlone(engine: OwnRunEngine, entry: PendingCommandInput, options?: QueueRunOptions): Promise<boolean | null> {
  if (engine.is_processing) {
    engine.log.error(`协议队列仍在运行，未发送: ${entry.description?.join(',')}`)
    return null
  }
  engine.push_command(entry)
  return engine.process_queue(options)
}
