#pragma once
// The loopback door: the desktop shell served over HTTP on 127.0.0.1, so that a browser
// without the GTK window (headless Chromium in the end-to-end tests) can load the embedded
// front end, call commands and receive events. Only a page opened with the address that
// url() gives, with the token of this start, gets in.
//
//   GET  /?token=TOKEN         the front end (sets a cookie for the page's later requests)
//   POST /invoke/<command>     a command call; JSON argument object as body, token in the
//                              "X-Zelvoft-Token" header; 200 with the answer, or 400 with
//                              {"error": text}
//   WS   /events?token=TOKEN   every event as {"event": name, "payload": value}
#include <cstdint>
#include <memory>
#include <string>

#include "shell/assets/asset_provider.hpp"
#include "shell/door/door_limits.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace zelvoft {

class LoopbackDoor {
public:
    // address: "127.0.0.1:PORT"; port 0 takes any free port.
    LoopbackDoor(Shell& shell, const AssetProvider& assets, std::string address, DoorLimits limits = {});
    // Stops the door; see stop().
    ~LoopbackDoor();
    LoopbackDoor(const LoopbackDoor&) = delete;
    LoopbackDoor& operator=(const LoopbackDoor&) = delete;

    // Listens on the address with a new token; the door serves on the shell's runtime.
    Result<void> start();
    // "http://127.0.0.1:PORT/?token=TOKEN" while the door is open, else empty.
    std::string url() const;
    // The port listened on while the door is open, else 0.
    std::uint16_t port() const;
    // Closes every connection and waits until none uses the shell any more, so that the
    // shell may go right after. Call it before the runtime shuts down, and not on one of its
    // workers.
    void stop();

private:
    struct Open;

    Shell& shell_;
    const AssetProvider& assets_;
    std::string address_;
    DoorLimits limits_;
    std::unique_ptr<Open> open_;
};

}  // namespace zelvoft
