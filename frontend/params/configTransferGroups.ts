// What a technician can choose to take over from a configuration file. Addresses, keys and the
// multicast settings identify one device and are off by default, so copying a configuration to a
// second device does not give it the first one's identity.

export type ConfigTransferGroupId =
  | 'basic'
  | 'lorawan'
  | 'lorawanMulticast'
  | 'lorawanKeys'
  | 'uart'
  | 'script'
  | 'sensor'
  | 'bluetooth'
  | 'extend'
  | 'timeout'
  | 'event'

export interface ConfigTransferGroup {
  id: ConfigTransferGroupId
  labelKey: string
  descriptionKey: string
  defaultSelected: boolean
}

function group(id: ConfigTransferGroupId, name: string, defaultSelected = true): ConfigTransferGroup {
  const labelKey = `config.transfer_group_${name}`
  return { id, labelKey, descriptionKey: `${labelKey}_desc`, defaultSelected }
}

export const CONFIG_TRANSFER_GROUPS: readonly ConfigTransferGroup[] = [
  group('basic', 'basic'),
  group('lorawan', 'lorawan'),
  group('lorawanMulticast', 'lorawan_multicast', false),
  group('lorawanKeys', 'lorawan_keys', false),
  group('uart', 'uart'),
  group('script', 'script'),
  group('sensor', 'sensor'),
  group('bluetooth', 'bluetooth'),
  group('extend', 'extend'),
  group('timeout', 'timeout'),
  group('event', 'event'),
]

const lorawan = (...names: string[]) => names.map((name) => `lorawan.${name}`)

export const CONFIG_TRANSFER_GROUP_PATHS: Readonly<Record<ConfigTransferGroupId, readonly string[]>> = {
  basic: ['info.region', 'info.debug'],
  lorawan: lorawan('channel', 'tx_power', 'join_number', 'nb_trials', 'sf', 'activate', 'class_mode', 'ack', 'adr', 'rx2', 'window'),
  lorawanMulticast: ['lorawan.multicast'],
  lorawanKeys: lorawan('dev_addr', 'dev_eui', 'app_eui', 'app_key', 'app_s_key', 'nw_s_key'),
  uart: ['uart'],
  script: ['script'],
  sensor: ['sensor'],
  bluetooth: ['bluetooth'],
  extend: ['sleep', 'fast', 'hot_load', 'simple_fcnt', 'rx_continuous', 'channel_activity', 'fcntup_hold'].map((name) => `extend.${name}`),
  timeout: ['timeout'],
  event: ['event', 'heartbeat_interval', 'relays', 'analogs', 'inputs', 'script_events'],
}

export function defaultGroupSelection(): Record<ConfigTransferGroupId, boolean> {
  return Object.fromEntries(CONFIG_TRANSFER_GROUPS.map(({ id, defaultSelected }) => [id, defaultSelected])) as Record<
    ConfigTransferGroupId,
    boolean
  >
}
