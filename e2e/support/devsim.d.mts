// Types of the simulator helpers for the front end's tests that drive a running back end.
export function devsimBinary(): string
export class Devsim {
  port: string
  command(request: Record<string, unknown>): Promise<Record<string, unknown>>
  stop(): Promise<void>
}
export function startDevsim(options?: { program?: string }): Promise<Devsim>
