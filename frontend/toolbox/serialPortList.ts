// The serial port names of an RTU page, read once when the page is built: a page kept alive
// does not see ports that appear later.
import { ref, type Ref } from 'vue'
import { transportApi } from '../link/transportApi'

/** Line speeds that the Modbus RTU pages offer. */
export const MODBUS_LINE_SPEEDS = [4800, 9600, 19200, 38400, 57600, 115200]

/** Fills the list once; `chooseFirst` gets the first name when there is one. */
export function useSerialPortList(chooseFirst: (first: string) => void): Ref<string[]> {
  const ports = ref<string[]>([])
  transportApi.getSerialPorts().then(
    (names) => {
      ports.value = names
      if (names.length > 0) chooseFirst(names[0]!)
    },
    (error: unknown) => console.error('Failed to get serial ports', error),
  )
  return ports
}
