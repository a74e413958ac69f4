#pragma once
// Line settings of a terminal through termios2, the only interface that carries any baud
// (43000 and 76800 included). Kept apart because <asm/termbits.h> and <termios.h> clash.
#include <cstdint>
#include <optional>

namespace zelvoft::test {

// Only what a pseudo-terminal keeps: its driver forces 8 data bits without parity whatever
// the port asks for.
struct LineSettings {
    std::uint32_t baud = 0;
    std::uint8_t stop_bits = 1;  // 1 or 2
};

// Reads a terminal's settings; on a pseudo-terminal master they are the slave's.
std::optional<LineSettings> read_line_settings(int fd);

// Sets the baud with BOTHER, leaving the other settings; false on failure (errno kept).
bool set_line_baud(int fd, std::uint32_t baud);

}  // namespace zelvoft::test
