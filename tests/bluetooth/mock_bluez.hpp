#pragma once
// A private bus with the python-dbusmock BlueZ template on it, made the process's system bus
// (DBUS_SYSTEM_BUS_ADDRESS) for as long as the object lives, and steered over a connection
// of its own: adapters, devices with a GATT service, property changes, recorded calls.
#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zelvoft::test {

class MockBluez {
public:
    // Throws std::runtime_error when the bus or the mock does not come up.
    MockBluez();
    ~MockBluez();
    MockBluez(const MockBluez&) = delete;
    MockBluez& operator=(const MockBluez&) = delete;

    // Adapter hci0 with BlueZ's discovery per client: a stop from a client whose discovery does
    // not run is refused with "No discovery started".
    void add_adapter();
    // Another program starts a discovery of its own on hci0, which keeps it discovering.
    void another_client_discovers();
    // A device that connects with its services resolved, and holds service FFE0 with FFE1
    // (write, write without response) and FFE2 (read, notify). Answers its object path.
    std::string add_device(const std::string& address, const std::string& name);
    // A notification: FFE2's Value changes.
    void notify(const std::string& device_path, const std::vector<std::uint8_t>& value);
    // Any characteristic's Value changes.
    void change_value(const std::string& characteristic_path, const std::vector<std::uint8_t>& value);

    // The first argument of each recorded call of `method` on the object, as bytes.
    std::vector<std::vector<std::uint8_t>> written(const std::string& object_path, const std::string& method);
    std::size_t calls(const std::string& object_path, const std::string& method);

    static std::string tx_path(const std::string& device_path) { return device_path + "/service0010/char0011"; }
    static std::string rx_path(const std::string& device_path) { return device_path + "/service0010/char0013"; }

private:
    sdbus::IProxy& mock(const std::string& path);

    pid_t bus_pid_ = -1;
    pid_t mock_pid_ = -1;
    std::unique_ptr<sdbus::IConnection> control_;
    std::vector<std::unique_ptr<sdbus::IProxy>> proxies_;
};

}  // namespace zelvoft::test
