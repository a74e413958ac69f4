import { describe, expect, it } from 'vitest'
import { TOOLBOX_TOOLS, initialToolKey } from './toolList'

describe('toolbox tools', () => {
  it('lists the eight tools in sidebar order', () => {
    expect(TOOLBOX_TOOLS.map((tool) => tool.key)).toEqual([
      'gatewayLoad', 'lorawanParser', 'modbusRtu', 'modbusRtuClient', 'modbusRtuServer', 'modbusTcp', 'modbusTcpClient', 'modbusTcpServer',
    ])
  })

  it.each([
    { query: 'lorawanParser', key: 'lorawanParser' },
    { query: 'modbusTcpServer', key: 'modbusTcpServer' },
    { query: 'nonsense', key: 'gatewayLoad' },
    { query: undefined, key: 'gatewayLoad' },
    { query: null, key: 'gatewayLoad' },
    { query: ['modbusRtu', 'lorawanParser'], key: 'modbusRtu' },
    { query: 'toString', key: 'gatewayLoad' },
  ])('opens on $key for the query $query', ({ query, key }) => {
    expect(initialToolKey(query)).toBe(key)
  })
})
