/*
 * Gets and sets a terminal's baud and stop bits with the termios2 ioctls, which carry the speed as
 * a plain number.
 */
#include "support/line_settings.hpp"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zelvoft::test {

std::optional<LineSettings> read_line_settings(int fd) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
    LineSettings line;
    // The kernel keeps c_ospeed in step with the classic Bxxx codes too.
    line.baud = settings.c_ospeed;
    line.stop_bits = (settings.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

bool set_line_baud(int fd, std::uint32_t baud) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    // CBAUD shifted by IBSHIFT is the input speed's field. Old code bits left in either field
    // would mix with BOTHER.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ospeed = baud;
    settings.c_ispeed = baud;
    return ioctl(fd, TCSETS2, &settings) == 0;
}

}  // namespace zelvoft::test
