// What the pages run after a successful read: a live-data refresh (once more when it fails), a
// LoRaWAN link test, and after a failed test one more refresh and a second test. Any foreground
// operation or another such sequence ends it after its current step; it restarts the heartbeat
// only when it was not ended and the session was not terminated meanwhile. While it runs it holds
// the heartbeat stopped (`startupHeartbeatHold`), so a foreground operation that ends it knows
// that the heartbeat was meant to run, and starts it when done.
import { errorText } from '../shell/utils/errorText'
import type { ProtocolManager } from './protocolManager'

export interface PostReadStartupResult {
  realtimeOk: boolean
  lorawanOk: boolean
  lorawanAttempts: 0 | 1 | 2
}

export async function runPostReadStartupSequence(engine: ProtocolManager): Promise<PostReadStartupResult> {
  const lifecycle = engine.heartbeat_lifecycle_version
  engine.post_read_startup_version += 1
  const token = engine.post_read_startup_version
  const alive = () => engine.post_read_startup_version === token
  const result: PostReadStartupResult = { realtimeOk: false, lorawanOk: false, lorawanAttempts: 0 }

  const refresh = async () => {
    try {
      return await engine.refresh_realtime_data_once(true)
    } catch (error) {
      engine.log.warn(`读取实时数据失败: ${errorText(error)}`)
      return false
    }
  }
  const linkTest = async () => {
    try {
      return await engine.lorawan_link_test(0)
    } catch (error) {
      engine.log.warn(`LoRaWAN链路测试失败: ${errorText(error)}`)
      return false
    }
  }

  engine.stop_heartbeat()
  engine.startupHeartbeatHold = { version: token, lifecycle }
  try {
    result.realtimeOk = await refresh()
    if (!alive()) return result
    if (!result.realtimeOk) {
      result.realtimeOk = await refresh()
      if (!alive()) return result
    }
    result.lorawanAttempts = 1
    result.lorawanOk = await linkTest()
    if (!alive()) return result
    if (!result.lorawanOk) {
      result.realtimeOk = (await refresh()) || result.realtimeOk
      if (!alive()) return result
      result.lorawanAttempts = 2
      result.lorawanOk = await linkTest()
    }
    return result
  } finally {
    if (engine.startupHeartbeatHold?.version === token) engine.startupHeartbeatHold = null
    if (alive() && engine.heartbeat_lifecycle_version === lifecycle) engine.start_heartbeat()
  }
}
