// The Modbus server pages' rules: start and stop, the register list that follows the server's
// update events, the preset form and the edits in the list. A page is told nothing about its
// server beyond its own calls and the update events, so `running` only changes by this page's
// own start or stop: when they succeed; when a stop learns that the server has already ended by
// itself (its port failed), so that Start is offered again; and when a start learns that the
// server is already running (started from the page of another toolbox address), so that Stop is
// offered where the technician now is.
import { errorText } from '../shell/utils/errorText'
import type { ModbusRegType, ModbusRegisterEntry } from './toolsApi'

/** The calls of one server kind; start takes what the page's fields hold. */
export interface ModbusServerCalls {
  start(): Promise<unknown>
  stop(): Promise<unknown>
  getData(): Promise<ModbusRegisterEntry[]>
  setData(regType: ModbusRegType, address: unknown, value: unknown): Promise<unknown>
  onUpdate(callback: () => void): Promise<() => void>
}

export interface ServerNotices {
  success(text: string): void
  error(text: string): void
}

/** The back end's answers to a stop when its server is no longer running. */
const NOT_RUNNING_TEXTS: ReadonlySet<string> = new Set(['Server is not running', 'RTU Server is not running'])

/** The back end's answers to a start when its server is already running. */
const ALREADY_RUNNING_TEXTS: ReadonlySet<string> = new Set(['Server is already running', 'RTU Server is already running'])

export const REGISTER_TABS: ReadonlyArray<{ label: string; table: ModbusRegType }> = [
  { label: 'Holding (4x)', table: 'HoldingRegister' },
  { label: 'Input (3x)', table: 'InputRegister' },
  { label: 'Coil (0x)', table: 'Coil' },
  { label: 'Discrete (1x)', table: 'DiscreteInput' },
]

/** The entries of one table, lowest address first. */
export function entriesOfTable(registers: readonly ModbusRegisterEntry[], table: ModbusRegType): ModbusRegisterEntry[] {
  return registers.filter((entry) => entry.reg_type === table).sort((a, b) => a.address - b.address)
}

export class ModbusServerPanel {
  running = false
  registers: ModbusRegisterEntry[] = []
  selectedTable: ModbusRegType = 'HoldingRegister'
  preset: { address: number | string; value: number | string } = { address: 0, value: 0 }
  private unsubscribe: (() => void) | null = null
  private disposed = false

  constructor(
    private readonly calls: ModbusServerCalls,
    private readonly notices: ServerNotices,
    private readonly translate: (key: string) => string,
  ) {}

  /** Subscribes to the server's update events and reads the store once. */
  async mount(): Promise<void> {
    const subscription = this.calls.onUpdate(() => void this.refresh())
    void this.refresh()
    try {
      const end = await subscription
      // A page destroyed while its subscription was being made ends it at once.
      if (this.disposed) end()
      else this.unsubscribe = end
    } catch (error) {
      console.error('Failed to listen for register updates', error)
    }
  }

  dispose(): void {
    this.disposed = true
    this.unsubscribe?.()
    this.unsubscribe = null
  }

  async refresh(): Promise<void> {
    try {
      this.registers = await this.calls.getData()
    } catch (error) {
      console.error('Failed to fetch registers', error)
    }
  }

  async start(): Promise<void> {
    try {
      await this.calls.start()
      this.running = true
      this.notices.success(this.translate('desktop.modbusServer.startSuccess'))
      void this.refresh()
    } catch (reason) {
      const text = errorText(reason)
      this.notices.error(`${this.translate('desktop.modbusServer.startFailed')}: ${text}`)
      if (ALREADY_RUNNING_TEXTS.has(text)) this.running = true
    }
  }

  async stop(): Promise<void> {
    try {
      await this.calls.stop()
      this.running = false
      this.notices.success(this.translate('desktop.modbusServer.stopSuccess'))
    } catch (reason) {
      const text = errorText(reason)
      this.notices.error(text)
      if (NOT_RUNNING_TEXTS.has(text)) this.running = false
    }
  }

  /**
   * Sets one entry from the preset form and moves the form on to the next address at once; the
   * list is read again once the set has answered, since a set from the page raises no update event.
   */
  apply(): void {
    const { address, value } = this.preset
    this.calls.setData(this.selectedTable, address, value).then(
      () => this.refresh(),
      (reason: unknown) => this.notices.error(errorText(reason)),
    )
    this.preset.address = Number(address) + 1
  }

  /** Writes an entry edited in the list when its field is left, changed or not. */
  commitEdit(entry: ModbusRegisterEntry): void {
    this.calls.setData(entry.reg_type, entry.address, entry.value).catch((reason: unknown) => this.notices.error(errorText(reason)))
  }

  get shownEntries(): ModbusRegisterEntry[] {
    return entriesOfTable(this.registers, this.selectedTable)
  }
}
