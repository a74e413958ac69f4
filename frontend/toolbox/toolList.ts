// The toolbox hub's tools in sidebar order, and which one the hub opens on.

export interface ToolboxTool {
  key: string
  icon: string
  /** Catalog keys of the tool's name and description. */
  title: string
  description: string
}

function translatedTool(key: string, icon: string): ToolboxTool {
  return { key, icon, title: `desktop.modules.${key}.title`, description: `desktop.modules.${key}.desc` }
}

export const TOOLBOX_TOOLS: readonly ToolboxTool[] = [
  translatedTool('gatewayLoad', 'signal_cellular_alt'),
  translatedTool('lorawanParser', 'code'),
  translatedTool('modbusRtu', 'settings_ethernet'),
  translatedTool('modbusRtuClient', 'swap_horiz'),
  translatedTool('modbusRtuServer', 'memory'),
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
