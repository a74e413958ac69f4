// Which live-data panel and which custom form panels a device type gets: its own entry first,
// then the first rule that matches. Panels are loaded when first shown.
import { defineAsyncComponent, type Component } from 'vue'
import { DeviceType, deviceTypeNumber } from '../../params/deviceTypes'
import { isRtuType, SENSOR_PANEL_DEVICE_TYPES } from '../../params/families'

export interface DevicePanels {
  dataDisplay: Component
  customSections: Record<string, Component>
}

const SensorDataPanel = defineAsyncComponent(() => import('./panels/SensorDataPanel.vue'))
const SoundLightAlarmPanel = defineAsyncComponent(() => import('./panels/SoundLightAlarmPanel.vue'))
const HeartbeatMappingPanel = defineAsyncComponent(() => import('./panels/HeartbeatMappingPanel.vue'))
const RtuPacketPreview = defineAsyncComponent(() => import('../../components/rtu/RtuPacketPreview.vue'))
const DesktopRtuEventConfigPanel = defineAsyncComponent(() => import('../../components/rtu/DesktopRtuEventConfigPanel.vue'))

const byType = new Map<number, DevicePanels>()
for (const type of SENSOR_PANEL_DEVICE_TYPES) {
  if (type !== DeviceType.SoundLightAlarm) byType.set(type, { dataDisplay: SensorDataPanel, customSections: {} })
}
byType.set(DeviceType.SoundLightAlarm, { dataDisplay: SoundLightAlarmPanel, customSections: {} })

const rules: { matches: (type: number) => boolean; panels: DevicePanels }[] = [
  {
    matches: isRtuType,
    panels: { dataDisplay: RtuPacketPreview, customSections: { 'components/rtu/DesktopRtuEventConfigPanel': DesktopRtuEventConfigPanel } },
  },
]

const fallback: DevicePanels = { dataDisplay: HeartbeatMappingPanel, customSections: {} }

export function devicePanels(deviceType: unknown): DevicePanels {
  const type = deviceTypeNumber(deviceType)
  return byType.get(type) ?? rules.find((rule) => rule.matches(type))?.panels ?? fallback
}

/** The custom panel for a form section's path, by the end of the path (with or without ".vue"). */
export function customSectionPanel(deviceType: unknown, path: string | undefined): Component | undefined {
  if (!path) return undefined
  const view = path.replace(/\.vue$/, '')
  const sections = devicePanels(deviceType).customSections
  const key = Object.keys(sections).find((name) => view.endsWith(name))
  return key ? sections[key] : undefined
}
