// The serial session as the store every page shares (id "serial"): the session's state made
// reactive, its actions, and the services of the running application.

import { defineStore } from 'pinia'
import { computed, reactive, shallowRef, toRefs } from 'vue'
import { DeviceManager } from '../../params/deviceManager'
import { fileDialogs, files } from '../../shell/fileAccess'
import { registerLifecycleSession } from '../../shell/lifecycleSessions'
import { useLogStore } from '../../shell/logStore'
import { $log } from '../../shell/logger'
import { sessionManagerOptions } from '../sessionManagerOptions'
import { toast } from '../../shell/toast'
import { bindActions } from '../storeActions'
import { createTransport, SERIAL_TRANSPORT_ID } from '../transportRegistry'
import { transportApi } from '../transportApi'
import { initialSerialState, SerialSession, type SerialSessionServices } from './serialSession'
import type { ProtocolParam } from '../../params/protocolParam'
import type { DeviceState } from '../../protocol/records'
import { watchedSerialLog } from './watchedSerialLog'

const LOG_FILE_FILTERS = [{ name: 'Log Files', extensions: ['log', 'txt'] }]

function sessionServices(): SerialSessionServices {
  return {
    api: transportApi,
    createManager: (options) => new DeviceManager({ ...options, transport: createTransport(SERIAL_TRANSPORT_ID) }),
    notice: toast,
    log: $log,
    managerOptions: {
      ...sessionManagerOptions(useLogStore()),
      storageKeys: { configs: 'serial_configs', lastDeviceId: 'serial_last_device', lastDeviceName: 'serial_last_device_name' },
      resolveDeviceId: (target) => (typeof target.id === 'string' ? target.id : undefined),
      resolveDeviceName: (target) => (typeof target.name === 'string' ? target.name : ''),
    },
    saveDialog: (defaultName) => fileDialogs.saveFile(LOG_FILE_FILTERS, defaultName),
    writeLogFile: (path, text) => files.writeTextFile(path, text),
  }
}

/** The session's actions as the store exposes them, each bound to the session. */
const SERIAL_ACTIONS = [
  'loadPorts', 'startPortWatcher', 'stopPortWatcher', 'clearAutoDetectCandidates',
  'startAutoDetect', 'cancelAutoDetect', 'stopAutoDetect',
  'connectSerial', 'connectSerialCandidate', 'disconnectSerial', 'disconnect', 'toggleConnection',
  'addLog', 'sendData', 'clearLogs', 'saveLogs',
  'wakeDevice', 'wakeAndRead', 'readAll', 'writeConfig', 'factoryReset', 'reboot',
  'lorawanLinkTest', 'scriptLinkTest', 'refreshRealtimeDataOnce', 'runPostReadStartupSequence',
  'lifecycleStatistics', 'rtuRelayControl', 'buildWriteCommands',
  'startChannelScan', 'stopChannelScan', 'queryChannelScan', 'resetChannelScanData',
  'cancelCurrentTask', 'isTaskCanceledError', 'resetLinkTestState', 'clearProtocolSnapshot', 'initRuntime',
  'bindTransportListeners', 'unbindTransportListeners',
  'acquireExclusiveSerialSession', 'releaseExclusiveSerialSession', 'sendRaw', 'getOtaBridge',
] as const satisfies readonly (keyof SerialSession)[]

export const useSerialStore = defineStore('serial', () => {
  // The parameter tree and the device state are replaced whole at every change (the device
  // manager hands out snapshots), so the pages watch the replacement alone: a tree made deeply
  // reactive would cost a proxy per member read and a full walk per watcher at every reply.
  const state = reactive({ ...initialSerialState(), protocolParam: shallowRef<ProtocolParam | null>(null), deviceState: shallowRef<DeviceState | null>(null) })
  state.log = watchedSerialLog()
  const session = new SerialSession(state, sessionServices())
  void session.syncWithBackend()
  registerLifecycleSession({ isConnected: () => state.connected, lifecycleStatistics: (clear) => session.lifecycleStatistics(clear) })
  return {
    ...toRefs(state),
    logs: computed(() => state.log.records),
    droppedLogCount: computed(() => state.log.dropped),
    effectiveConnected: computed(() => session.effectiveConnected),
    getDeviceType: computed(() => session.deviceType),
    ...bindActions(session, SERIAL_ACTIONS),
  }
})
