// Device replies during the automatic search: any bytes a device or line noise can produce.
#include <cstddef>
#include <cstdint>
#include <span>

#include "serial/auto_detect_probe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto frame = brevanta::serial::parse_probe_frame(bytes)) {
        if (frame->end > size || !frame->reply.has_any()) __builtin_trap();
    }
    brevanta::serial::ProbeBytes buffer(bytes.begin(), bytes.end());
    brevanta::serial::resync_probe_buffer(buffer);
    if (buffer.size() > size) __builtin_trap();
    return 0;
}
