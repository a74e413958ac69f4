// What a firmware upload needs of a device link: the serial and Bluetooth stores lend theirs
// (getOtaBridge). The upload holds it from suspendProtocol (the configuration protocol engine
// goes quiet and ends its session) until resumeProtocol; sendRaw sends bytes unchanged and
// onData delivers every received chunk.
export type { OtaBridge } from '../link/otaBridge'
