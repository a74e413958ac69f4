// Opening the command preview of a configuration page: the store builds the commands a write
// would send; none means nothing is pending, and a failure is logged the page's way and told.
import { ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { toast } from '../../shell/toast'

type BuiltCommands = string[] | null | undefined

export function useCommandPreview(buildCommands: () => BuiltCommands | Promise<BuiltCommands>, logFailure: (error: unknown) => void) {
  const { t } = useI18n()
  const open = ref(false)
  const texts = ref<string[]>([])

  async function show() {
    try {
      const built = await buildCommands()
      if (!built || built.length === 0) {
        toast.warning(t('config.no_pending_changes'))
        return
      }
      texts.value = built
      open.value = true
    } catch (error) {
      logFailure(error)
      toast.error(t('config.generate_commands_failed'))
    }
  }

  return { open, texts, show }
}
