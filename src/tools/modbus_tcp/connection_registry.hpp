#pragma once
// The open connections of every Modbus TCP server of the process, each with the time it was
// last active. Their number is bounded, so masters that connect and never close cannot use up
// the process's descriptors; but connections that only sit there must never lock a master
// out, so at the bound the one idle longest is closed to make room for the new one.
//
// The accept loop closes a connection while that connection's task may be running on another
// thread, so the registry never touches the task's socket object: each entry holds a
// duplicate of the socket's descriptor, and shutting the socket down through it makes the
// task read the end of its stream and finish as if its peer had closed.
#include <boost/asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvoft::modbus_tcp {

class ConnectionRegistry {
public:
    using Clock = std::chrono::steady_clock;

    // One open connection; its task marks it active on every request.
    class Entry {
    public:
        Entry(int descriptor, boost::asio::ip::tcp::endpoint peer);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        void mark_active() { last_active_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
        Clock::time_point last_active() const { return Clock::time_point(Clock::duration(last_active_.load(std::memory_order_relaxed))); }
        const boost::asio::ip::tcp::endpoint& peer() const { return peer_; }

    private:
        friend class ConnectionRegistry;
        int descriptor_;
        boost::asio::ip::tcp::endpoint peer_;
        std::atomic<Clock::rep> last_active_;
    };

    // A connection's place in the registry, left when this is destroyed (before its socket
    // closes, so a shutdown never reaches a descriptor that was reused).
    class Registration {
    public:
        Registration(ConnectionRegistry& registry, std::shared_ptr<Entry> entry) : registry_(&registry), entry_(std::move(entry)) {}
        ~Registration();
        Registration(Registration&& other) noexcept : registry_(other.registry_), entry_(std::move(other.entry_)) {}
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        Registration& operator=(Registration&&) = delete;

        Entry& entry() const { return *entry_; }

    private:
        ConnectionRegistry* registry_;
        std::shared_ptr<Entry> entry_;
    };

    struct Evicted {
        boost::asio::ip::tcp::endpoint peer;
        Clock::duration idle;
    };

    // Registers a newly accepted connection. When `bound` connections are open already, the
    // one idle longest is shut down first and described in `evicted`.
    Registration admit(boost::asio::ip::tcp::socket& socket, std::size_t bound, std::optional<Evicted>& evicted);

private:
    void leave(const Entry& entry);

    std::mutex mutex_;
    std::list<std::shared_ptr<Entry>> open_;
};

// The registry shared by every TCP server of the process: connections outlive their server.
ConnectionRegistry& open_tcp_connections();

}  // namespace zelvoft::modbus_tcp
