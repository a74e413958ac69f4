// What the Bluetooth-session test takes of the front end: the Bluetooth session with the device
// manager, transport and scanner it builds on, bundled for Node with the page's bridge underneath.
export { DeviceManager } from '../../frontend/params/deviceManager'
export { createBluetoothScanner } from '../../frontend/link/bluetoothScanner'
export { BLUETOOTH_TRANSPORT_ID, createTransport } from '../../frontend/link/transportRegistry'
export { BluetoothFlowState, BluetoothSession, initialBluetoothState } from '../../frontend/link/bluetooth/bluetoothSession'
