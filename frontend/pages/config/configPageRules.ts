// Rules the configuration pages share: the snapshot a read leaves, how an edit is applied with
// the fields that follow it, and the status of the link tests as the pages show them.
import { ScriptPort } from '../../params/scriptPort'
import { getByPath, setByPath } from '../../shell/utils/dataPath'

type Tree = Record<string, any>

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T

/** The edited and baseline trees after a successful read; the cast mode follows multicast. */
export function snapshotOf(protocolParam: unknown): { config: Tree; configOld: Tree } | null {
  if (!protocolParam || typeof protocolParam !== 'object') return null
  const tree = copy(protocolParam) as Tree
  if (tree.lorawan && typeof tree.lorawan === 'object') {
    const castMode = tree.lorawan.cast_mode
    if (!(castMode === 0 || Boolean(castMode))) tree.lorawan.cast_mode = tree.lorawan.multicast?.enable ? 1 : 0
  }
  return { config: tree, configOld: copy(tree) }
}

/** Writes one edit into the tree, with the values that must follow it. */
export function applyEdit(config: Tree, path: string, value: unknown): void {
  setByPath(config, path, value)
  if (path === 'lorawan.multicast.enable') {
    const on = Boolean(value)
    setByPath(config, 'lorawan.cast_mode', on ? 1 : 0)
    setByPath(config, 'lorawan.multicast.enable', on)
    if (on) setByPath(config, 'lorawan.class_mode', 1)
    return
  }
  if (path === 'lorawan.channel.start' || path === 'lorawan.channel.end') {
    const start = getByPath(config, 'lorawan.channel.start')
    const end = getByPath(config, 'lorawan.channel.end')
    if (typeof start === 'number' && typeof end === 'number' && Number.isFinite(start) && Number.isFinite(end) && end < start) {
      if (path === 'lorawan.channel.start') setByPath(config, 'lorawan.channel.end', start)
      else setByPath(config, 'lorawan.channel.start', end)
    }
  }
}

/** At least one script slot besides the heartbeat is on and sends to a serial port. */
export function hasEnabledScript(config: unknown, fallback: unknown): boolean {
  const own = getByPath(config, 'script')
  const slots = Array.isArray(own) && own.length > 0 ? own : getByPath(fallback, 'script')
  if (!Array.isArray(slots)) return false
  return slots.slice(1).some((slot) => slot?.is_open && (slot.port ?? ScriptPort.RS485) !== ScriptPort.LORA)
}

export type TestStatus = 'idle' | 'testing' | 'success' | 'failed' | 'partial'

export function lorawanTestStatus(protocolParam: unknown): TestStatus {
  const status = getByPath(protocolParam, 'link_test.lorawan.status')
  return status === 'testing' || status === 'success' || status === 'failed' ? status : 'idle'
}

export function scriptTestStatus(protocolParam: unknown): TestStatus {
  const script = getByPath(protocolParam, 'link_test.script') as { status?: string; items?: any[] } | undefined
  if (!script?.status) return 'idle'
  const considered = (script.items ?? []).filter((item) => item?.visible || item?.recv || item?.send)
  if (script.status === 'testing' || considered.some((item) => item.status !== 'success' && item.status !== 'failed')) return 'testing'
  if (considered.length === 0) return script.status === 'success' || script.status === 'failed' ? script.status : 'idle'
  if (considered.every((item) => item.status === 'success')) return 'success'
  if (considered.every((item) => item.status === 'failed')) return 'failed'
  return 'partial'
}
