"""Carries a BlueZ mock device's GATT traffic to the device simulator and back, so that the
simulator answers over Bluetooth exactly as over its serial line. Arguments: the private bus's
address, the device's object path and the simulator's pseudo-terminal.

Bytes written to the write characteristic (FFE1) go to the simulator's line; every chunk that the
simulator sends back becomes a Value change of the notify characteristic (FFE2), which BlueZ
reports as a notification. Prints "ready" once both directions are set up, then relays until its
standard input closes."""
import os
import select
import sys
import termios
import tty

import dbus

SERVICE = '/service0010'
WRITE_CHAR = SERVICE + '/char0011'
NOTIFY_CHAR = SERVICE + '/char0013'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'

# Runs inside the mock on each WriteValue call: the written bytes go to the simulator's line.
WRITE_TO_LINE = (
    "import os\n"
    "fd = os.open(%r, os.O_WRONLY | os.O_NOCTTY)\n"
    "try:\n"
    "    os.write(fd, bytes(bytearray(args[0])))\n"
    "finally:\n"
    "    os.close(fd)\n"
)


def main():
    address, device, port = sys.argv[1:4]
    bus = dbus.bus.BusConnection(address)

    def mock(path):
        return dbus.Interface(bus.get_object('org.bluez', device + path), 'org.freedesktop.DBus.Mock')

    line = os.open(port, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(line)
    # The line speed a serial link would use, for a simulator that looks at it.
    attributes = termios.tcgetattr(line)
    attributes[4] = attributes[5] = termios.B115200
    termios.tcsetattr(line, termios.TCSANOW, attributes)
    mock(WRITE_CHAR).AddMethod(CHAR_IFACE, 'WriteValue', 'aya{sv}', '', WRITE_TO_LINE % port)
    notify = mock(NOTIFY_CHAR)
    print('ready', flush=True)
    stdin = sys.stdin.fileno()
    while True:
        readable, _, _ = select.select([line, stdin], [], [])
        if stdin in readable and not os.read(stdin, 1024):
            return
        if line in readable:
            try:
                data = os.read(line, 4096)
            except OSError:
                return
            if not data:
                return
            notify.UpdateProperties(CHAR_IFACE, {'Value': dbus.Array([dbus.Byte(b) for b in data], signature='y')})


if __name__ == '__main__':
    main()
