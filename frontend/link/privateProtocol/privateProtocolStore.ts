// The private-protocol master as the store the page uses (id "desktop-private-protocol"): the
// master's state made reactive, its actions, and the services of the running application.

import { defineStore } from 'pinia'
import { computed, reactive, toRefs } from 'vue'
import { useSerialStore } from '../serial/serialStore'
import { bindActions } from '../storeActions'
import { transportApi } from '../transportApi'
import { PrivateProtocolMaster } from './privateProtocolMaster'
import {
  currentTransaction,
  discoveredMask,
  discoveredSlaves,
  initialPrivateProtocolState,
  selectedMask,
} from './privateProtocolRecords'

const MASTER_ACTIONS = [
  'connect', 'reconnect', 'disconnect', 'dispose', 'initialize',
  'scanSlaves', 'collectOnce', 'startPolling', 'stopPolling',
  'toggleNode', 'selectDiscoveredNodes', 'clearLogs',
] as const satisfies readonly (keyof PrivateProtocolMaster)[]

export const usePrivateProtocolStore = defineStore('desktop-private-protocol', () => {
  const state = reactive(initialPrivateProtocolState())
  const serial = useSerialStore()
  const master = new PrivateProtocolMaster(state, {
    api: transportApi,
    serial: {
      acquireExclusiveSerialSession: () => serial.acquireExclusiveSerialSession(),
      releaseExclusiveSerialSession: () => serial.releaseExclusiveSerialSession(),
    },
  })
  return {
    ...toRefs(state),
    discoveredSlaves: computed(() => discoveredSlaves(state)),
    discoveredMask: computed(() => discoveredMask(state)),
    selectedMask: computed(() => selectedMask(state)),
    currentTransaction: computed(() => currentTransaction(state)),
    ...bindActions(master, MASTER_ACTIONS),
  }
})
