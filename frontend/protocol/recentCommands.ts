// Instructions that were expected by entries that have ended, for a while: a reply to one of
// them that arrives during a later wait is late, not a protocol mismatch.

export const RECENT_CMD_TTL_MS = 12000
export const RECENT_CMD_MAX = 64

export class RecentExpectedCommands {
  private entries: { cmd: number; ts: number }[] = []

  constructor(
    private readonly now: () => number,
    private readonly ttlMs = RECENT_CMD_TTL_MS,
  ) {}

  remember(commands: readonly number[]): void {
    const ts = this.now()
    for (const cmd of commands) this.entries.push({ cmd, ts })
    this.prune()
    if (this.entries.length > RECENT_CMD_MAX) this.entries = this.entries.slice(-RECENT_CMD_MAX)
  }

  has(cmd: number): boolean {
    this.prune()
    return this.entries.some((entry) => entry.cmd === cmd)
  }

  private prune(): void {
    const oldest = this.now() - this.ttlMs
    this.entries = this.entries.filter((entry) => entry.ts >= oldest)
  }
}
