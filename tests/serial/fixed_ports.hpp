#pragma once
// A port listing that names exactly the given ports, installed in place of the system's so a
// search sees only the test's pseudo-terminals.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_list.hpp"

namespace zelvoft::test {

class FixedPorts final : public brevanta::serial::PortEnumerator {
public:
    explicit FixedPorts(std::vector<std::string> names) : names_(std::move(names)) {}
    std::optional<std::vector<std::string>> enumerate() override { return names_; }

    // Lists `names` for the whole process until the next call or a reset.
    static void install(std::vector<std::string> names) {
        brevanta::serial::set_port_enumerator(std::make_shared<FixedPorts>(std::move(names)));
    }
    static void reset() { brevanta::serial::set_port_enumerator(nullptr); }

private:
    std::vector<std::string> names_;
};

}  // namespace zelvoft::test
