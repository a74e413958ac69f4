"""Two pseudo-terminals joined back to back, like a null-modem cable between two serial ports:
bytes written to one come out of the other. Prints the two port names on one line, then relays
until its standard input closes."""
import os
import select
import sys
import tty


def open_end():
    master, slave = os.openpty()
    tty.setraw(master)
    return master, slave, os.ttyname(slave)


def main():
    a_master, a_slave, a_name = open_end()
    b_master, b_slave, b_name = open_end()
    print(a_name, b_name, flush=True)
    peers = {a_master: b_master, b_master: a_master}
    stdin = sys.stdin.fileno()
    while True:
        readable, _, _ = select.select([a_master, b_master, stdin], [], [])
        if stdin in readable and not os.read(stdin, 1024):
            return
        for master in (a_master, b_master):
            if master in readable:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    # No one holds the port open at the moment; it may be opened again.
                    select.select([], [], [], 0.01)
                    continue
                os.write(peers[master], data)


if __name__ == "__main__":
    main()
