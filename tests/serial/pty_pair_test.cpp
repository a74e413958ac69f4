// The pseudo-terminal harness itself: the serial tests rely on it to show what the code under
// test did to its port.
#include "support/fd_io.hpp"
#include "support/line_settings.hpp"
#include "support/pty_pair.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>

namespace zelvoft::test {
namespace {

constexpr auto generous = std::chrono::seconds(10);

TEST(PtyPair, MasterSeesTheBaudSetOnTheSlave) {
    PtyPair pty;
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process, where a hang-up could raise SIGHUP. O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int slave = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    for (std::uint32_t baud : {9600u, 115200u, 43000u, 76800u}) {
        SCOPED_TRACE(baud);
        ASSERT_TRUE(set_line_baud(slave, baud));
        // The rate is set through the slave's descriptor and read back through the pair, which is
        // how other tests can see what the code under test did to its port.
        EXPECT_EQ(pty.current_baud(), baud);
    }
    ::close(slave);
}

TEST(PtyPair, BytesPassUnchangedAndHangUpEndsThePort) {
    PtyPair pty;
    const int slave = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);

    // Each direction is checked on its own, with the whole range of byte values, before the
    // hang-up ends both.
    pty.write(all);
    EXPECT_EQ(read_until(slave, [&](const Bytes& got) { return got.size() >= all.size(); }, generous), all);
    write_all(slave, all);
    EXPECT_EQ(pty.read_until([&](const Bytes& got) { return got.size() >= all.size(); }, generous), all);

    pty.hang_up();
    EXPECT_TRUE(pty.hung_up());
    EXPECT_FALSE(pty.current_baud().has_value());
    char byte;
    // The slave's descriptor is still open here. The read must return at once, with end of file or
    // EIO, and not wait for data that can no longer come.
    const ssize_t count = ::read(slave, &byte, 1);
    EXPECT_TRUE(count == 0 || (count < 0 && errno == EIO)) << "read gave " << count;
    ::close(slave);
}

}  // namespace
}  // namespace zelvoft::test
