// The back-end event listeners of one holder (a device transport, the serial store), attached
// as one set and removed as one set. Attaching takes a while (each subscription is a call to the
// back end), so two callers can overlap: both would find no listeners and both attach, every
// record would then be handled twice and the first set could never be removed. One attachment is
// therefore in flight at a time, and a second caller waits for it. A removal while it is in
// flight wins: what the attachment makes is removed as it arrives.
import { subscribeAll, type Unsubscribe } from './subscribeAll'

export class ListenerSet {
  private removers: Unsubscribe[] = []
  private attaching: Promise<boolean> | null = null
  /** Advanced by every removal: an attachment begun before it keeps nothing it makes. */
  private generation = 0

  constructor(private readonly subscriptions: () => (() => Promise<Unsubscribe>)[]) {}

  /**
   * Resolves true once the set is attached, false when it was removed before its attachment
   * ended; rejects, with nothing attached, when a subscription fails.
   */
  attach(): Promise<boolean> {
    if (this.removers.length > 0) return Promise.resolve(true)
    if (this.attaching) return this.attaching
    const attaching = this.make().finally(() => {
      if (this.attaching === attaching) this.attaching = null
    })
    this.attaching = attaching
    return attaching
  }

  remove(): void {
    this.generation += 1
    this.attaching = null
    for (const remove of this.removers) remove()
    this.removers = []
  }

  private async make(): Promise<boolean> {
    const generation = this.generation
    const made = await subscribeAll(this.subscriptions())
    if (generation !== this.generation) {
      for (const remove of made) remove()
      return false
    }
    this.removers = made
    return true
  }
}

/**
 * A connect's first step: attaches the set, and fails when a disconnect removed it meanwhile,
 * so that the link is not opened without anyone listening to it.
 */
export async function attachBeforeConnect(listeners: ListenerSet): Promise<void> {
  if (!(await listeners.attach())) throw new Error('disconnected while connecting')
}
