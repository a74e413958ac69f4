// What the two device stores share about a running device task: its progress figure, which
// never goes back and stops at 98 until the store itself sets 100, and the binding of a device
// manager's events to the store, and the error a task the user canceled ends with.

import { errorText } from '../shell/utils/errorText'

/** The error a device task ends with when the user cancels it. */
export const TASK_CANCELED = 'task canceled by user'

export function isTaskCanceledError(error: unknown): boolean {
  return errorText(error) === TASK_CANCELED
}

export interface DeviceTaskState {
  activeTask: string | null
  taskProgress: number | null
  isInitializing: boolean
  initStage: string | null
  initProgress: number | null
}

/** Highest figure a running task reports; the store sets 100 when the task ends well. */
const RUNNING_TASK_CEILING = 98

export function taskProgressPercent(completed: number, total: number | undefined, current: number): number {
  if (!total || total <= 0) return current
  const fraction = Math.min(Math.max(completed / total, 0), 1)
  return Math.max(current, Math.round(fraction * RUNNING_TASK_CEILING))
}

interface ProgressEngine {
  set_progress_callback(callback: ((report: { completed: number; total: number }) => void) | null): void
}

/**
 * Routes the engine's queue progress into the task's figures; answers the function that
 * removes the route again.
 */
export function bindTaskProgress(
  engine: ProgressEngine | null | undefined,
  progress: { value: number | null },
  initProgress?: { value: number | null },
): () => void {
  if (!engine) return () => {}
  engine.set_progress_callback(({ completed, total }) => {
    progress.value = taskProgressPercent(completed, total, progress.value ?? 0)
    if (initProgress) initProgress.value = progress.value
  })
  return () => engine.set_progress_callback(null)
}

export function beginDeviceTask(
  state: DeviceTaskState,
  begin: { task: string; progress?: number | null; initializing?: boolean; initStage?: string; initProgress?: number },
): void {
  state.activeTask = begin.task
  state.taskProgress = begin.progress ?? null
  state.isInitializing = Boolean(begin.initializing)
  if (begin.initStage !== undefined) state.initStage = begin.initStage
  if (begin.initProgress !== undefined) state.initProgress = begin.initProgress
}

export function endDeviceTask(state: DeviceTaskState, task: string | null): void {
  state.activeTask = task
  state.taskProgress = null
  state.isInitializing = false
  state.initProgress = null
}

const MANAGER_EVENTS = ['onStateChange', 'onScanStateChange', 'onDevicesChange', 'onParamChange', 'onDeviceStateChange'] as const
type ManagerEvent = (typeof MANAGER_EVENTS)[number]
type Subscribe = (handler: (value: never) => void) => () => void

/** Subscribes each given handler with the manager's method of the same name; answers one removal. */
export function bindManagerEvents(
  manager: Partial<Record<ManagerEvent, Subscribe>>,
  handlers: Partial<Record<ManagerEvent, (value: never) => void>>,
): () => void {
  const removals: (() => void)[] = []
  for (const event of MANAGER_EVENTS) {
    const handler = handlers[event]
    const subscribe = manager[event]
    if (handler && subscribe) removals.push(subscribe.call(manager, handler))
  }
  return () => {
    for (const remove of removals) {
      try {
        remove()
      } catch {
        // A removal that fails has nothing left to remove.
      }
    }
  }
}
