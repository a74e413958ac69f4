#pragma once
// The terminal calls of an open port, kept in a file of their own because the termios2
// interface (the only one that carries any baud, 43000 and 76800 included) clashes with
// <termios.h>. Each answers 0 or the errno of the failed call.
#include <cstdint>

namespace brevanta::serial {

struct LineFormat {
    std::uint32_t baud = 9600;
    std::uint8_t data_bits = 8;  // 5 to 8
    bool two_stop_bits = false;
    char parity = 'N';  // 'N', 'O' or 'E'
};

// Raw mode, the line format, no flow control, reads that return as soon as a byte is there.
int configure_line(int fd, const LineFormat& format);
int clear_modem_dtr(int fd);
int clear_modem_rts(int fd);
int discard_buffers(int fd);

}  // namespace brevanta::serial
