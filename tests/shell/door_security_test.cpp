// The door's host and origin checks on texts that end exactly where readable memory ends, as a
// header value may: a compare that reads one byte too far crashes here instead of passing.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "shell/door/door_security.hpp"

namespace zelvoft {
namespace {

// A copy of a text placed flush against a page that cannot be read.
class GuardedText {
public:
    explicit GuardedText(std::string_view text) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        void* pages = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::runtime_error("no memory for a guarded text");
        pages_ = static_cast<char*>(pages);
        mprotect(pages_ + page_, page_, PROT_NONE);
        char* start = pages_ + page_ - text.size();
        std::memcpy(start, text.data(), text.size());
        text_ = std::string_view(start, text.size());
    }
    ~GuardedText() { munmap(pages_, 2 * page_); }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    std::string_view text() const { return text_; }

private:
    std::size_t page_;
    char* pages_ = nullptr;
    std::string_view text_;
};

TEST(DoorGuard, HostAndOriginIgnoreLetterCaseAndReadNoFurtherThanTheText) {
    const DoorGuard guard("0123456789abcdef0123456789abcdef", 4321);
    struct Case {
        std::string host;
        bool allowed;
    };
    const Case hosts[] = {
        {"localhost:4321", true}, {"LOCALHOST:4321", true}, {"LocalHost:4321", true}, {"127.0.0.1:4321", true},
        {"localhost:4322", false}, {"LOCALHOST:432", false}, {"evil.example:4321", false}, {"", false},
    };
    for (const auto& c : hosts) {
        const GuardedText host(c.host);
        EXPECT_EQ(guard.host_allowed(host.text()), c.allowed) << c.host;
        const GuardedText origin("http://" + c.host);
        EXPECT_EQ(guard.origin_allowed(origin.text()), c.allowed) << c.host;
    }
    EXPECT_TRUE(guard.origin_allowed(std::nullopt));
}

}  // namespace
}  // namespace zelvoft
