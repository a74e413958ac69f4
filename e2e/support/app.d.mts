// Types of the e2e helpers for the front end's tests that drive a running back end.
export function appBinary(): string
export function makeHome(): string
export function removeHome(home: string): void
/** The events of one message of the door's event socket: a single record or a batch. */
export function doorEvents(messageText: string): Array<{ event: string; payload: unknown }>
export class RunningApp {
  origin: string
  token: string
  invoke(command: string, args?: Record<string, unknown>): Promise<{ status: number; body: unknown }>
  stop(): Promise<void>
}
export function startApp(options?: { home?: string; env?: Record<string, string>; args?: string[] }): Promise<RunningApp>
