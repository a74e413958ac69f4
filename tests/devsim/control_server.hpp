#pragma once
// The control channel: a Unix socket on which tests send one JSON object per line and get
// one JSON reply line per command, in order. A command may answer later (a scripted replay
// answers when it has played); the client's next command waits for that answer.
#include "event_loop.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace devsim {

using Json = nlohmann::ordered_json;
// Must be called exactly once per command; calling it after the client left does nothing.
using Respond = std::function<void(Json reply)>;
using CommandHandler = std::function<void(const Json& command, Respond respond)>;

class ControlServer {
public:
    ControlServer(EventLoop& loop, std::filesystem::path socket_path, CommandHandler handler);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    struct Client {
        int fd;
        std::string input;
        bool awaiting_reply = false;
    };

    EventLoop& loop_;
    std::filesystem::path socket_path_;
    CommandHandler handler_;
    int listen_fd_ = -1;
    std::map<int, std::shared_ptr<Client>> clients_;

    void accept_client();
    void read_client(const std::shared_ptr<Client>& client);
    void run_next_command(const std::shared_ptr<Client>& client);
    void reply(const std::shared_ptr<Client>& client, const Json& reply);
    void drop_client(int fd);
};

}  // namespace devsim
