// Switching a relay from the RTU panel of a configuration page: the panel asks with the relay's
// index and the action; a failure is logged and goes no further.
import { $log } from '../../shell/logger'
import { errorText } from '../../shell/utils/errorText'

export interface RtuRelayStore {
  rtuRelayControl(relayIndex: number, action: number): Promise<unknown>
}

export async function switchRtuRelay(store: RtuRelayStore, request: unknown): Promise<void> {
  const { relayIndex, action } = request as { relayIndex: number; action: number }
  try {
    await store.rtuRelayControl(relayIndex, action)
  } catch (error) {
    $log.error(`RTU relay control failed: ${errorText(error)}`)
  }
}
