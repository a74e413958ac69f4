// The stores expose a session's actions by name, each bound to its session.

export function bindActions<T extends object, K extends keyof T>(target: T, names: readonly K[]): Pick<T, K> {
  const actions = {} as Pick<T, K>
  for (const name of names) {
    const action = target[name]
    actions[name] = (typeof action === 'function' ? action.bind(target) : action) as T[K]
  }
  return actions
}
