#pragma once
// A program that a test or benchmark starts beside the code under test (an independent peer,
// a reference server), with its standard output on a pipe; killed when the object goes.
#include <chrono>
#include <string>
#include <vector>

namespace zelvoft::test {

class PeerProgram {
public:
    // argv[0] is the program's path. Throws std::system_error when it cannot be started.
    explicit PeerProgram(std::vector<std::string> argv);
    ~PeerProgram();
    PeerProgram(const PeerProgram&) = delete;
    PeerProgram& operator=(const PeerProgram&) = delete;

    // Its process id, to read its figures from /proc.
    int pid() const { return pid_; }
    // The next line of its output (without the line feed); empty when none came in time.
    std::string read_line(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Everything it writes until it exits (or the limit passes), as lines.
    std::vector<std::string> read_all_lines(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    int pid_ = -1;
    int output_fd_ = -1;
    std::string pending_;
};

}  // namespace zelvoft::test
