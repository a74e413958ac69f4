// The Bluetooth session as the store every page shares (id "bluetoothStore").

import { defineStore } from 'pinia'
import { computed, reactive, shallowRef, toRefs } from 'vue'
import { DeviceManager } from '../../params/deviceManager'
import { translate } from '../../shell/i18n'
import { registerLifecycleSession } from '../../shell/lifecycleSessions'
import { useLogStore } from '../../shell/logStore'
import { $log } from '../../shell/logger'
import { toast } from '../../shell/toast'
import { createBluetoothScanner } from '../bluetoothScanner'
import { sessionManagerOptions } from '../sessionManagerOptions'
import { bindActions } from '../storeActions'
import { BLUETOOTH_TRANSPORT_ID, createTransport } from '../transportRegistry'
import type { BluetoothDeviceInfo } from '../transportApi'
import { BluetoothSession, initialBluetoothState, type BluetoothSessionServices } from './bluetoothSession'
import type { ProtocolParam } from '../../params/protocolParam'
import type { DeviceState } from '../../protocol/records'

const BLUETOOTH_ACTIONS = [
  'initRuntime', 'setHeartbeatInterval', 'startScan', 'stopScan', 'connect', 'wakeAndRead', 'connectAndInit',
  'consumePendingAutoRead', 'disconnect', 'cancelConnectionAttempt', 'cancelReadOperation',
  'readAll', 'writeConfig', 'factoryReset', 'reboot',
  'lorawanLinkTest', 'runPostReadStartupSequence', 'scriptLinkTest', 'lifecycleStatistics',
  'buildWriteCommands', 'rtuRelayControl', 'sendRaw',
  'resetLinkTestState', 'clearProtocolSnapshot', 'isTaskCanceledError', 'getOtaBridge',
] as const satisfies readonly (keyof BluetoothSession)[]

function sessionServices(): BluetoothSessionServices {
  const textOf = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined)
  return {
    createManager: (options) =>
      new DeviceManager<BluetoothDeviceInfo>({ ...options, transport: createTransport(BLUETOOTH_TRANSPORT_ID) }),
    managerOptions: {
      ...sessionManagerOptions(useLogStore()),
      scanner: createBluetoothScanner(),
      resolveDeviceId: (device) => textOf(device.id) ?? textOf(device.address),
      resolveDeviceName: (device) => textOf(device.name) ?? '',
      buildConnectOptions: (id) => ({ device_id: id, service_uuid: null, rx_characteristic_uuid: '', tx_characteristic_uuid: '' }),
    },
    notice: toast,
    log: $log,
    translate: (key) => translate(key),
  }
}

export const useBluetoothStore = defineStore('bluetoothStore', () => {
  // Replaced whole at every change, so watched by replacement only (as in the serial store).
  const state = reactive({ ...initialBluetoothState(), protocolParam: shallowRef<ProtocolParam | null>(null), deviceState: shallowRef<DeviceState | null>(null) })
  const session = new BluetoothSession(state, sessionServices())
  registerLifecycleSession({ isConnected: () => state.isConnected, lifecycleStatistics: (clear) => session.lifecycleStatistics(clear) })
  return {
    ...toRefs(state),
    getDeviceType: computed(() => session.deviceType),
    getReconnectCooldownRemainingMs: () => session.reconnectCooldownRemainingMs(),
    getSavedConfig: (id: string) => state.savedConfigs[id],
    ...bindActions(session, BLUETOOTH_ACTIONS),
  }
})
