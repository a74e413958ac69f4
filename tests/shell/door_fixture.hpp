#pragma once
// A loopback door around a shell with a small command table, and a plain Beast client to
// knock on it.
//
// Commands: "echo" answers its arguments; "boom" rejects with "bad thing"; "inspect" answers
// the window and whether the body was raw bytes; "hold" keeps its responder for the test to
// answer; every other name is unknown.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <deque>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets_fixture.hpp"
#include "shell/app.hpp"
#include "shell/door/loopback_door.hpp"
#include "shell/recording_window_host.hpp"
#include "shell/shell.hpp"

namespace zelvoft::test {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;

// The command table behind the door's shell.
class FakeCommands {
public:
    Shell::InvokeHandler handler() {
        return [this](App&, Invocation& invocation) { return run(invocation); };
    }

    // Waits (polling, generously) until "hold" has been called `count` times.
    std::vector<Responder> held_responders(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                if (held_.size() >= count) return held_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        throw std::runtime_error("the held command was never called");
    }

private:
    bool run(Invocation& invocation) {
        const auto& name = invocation.command;
        if (name == "echo") {
            invocation.responder.resolve(invocation.arguments.value_or(Json("raw")));
        } else if (name == "boom") {
            invocation.responder.reject("bad thing");
        } else if (name == "inspect") {
            invocation.responder.resolve(
                Json{{"window", invocation.window_label}, {"raw", !invocation.arguments.has_value()}});
        } else if (name == "hold") {
            std::lock_guard lock(mutex_);
            held_.push_back(invocation.responder);
        } else {
            return false;
        }
        return true;
    }

    std::mutex mutex_;
    std::vector<Responder> held_;
};

// Where a started door is reached and with which token, as its page learns them from url().
struct DoorAddress {
    explicit DoorAddress(const LoopbackDoor& door) : port(door.port()) {
        const std::string url = door.url();
        token = url.substr(url.find("token=") + 6);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string origin() const { return "http://" + host(); }

    std::uint16_t port;
    std::string token;
};

// Members go in the order the application builds them; the door stops first when it ends.
class DoorHarness {
public:
    explicit DoorHarness(DoorLimits limits = {}) : door(shell, assets.provider(), "127.0.0.1:0", limits) {
        app.bind_windows(windows);
        const auto started = door.start();
        if (!started) throw std::runtime_error(started.error());
    }

    DoorAddress address() const { return DoorAddress(door); }
    std::uint16_t port() const { return door.port(); }
    std::string token() const { return address().token; }
    std::string host() const { return address().host(); }
    std::string origin() const { return address().origin(); }

    // One worker: a door that held a thread while a command runs would stall at once.
    Runtime runtime{1};
    EventBus events;
    AppFolders folders{"com.example.door-test", std::filesystem::temp_directory_path()};
    FolderAssets assets;
    AppContext context = build_app_context(assets.provider());
    RecordingWindowHost windows{context.windows};
    App app{context, runtime, events, folders};
    FakeCommands commands;
    Shell shell{app, commands.handler()};
    LoopbackDoor door;
};

// A test name from a case's description: "call without a token" -> "call_without_a_token".
inline std::string case_name(std::string_view description) {
    std::string name;
    for (const char c : description) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Names the instances of a table of cases by their `name` field.
struct ByCaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return case_name(info.param.name);
    }
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A request as a page of the door sends it: the door's host, nothing else.
inline Request page_request(const DoorHarness& harness, http::verb method, std::string target,
                            std::string body = {}) {
    Request request(method, target, 11);
    request.set(http::field::host, harness.host());
    request.body() = std::move(body);
    request.prepare_payload();
    return request;
}

inline Request invoke_request(const DoorHarness& harness, std::string command, std::string body) {
    auto request = page_request(harness, http::verb::post, "/invoke/" + command, std::move(body));
    request.set("X-Zelvoft-Token", harness.token());
    request.set(http::field::content_type, "application/json");
    return request;
}

// One request on a connection of its own.
inline Response send(const DoorHarness& harness, const Request& request) {
    boost::asio::io_context io;
    boost::beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), harness.port()));
    http::write(stream, request);
    boost::beast::flat_buffer buffer;
    Response response;
    http::read(stream, buffer, response);
    return response;
}

// Sends bytes as they are and returns all the door answers until it closes the connection.
inline std::string send_raw(const DoorHarness& harness, const std::string& bytes) {
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), harness.port()));
    boost::asio::write(socket, boost::asio::buffer(bytes));
    std::string answer;
    boost::system::error_code error;
    boost::asio::read(socket, boost::asio::dynamic_buffer(answer), error);
    return answer;
}

inline Json json_of(const Response& response) { return Json::parse(response.body()); }

// A page's event stream, opened as a browser opens it: with the page's origin.
class EventPage {
public:
    EventPage(const DoorAddress& door, std::string target, std::optional<std::string> origin) : socket_(io_) {
        socket_.next_layer().connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), door.port));
        socket_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            if (origin) request.set(http::field::origin, *origin);
        }));
        socket_.handshake(handshake_answer_, door.host(), target, handshake_error_);
    }
    explicit EventPage(const DoorAddress& door) : EventPage(door, "/events?token=" + door.token, door.origin()) {}
    EventPage(const DoorHarness& harness, std::string target, std::optional<std::string> origin)
        : EventPage(harness.address(), std::move(target), std::move(origin)) {}
    explicit EventPage(const DoorHarness& harness) : EventPage(harness.address()) {}

    bool opened() const { return !handshake_error_; }
    unsigned handshake_status() const { return handshake_answer_.result_int(); }
    // The page's end of the connection, as the door sees it: "127.0.0.1:54321".
    std::string address() const {
        const auto end = socket_.next_layer().local_endpoint();
        return end.address().to_string() + ":" + std::to_string(end.port());
    }

    // The next event's text, or nothing once the stream has ended. A message that carries
    // several events (a JSON array) is taken apart into them, in order.
    std::optional<std::string> next() {
        if (waiting_.empty()) {
            auto message = next_message();
            if (!message) return std::nullopt;
            if (!message->starts_with('[')) return message;
            for (const auto& event : Json::parse(*message)) waiting_.push_back(event.dump());
        }
        auto event = std::move(waiting_.front());
        waiting_.pop_front();
        return event;
    }

    // The next WebSocket message as it arrived, or nothing once the stream has ended.
    std::optional<std::string> next_message() {
        boost::beast::flat_buffer buffer;
        boost::system::error_code error;
        socket_.read(buffer, error);
        if (error) return std::nullopt;
        return boost::beast::buffers_to_string(buffer.data());
    }

    void close() { socket_.close(websocket::close_code::normal); }
    // Ends the stream from any thread: a read in progress on another thread returns.
    void hang_up() { ::shutdown(socket_.next_layer().native_handle(), SHUT_RDWR); }

private:
    boost::asio::io_context io_;
    websocket::stream<tcp::socket> socket_;
    std::deque<std::string> waiting_;
    websocket::response_type handshake_answer_;
    boost::system::error_code handshake_error_;
};

// A page that keeps taking its events, but only one message per `pause`, on a thread of its
// own until its stream ends. It counts the events it got, in order or not, and the ones the
// door told it were dropped.
class PacedPage {
public:
    PacedPage(const DoorAddress& door, std::chrono::milliseconds pause) : page_(door), pause_(pause) {
        if (!page_.opened()) throw std::runtime_error("the paced page was refused");
        reader_ = std::thread([this] {
            while (!leaving_) {
                const auto message = page_.next_message();
                if (!message) break;
                const auto parsed = Json::parse(*message);
                for (const auto& event : parsed.is_array() ? parsed : Json::array({parsed})) count(event);
                std::this_thread::sleep_for(pause_.load());
            }
        });
    }
    ~PacedPage() {
        // What is still buffered for the page is left unread.
        leaving_ = true;
        page_.hang_up();
        reader_.join();
    }

    // From now on the page takes everything as it comes.
    void catch_up() { pause_ = std::chrono::milliseconds::zero(); }

    // Waits (polling) until the page got an event of this name; false after the limit.
    bool got(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (received(name) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::uint64_t received(const std::string& name) {
        std::lock_guard lock(mutex_);
        const auto found = received_.find(name);
        return found == received_.end() ? 0 : found->second;
    }
    std::uint64_t dropped() const { return dropped_; }
    // Whether every event that carried a number {"n": N} came after the one before it.
    bool in_order() const { return in_order_; }

private:
    void count(const Json& event) {
        const auto name = event.at("event").get<std::string>();
        const auto& payload = event.at("payload");
        if (name == "events_dropped") dropped_ += payload.at("count").get<std::uint64_t>();
        if (payload.is_object() && payload.contains("n")) {
            const auto n = payload.at("n").get<std::int64_t>();
            if (n <= last_n_) in_order_ = false;
            last_n_ = n;
        }
        std::lock_guard lock(mutex_);
        ++received_[name];
    }

    EventPage page_;
    std::atomic<std::chrono::milliseconds> pause_;
    std::mutex mutex_;
    std::map<std::string, std::uint64_t> received_;
    std::atomic<std::uint64_t> dropped_ = 0;
    std::int64_t last_n_ = -1;
    std::atomic<bool> in_order_ = true;
    std::atomic<bool> leaving_ = false;
    std::thread reader_;
};

}  // namespace zelvoft::test
