import { describe, expect, it } from 'vitest'

import { bindManagerEvents, bindTaskProgress, taskProgressPercent } from './deviceTasks'

describe('taskProgressPercent', () => {
  it.each([
    [5, 10, 0, 49],
    [10, 10, 0, 98],
    [12, 10, 0, 98],
    [1, 10, 60, 60],
    [3, 0, 17, 17],
  ])('(%i, %i, %i) is %i', (completed, total, current, expected) => {
    expect(taskProgressPercent(completed, total, current)).toBe(expected)
  })

  it('routes engine reports into both figures, never backwards, until removed', () => {
    let callback: ((report: { completed: number; total: number }) => void) | null = null
    const engine = { set_progress_callback: (next: typeof callback) => void (callback = next) }
    const progress = { value: null as number | null }
    const initProgress = { value: null as number | null }
    const remove = bindTaskProgress(engine, progress, initProgress)
    callback!({ completed: 5, total: 10 })
    callback!({ completed: 2, total: 10 })
    expect([progress.value, initProgress.value]).toEqual([49, 49])
    remove()
    expect(callback).toBeNull()
  })
})

describe('bindManagerEvents', () => {
  it('subscribes the given handlers in order and removes them all, ignoring a failing removal', () => {
    const order: string[] = []
    const subscriber = (name: string, failing = false) => () => {
      order.push(name)
      return () => {
        order.push(`-${name}`)
        if (failing) throw new Error('gone')
      }
    }
    const manager = { onStateChange: subscriber('state', true), onParamChange: subscriber('param'), onDevicesChange: subscriber('devices') }
    const remove = bindManagerEvents(manager, { onParamChange: () => {}, onStateChange: () => {} })
    expect(order).toEqual(['state', 'param'])
    remove()
    expect(order).toEqual(['state', 'param', '-state', '-param'])
  })
})
