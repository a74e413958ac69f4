// What the slow-device save benchmark takes of the front end: the protocol engine with a
// transport that has no link (the benchmark's stand-in device sits behind it), the change
// collection of the device manager with the page's field schema, and the configuration
// transfer's export and import.
export { Command } from '../../frontend/protocol/commands'
export { MockTransport } from '../../frontend/protocol/mockTransport'
export { ProtocolManager } from '../../frontend/protocol/protocolManager'
export { ProtocolParam } from '../../frontend/params/protocolParam'
export { deepCopyRecord } from '../../frontend/params/partialRecord'
export { ensureRtuEventConfig } from '../../frontend/params/rtuEventConfig'
export { collectChanges } from '../../frontend/params/collectChanges'
export { CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema } from '../../frontend/params/configFieldSchema'
export { FIELD_IMPORT_SCHEMA } from '../../frontend/params/fieldImportSchema'
export { buildConfigExportFile, configExportText, parseConfigImportFile } from '../../frontend/params/configTransferFile'
export { applyImportedConfig, buildConfigImportPatch } from '../../frontend/params/configImport'
export { CONFIG_TRANSFER_GROUPS, defaultGroupSelection } from '../../frontend/params/configTransferGroups'
