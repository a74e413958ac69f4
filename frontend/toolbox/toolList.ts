// The toolbox hub's tools in sidebar order, and which one the hub opens on.

export interface ToolboxTool {
  key: string
  icon: string
  /** A catalog key, or for the tools whose names are not translated the fixed text. */
  title: string
  description: string
  translated: boolean
}

function translatedTool(key: string, icon: string): ToolboxTool {
  return { key, icon, title: `desktop.modules.${key}.title`, description: `desktop.modules.${key}.desc`, translated: true }
}

export const TOOLBOX_TOOLS: readonly ToolboxTool[] = [
  translatedTool('gatewayLoad', 'signal_cellular_alt'),
  translatedTool('lorawanParser', 'code'),
  translatedTool('modbusRtu', 'settings_ethernet'),
  { key: 'modbusRtuClient', icon: 'swap_horiz', title: 'Modbus RTU Client', description: 'Serial Modbus RTU Master', translated: false },
  { key: 'modbusRtuServer', icon: 'memory', title: 'Modbus RTU Server', description: 'Serial Modbus RTU Slave Simulator', translated: false },
  translatedTool('modbusTcp', 'lan'),
  translatedTool('modbusTcpClient', 'open_in_browser'),
  translatedTool('modbusTcpServer', 'dns'),
]

export const DEFAULT_TOOL_KEY = 'gatewayLoad'

/** The tool that the route's "tool" query names, or the gateway form for anything else. */
export function initialToolKey(query: unknown): string {
  const named = Array.isArray(query) ? query[0] : query
  return TOOLBOX_TOOLS.some((tool) => tool.key === named) ? (named as string) : DEFAULT_TOOL_KEY
}

export function findTool(key: string): ToolboxTool {
  return TOOLBOX_TOOLS.find((tool) => tool.key === key) ?? TOOLBOX_TOOLS[0]!
}
