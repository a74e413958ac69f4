/*
 * Collects port names from a replaceable enumerator and sorts them. Both list functions go through
 * enumerate_ports, so an installed enumerator serves them alike, and both fall back on
 * port_order_less. The ordered listing puts the caller's preferred names ahead of that order and
 * wraps each name in a group of its own.
 */
#include "serial/port_list.hpp"

#include <libserialport.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace brevanta::serial {
namespace {

class SystemPortEnumerator final : public PortEnumerator {
public:
    std::optional<std::vector<std::string>> enumerate() override {
        sp_port** ports = nullptr;
        if (sp_list_ports(&ports) != SP_OK) return std::nullopt;
        std::vector<std::string> names;
        // The array ends with a null pointer. The names are copied because they belong to the
        // list, which is freed next.
        for (sp_port** port = ports; *port != nullptr; ++port) names.emplace_back(sp_get_port_name(*port));
        sp_free_port_list(ports);
        append_extra_ports(names);
        return names;
    }

private:
    static void append_extra_ports(std::vector<std::string>& names) {
        const char* extra = std::getenv("ZELVOFT_EXTRA_SERIAL_PORTS");
        if (extra == nullptr) return;
        std::string_view rest(extra);
        // "a::b" yields "a", an empty piece that is skipped, and "b". The last piece has no colon
        // and runs to the end of the text.
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string name(rest.substr(0, colon));
            // Listed only while the path exists, as a plugged-in port is, so a test can plug
            // and unplug a port by creating and removing a link to a pseudo-terminal.
            std::error_code error;
            // With the error code passed in, a path that cannot be examined counts as absent
            // instead of throwing.
            if (!name.empty() && std::filesystem::exists(name, error)) names.push_back(name);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
};

std::mutex enumerator_mutex;
std::shared_ptr<PortEnumerator> installed_enumerator;

std::optional<std::vector<std::string>> enumerate_ports() {
    // The pointer is copied under the lock and used outside it, so a slow enumeration does not
    // block set_port_enumerator, and an enumerator replaced meanwhile lives until its call
    // returns.
    std::shared_ptr<PortEnumerator> enumerator;
    {
        std::lock_guard lock(enumerator_mutex);
        if (!installed_enumerator) installed_enumerator = std::make_shared<SystemPortEnumerator>();
        enumerator = installed_enumerator;
    }
    return enumerator->enumerate();
}

}  // namespace

void set_port_enumerator(std::shared_ptr<PortEnumerator> enumerator) {
    std::lock_guard lock(enumerator_mutex);
    installed_enumerator = std::move(enumerator);
}

bool contains_usbserial(std::string_view name) {
    // Lower-casing non-ASCII letters never yields the ASCII letters of "usbserial", so
    // ASCII lower-casing finds exactly what full Unicode lower-casing finds.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return lower.find("usbserial") != std::string::npos;
}

// Only names containing "usbserial" count as USB here. "/dev/ttyUSB0" is therefore a plain name
// and follows "/dev/ttyS0" merely because it is longer.
bool port_order_less(std::string_view a, std::string_view b) {
    const bool a_usb = contains_usbserial(a);
    const bool b_usb = contains_usbserial(b);
    if (a_usb != b_usb) return b_usb;
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::vector<std::string> list_serial_ports() {
    auto names = enumerate_ports();
    if (!names) return {};
    std::stable_sort(names->begin(), names->end(), [](const auto& a, const auto& b) { return port_order_less(a, b); });
    return std::move(*names);
}

std::vector<PortGroup> list_serial_ports_ordered(const std::vector<std::string>& preferred) {
    auto names = enumerate_ports();
    if (!names) return {};
    std::unordered_map<std::string, std::size_t> position;
    // A later mention overwrites an earlier one: {A, B, A} gives A position 2 and B position 1, so
    // B comes first.
    for (std::size_t i = 0; i < preferred.size(); ++i) position[preferred[i]] = i;
    const auto position_of = [&](const std::string& name) {
        const auto found = position.find(name);
        // Names not preferred share the largest position, which puts them after the preferred ones
        // and leaves their order to port_order_less.
        return found == position.end() ? std::numeric_limits<std::size_t>::max() : found->second;
    };
    std::stable_sort(names->begin(), names->end(), [&](const auto& a, const auto& b) {
        const auto pa = position_of(a);
        const auto pb = position_of(b);
        if (pa != pb) return pa < pb;
        return port_order_less(a, b);
    });
    std::vector<PortGroup> groups;
    for (auto& name : *names) groups.push_back(PortGroup{std::move(name)});
    return groups;
}

}  // namespace brevanta::serial
