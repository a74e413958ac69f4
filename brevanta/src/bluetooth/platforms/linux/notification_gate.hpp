#pragma once
// Which Value changes of a peripheral's characteristics are notifications. BlueZ publishes a
// characteristic's Value when the device notifies, but also when it changes for any other
// reason: a characteristic nobody subscribed, and the answer of our own ReadValue, whose change
// arrives just before the answer itself. So only subscribed characteristics count, and while a
// read of one runs its changes wait: the one equal to the read's answer is the read's echo and
// is dropped, the others go on in their order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brevanta::bluetooth::platforms::bluez {

class NotificationGate {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Hands a notification on to one stream; called under the gate's lock, so it must only
    // queue the value.
    using Deliver = std::function<void(Bytes)>;

    void subscribed(const std::string& characteristic);

    // A Value change seen by one stream (`stream` tells the streams apart).
    void changed(const std::string& characteristic, Bytes value, const void* stream, const Deliver& deliver);

    void read_started(const std::string& characteristic);
    // `answer` is empty when the read failed: then nothing is an echo.
    void read_ended(const std::string& characteristic, const std::optional<Bytes>& answer);

private:
    struct Held {
        const void* stream;
        Bytes value;
        Deliver deliver;
    };
    struct Reading {
        std::size_t running = 0;
        std::vector<Held> held;
    };

    std::mutex mutex_;
    std::set<std::string> subscribed_;
    std::map<std::string, Reading> reading_;
};

}  // namespace brevanta::bluetooth::platforms::bluez
