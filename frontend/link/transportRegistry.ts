// Device transports by id: each store makes its transport here, so a test can register another.

import type { DeviceTransport } from '../protocol/deviceTransport'
import { MockTransport } from '../protocol/mockTransport'
import { BluetoothDeviceTransport } from './bluetoothDeviceTransport'
import { SerialDeviceTransport } from './serialDeviceTransport'

export const SERIAL_TRANSPORT_ID = 'desktop-serial'
export const BLUETOOTH_TRANSPORT_ID = 'desktop-ble'
export const MOCK_TRANSPORT_ID = 'mock'

const factories = new Map<string, () => DeviceTransport>()

export function registerTransport(id: string, factory: () => DeviceTransport): void {
  factories.set(id, factory)
}

export function hasTransport(id: string): boolean {
  return factories.has(id)
}

export function createTransport(id: string): DeviceTransport {
  const factory = factories.get(id)
  if (!factory) throw new Error(`Transport not registered: ${id}`)
  return factory()
}

const builtIn: [string, () => DeviceTransport][] = [
  [SERIAL_TRANSPORT_ID, () => new SerialDeviceTransport()],
  [BLUETOOTH_TRANSPORT_ID, () => new BluetoothDeviceTransport()],
  [MOCK_TRANSPORT_ID, () => new MockTransport()],
]
for (const [id, factory] of builtIn) if (!hasTransport(id)) registerTransport(id, factory)
