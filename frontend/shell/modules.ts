// The desktop modules: their routes and catalog texts. The key chooses the module's page.

export interface DesktopModule {
  key: string
  route: string
  icon: string
  color: string
  titleKey: string
  descriptionKey: string
  /** false: the home page does not offer the module. */
  showOnHome?: boolean
}

function moduleRecord(key: string, route: string, icon: string, color: string, showOnHome?: boolean): DesktopModule {
  const record: DesktopModule = {
    key,
    route,
    icon,
    color,
    titleKey: `desktop.modules.${key}.title`,
    descriptionKey: `desktop.modules.${key}.desc`,
  }
  if (showOnHome !== undefined) record.showOnHome = showOnHome
  return record
}

export const desktopModules: readonly DesktopModule[] = [
  moduleRecord('serialAssistant', '/desktop/serial-assistant', 'terminal', '#4CAF50'),
  moduleRecord('serialConfig', '/desktop/serial-config', 'settings_input_component', '#2196F3'),
  moduleRecord('bluetoothConfig', '/desktop/bluetooth-config', 'bluetooth', '#00BCD4'),
  moduleRecord('toolbox', '/desktop/toolbox', 'extension', '#607D8B'),
  moduleRecord('gatewayLoad', '/desktop/toolbox/gateway-load', 'signal_cellular_alt', '#FF9800', false),
  moduleRecord('modbusRtu', '/desktop/toolbox/modbus-rtu', 'settings_ethernet', '#2196F3', false),
  moduleRecord('modbusTcp', '/desktop/toolbox/modbus-tcp', 'lan', '#4CAF50', false),
]

export function findDesktopModule(path: string): DesktopModule | undefined {
  return desktopModules.find((module) => module.route === path)
}
