// Event subscriptions that belong together are made all or none: a half-made set would leave
// listeners that nobody can remove, or a guard that believes a missing listener is there.

export type Unsubscribe = () => void

/** Makes the subscriptions in order; when one fails, those made before it are removed and the failure is rethrown. */
export async function subscribeAll(subscriptions: (() => Promise<Unsubscribe>)[]): Promise<Unsubscribe[]> {
  const made: Unsubscribe[] = []
  try {
    for (const subscribe of subscriptions) made.push(await subscribe())
  } catch (error) {
    for (const remove of made) remove()
    throw error
  }
  return made
}
