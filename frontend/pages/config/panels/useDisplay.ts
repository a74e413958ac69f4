// The live display of a panel's inputs, rebuilt when they or the language change.
import { computed, type ComputedRef } from 'vue'
import { useI18n } from 'vue-i18n'
import { buildHeartbeatDisplay, type HeartbeatDisplay } from '../heartbeatDisplay'

export function useHeartbeatDisplay(props: { deviceType?: number; sensor?: unknown; liveBuffer?: unknown }): ComputedRef<HeartbeatDisplay> {
  const { t, te, locale } = useI18n()
  return computed(() => {
    void locale.value
    return buildHeartbeatDisplay({
      deviceType: props.deviceType,
      sensor: props.sensor,
      anyBuffer: props.liveBuffer,
      translate: (key, fallback) => (te(key) ? t(key) : fallback),
    })
  })
}
