// The field schema as the configuration import walks it: the overview fields, then the form's
// schema, with their hiding rules evaluated for the tree and the device type at hand.
import { CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema } from './configFieldSchema'
import { createVisibilityContext, evaluateVisibilityRule, type VisibilityRule } from './fieldVisibility'
import type { ImportSchema } from './importablePaths'

export const FIELD_IMPORT_SCHEMA: ImportSchema = {
  roots: [CONFIG_OVERVIEW_FIELDS, ConfigFieldSchema],
  evaluateRule: (rule, config, deviceType) => evaluateVisibilityRule(rule as VisibilityRule, createVisibilityContext(config, deviceType)),
}
