// What a configuration transfer between two devices of one type saves, collected as the page does:
// the first device's tree exported to a file, the file imported into the second device's tree
// with the groups a transfer takes by default, and the changes that the save then writes.
import type { ConfigChange } from '../../params/collectChanges'
import { collectChanges } from '../../params/collectChanges'
import { CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema } from '../../params/configFieldSchema'
import { applyImportedConfig, buildConfigImportPatch } from '../../params/configImport'
import { buildConfigExportFile, configExportText, parseConfigImportFile } from '../../params/configTransferFile'
import { CONFIG_TRANSFER_GROUPS, defaultGroupSelection } from '../../params/configTransferGroups'
import { FIELD_IMPORT_SCHEMA } from '../../params/fieldImportSchema'
import type { ProtocolParam } from '../../params/protocolParam'

export function transferredChanges(from: ProtocolParam, to: ProtocolParam): { changes: ConfigChange[]; edited: ProtocolParam } {
  const file = configExportText(buildConfigExportFile(from, from.info.dev_type))
  const type = to.info.dev_type
  const groups = CONFIG_TRANSFER_GROUPS.map(({ id }) => id).filter((id) => defaultGroupSelection()[id])
  const { patch } = buildConfigImportPatch(parseConfigImportFile(file), groups, to, type, FIELD_IMPORT_SCHEMA)
  const edited = applyImportedConfig(to, patch, type, FIELD_IMPORT_SCHEMA) as unknown as ProtocolParam
  return { changes: collectChanges(to, edited, [CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema]), edited }
}
