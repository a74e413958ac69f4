// Keeps the editor's rule model and the page's parameters in step without edit loops: a change
// of the parameters replaces the model only when it brings something new, and an edit reaches
// the parameters only when it changes the exported text and passes validation. A refused edit
// leaves the parameters as they were and the user's values in the editor, so the next edit is
// checked again.
import type { RtuCapabilities } from '../../params/rtuCapabilities'
import { exportRtuRuleModel, importRtuRuleModel, validateRtuRuleExport, type RtuRuleModel, type RuleValidationError } from './rtuRuleModel'

export interface RtuRuleSyncHooks {
  capabilities: () => RtuCapabilities
  outputLabel: (slot: number) => string
  refuse: (error: RuleValidationError) => void
  emit: (exported: RtuRuleModel) => void
}

export class RtuRuleSync {
  private syncedText = ''

  constructor(private readonly hooks: RtuRuleSyncHooks) {}

  /** The model to show after the page's parameters changed, or undefined to keep the current one. */
  fromConfig(config: unknown): RtuRuleModel | undefined {
    const imported = importRtuRuleModel(config)
    const text = JSON.stringify(exportRtuRuleModel(imported))
    if (text === this.syncedText) return undefined
    this.syncedText = text
    return imported
  }

  /** Writes an edited model into the parameters and announces it; false when nothing was written. */
  fromEdit(model: RtuRuleModel, config: Record<string, unknown>): boolean {
    const exported = exportRtuRuleModel(model)
    const text = JSON.stringify(exported)
    if (text === this.syncedText) return false
    const error = validateRtuRuleExport(exported, this.hooks.capabilities(), this.hooks.outputLabel)
    if (error) {
      this.hooks.refuse(error)
      return false
    }
    const copy = JSON.parse(text) as RtuRuleModel
    Object.assign(config, copy)
    this.syncedText = text
    this.hooks.emit(JSON.parse(text) as RtuRuleModel)
    return true
  }
}
