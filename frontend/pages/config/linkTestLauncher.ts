// The link-test dialog of a configuration page: opened in the mode asked for, and the test
// started once the dialog is drawn so that its first state shows.
import { nextTick, ref } from 'vue'
import { useI18n } from 'vue-i18n'
import { toast } from '../../shell/toast'
import { runLinkTest, type LinkTestMode, type LinkTestStore } from './linkTestRunner'

export function useLinkTestLauncher(store: LinkTestStore, state: () => { connected: boolean; hasEnabledScript: boolean }) {
  const { t } = useI18n()
  const open = ref(false)
  const mode = ref<LinkTestMode>('lorawan')

  function start(asked: LinkTestMode) {
    mode.value = asked
    open.value = true
    void nextTick(() => runLinkTest(asked, store, state(), { t: (key) => t(key), toast }))
  }

  return { open, mode, start }
}
