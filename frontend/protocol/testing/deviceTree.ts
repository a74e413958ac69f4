// A parameter tree as a read of a device of this type and protocol version leaves it, shaped for
// the forms, for tests that save against it.
import type { DeviceType } from '../../params/deviceTypes'
import { normalizeParamShape } from '../../params/paramShape'
import { ProtocolParam } from '../../params/protocolParam'

export function deviceTree(type: DeviceType, protocol = '5.0.0'): ProtocolParam {
  const tree = new ProtocolParam()
  tree.info.dev_type = type
  tree.info.version.protocol = protocol
  normalizeParamShape(tree)
  return tree
}
