/*
 * Tracks open connections in a mutex-guarded list and makes room when it is full. admit() adds an
 * entry and hands back a Registration, whose destruction takes the entry out through leave().
 */
#include "tools/modbus_tcp/connection_registry.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace zelvoft::modbus_tcp {

ConnectionRegistry::Entry::Entry(int descriptor, boost::asio::ip::tcp::endpoint peer)
    : descriptor_(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)), peer_(std::move(peer)), last_active_(Clock::now().time_since_epoch().count()) {}

ConnectionRegistry::Entry::~Entry() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

ConnectionRegistry::Registration::~Registration() {
    // A moved-from Registration holds no entry and must not leave on the new owner's behalf.
    if (entry_) registry_->leave(*entry_);
}

ConnectionRegistry::Registration ConnectionRegistry::admit(boost::asio::ip::tcp::socket& socket, std::size_t bound,
                                                           std::optional<Evicted>& evicted) {
    boost::system::error_code ignored;
    auto entry = std::make_shared<Entry>(socket.native_handle(), socket.remote_endpoint(ignored));
    std::lock_guard lock(mutex_);
    evicted.reset();
    // At most one connection is evicted per call. The empty check keeps min_element from yielding
    // end() when bound is 0.
    if (!open_.empty() && open_.size() >= bound) {
        const auto idle_longest = std::min_element(open_.begin(), open_.end(), [](const auto& a, const auto& b) {
            return a->last_active() < b->last_active();
        });
        const auto& closing = **idle_longest;
        if (closing.descriptor_ >= 0) ::shutdown(closing.descriptor_, SHUT_RDWR);
        evicted = Evicted{closing.peer(), Clock::now() - closing.last_active()};
        // The evicted task's Registration still owns the entry; its later leave() simply finds
        // nothing to erase.
        open_.erase(idle_longest);
    }
    open_.push_back(entry);
    return Registration(*this, std::move(entry));
}

void ConnectionRegistry::leave(const Entry& entry) {
    std::lock_guard lock(mutex_);
    std::erase_if(open_, [&entry](const auto& open) { return open.get() == &entry; });
}

ConnectionRegistry& open_tcp_connections() {
    static auto* registry = new ConnectionRegistry;
    return *registry;
}

}  // namespace zelvoft::modbus_tcp
