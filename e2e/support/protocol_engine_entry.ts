// What the integration tests take of the front end: the protocol engine and the serial device
// transport, bundled for Node with the page's own bridge underneath.
export { Command } from '../../frontend/protocol/commands'
export { ProtocolManager } from '../../frontend/protocol/protocolManager'
export { SerialDeviceTransport } from '../../frontend/link/serialDeviceTransport'
export { ProtocolParam } from '../../frontend/params/protocolParam'
export { deepCopyRecord } from '../../frontend/params/partialRecord'
export { ensureRtuEventConfig } from '../../frontend/params/rtuEventConfig'
export { collectChanges } from '../../frontend/params/collectChanges'
export {
  buildConfigExportFile,
  configExportText,
  parseConfigImportFile,
} from '../../frontend/params/configTransferFile'
export { applyImportedConfig, availableImportGroups, buildConfigImportPatch } from '../../frontend/params/configImport'
export { CONFIG_TRANSFER_GROUPS, defaultGroupSelection } from '../../frontend/params/configTransferGroups'
