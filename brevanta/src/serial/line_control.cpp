/*
 * Sets up an open serial descriptor through raw ioctl calls. configure_line reads the current
 * settings, changes the parts that matter here and writes them back, with two helpers turning
 * numbers into flag bits. The modem line and buffer calls stand alone and keep no state.
 */
#include "serial/line_control.hpp"

#include <asm/ioctls.h>
#include <asm/termios.h>
#include <cerrno>

// Declared by hand because <sys/ioctl.h> defines structures that <asm/termios.h> defines as well.
extern "C" int ioctl(int fd, unsigned long request, ...);

namespace brevanta::serial {
namespace {

// The Bnnn code of a standard rate; BOTHER for every other rate.
tcflag_t baud_code(std::uint32_t baud) {
    switch (baud) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 500000: return B500000;
        case 576000: return B576000;
        case 921600: return B921600;
        case 1000000: return B1000000;
        // A rate such as 43000 has no code of its own, so the kernel takes the number from the
        // speed fields instead.
        default: return BOTHER;
    }
}

tcflag_t size_bits(std::uint8_t data_bits) {
    switch (data_bits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

int call(int result) { return result == 0 ? 0 : errno; }

}  // namespace

int configure_line(int fd, const LineFormat& format) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The old fields must be emptied first, since the new values are only ORed in. Zero input rate
    // bits make the input follow the output speed.
    settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= CLOCAL | CREAD | size_bits(format.data_bits);
    if (format.two_stop_bits) settings.c_cflag |= CSTOPB;
    // 'O' sets both flags, while 'E' sets PARENB alone, which means even parity.
    if (format.parity != 'N') settings.c_cflag |= PARENB | (format.parity == 'O' ? PARODD : 0);
    settings.c_cflag |= baud_code(format.baud);
    settings.c_ispeed = format.baud;
    settings.c_ospeed = format.baud;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return call(ioctl(fd, TCSETS2, &settings));
}

int clear_modem_dtr(int fd) {
    // TIOCMBIC clears just the bits passed in, so RTS keeps its state.
    int bits = TIOCM_DTR;
    return call(ioctl(fd, TIOCMBIC, &bits));
}

int clear_modem_rts(int fd) {
    int bits = TIOCM_RTS;
    return call(ioctl(fd, TIOCMBIC, &bits));
}

// TCIOFLUSH drops both the bytes received but not read and those written but not sent.
int discard_buffers(int fd) { return call(ioctl(fd, TCFLSH, TCIOFLUSH)); }

}  // namespace brevanta::serial
