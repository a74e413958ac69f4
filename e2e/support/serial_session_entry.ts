// What the serial-session tests take of the front end: the serial session with the device
// manager and transport it builds on, bundled for Node with the page's own bridge underneath.
export { DeviceManager } from '../../frontend/params/deviceManager'
export { ProtocolParam } from '../../frontend/params/protocolParam'
export { deepCopyRecord } from '../../frontend/params/partialRecord'
export { Command } from '../../frontend/protocol/commands'
export { createTransport, SERIAL_TRANSPORT_ID } from '../../frontend/link/transportRegistry'
export { transportApi } from '../../frontend/link/transportApi'
export { initialSerialState, SerialSession } from '../../frontend/link/serial/serialSession'
