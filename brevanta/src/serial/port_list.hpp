#pragma once
// The machine's serial ports in one fixed order: plain names before USB-serial ones, shorter
// names first (COM2 before COM10), then byte order.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanta::serial {

// Where port names come from. The system's enumerator asks libserialport and adds the names
// in ZELVOFT_EXTRA_SERIAL_PORTS (separated by ":") that exist, so a test's pseudo-terminals
// are listed while they are there.
class PortEnumerator {
public:
    virtual ~PortEnumerator() = default;
    // The names as the system lists them; none when the system cannot enumerate.
    virtual std::optional<std::vector<std::string>> enumerate() = 0;
};

// Replaces the enumerator for the whole process (tests); null restores the system's.
void set_port_enumerator(std::shared_ptr<PortEnumerator> enumerator);

// The ports that one probe task of the automatic search works through.
using PortGroup = std::vector<std::string>;

bool contains_usbserial(std::string_view name);
bool port_order_less(std::string_view a, std::string_view b);

// Port names in port order; empty when enumeration fails.
std::vector<std::string> list_serial_ports();

// One group per port: the preferred names first (in their order, the last mention of a name
// counting), then port order. Preferred names that no port has are ignored.
std::vector<PortGroup> list_serial_ports_ordered(const std::vector<std::string>& preferred);

}  // namespace brevanta::serial
