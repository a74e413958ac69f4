#!/usr/bin/python3
"""An independent Modbus peer for the toolbox tests, on the python3-pymodbus package.

  pymodbus_peer.py tcp-server             serves a fixed map on 127.0.0.1, prints its port
  pymodbus_peer.py rtu-server DEVICE BAUD serves the same map on a serial device, prints "ready"
  pymodbus_peer.py tcp-client PORT        runs the client script against 127.0.0.1:PORT
  pymodbus_peer.py rtu-client DEVICE BAUD runs the client script over a serial device

The fixed map: holding register i is 100 + i, input register i is 200 + i, coil i is on for
odd i, discrete input i is on for i divisible by 3 (addresses 0 to 99), every unit id.
The client script prints one line per step: the step's name, then "ok" and the values read,
or "error" and pymodbus's description of the failure.
"""
import asyncio
import sys

from pymodbus.client import ModbusSerialClient, ModbusTcpClient
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer


def fixed_map():
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [i % 2 for i in range(100)]),
        di=ModbusSequentialDataBlock(0, [1 if i % 3 == 0 else 0 for i in range(100)]),
        hr=ModbusSequentialDataBlock(0, [100 + i for i in range(100)]),
        ir=ModbusSequentialDataBlock(0, [200 + i for i in range(100)]),
        zero_mode=True,
    )
    return ModbusServerContext(slaves=slave, single=True)


async def serve_tcp():
    server = ModbusTcpServer(fixed_map(), address=("127.0.0.1", 0), allow_reuse_address=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print(server.server.sockets[0].getsockname()[1], flush=True)
    await task


async def serve_rtu(device, baud):
    server = ModbusSerialServer(fixed_map(), framer=ModbusRtuFramer, port=device, baudrate=baud,
                                bytesize=8, parity="N", stopbits=1)
    await server.start()
    while server.transport is None:
        await asyncio.sleep(0.01)
    print("ready", flush=True)
    await asyncio.Event().wait()


def report(name, response, field=None, count=None):
    if response.isError():
        print(name, "error", response, flush=True)
        return
    values = getattr(response, field) if field else []
    if field == "bits":
        values = [int(bit) for bit in values][:count]
    print(" ".join([name, "ok"] + [str(v) for v in values]), flush=True)


def run_script(client):
    if not client.connect():
        print("connect error", flush=True)
        return
    report("write-registers", client.write_registers(10, [11, 22, 33], slave=7))
    report("read-registers", client.read_holding_registers(10, 3, slave=7), "registers")
    report("write-coils", client.write_coils(20, [True, False, True, True], slave=7))
    report("read-coils", client.read_coils(20, 4, slave=7), "bits", 4)
    report("write-coil", client.write_coil(30, True, slave=0))
    report("write-register", client.write_register(65535, 4242, slave=255))
    report("write-register", client.write_register(0, 4343, slave=255))
    report("read-wrapped", client.read_holding_registers(65535, 2, slave=1), "registers")
    report("read-inputs", client.read_discrete_inputs(40, 2, slave=1), "bits", 2)
    report("read-input-registers", client.read_input_registers(40, 2, slave=1), "registers")
    client.close()


def main():
    mode = sys.argv[1]
    if mode == "tcp-server":
        asyncio.run(serve_tcp())
    elif mode == "rtu-server":
        asyncio.run(serve_rtu(sys.argv[2], int(sys.argv[3])))
    elif mode == "tcp-client":
        run_script(ModbusTcpClient("127.0.0.1", port=int(sys.argv[2]), timeout=5, retries=0))
    elif mode == "rtu-client":
        run_script(ModbusSerialClient(sys.argv[2], baudrate=int(sys.argv[3]), bytesize=8, parity="N", stopbits=1,
                                      timeout=2, retries=0))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
