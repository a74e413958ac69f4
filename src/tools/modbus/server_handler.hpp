#pragma once
// What both Modbus servers do with one decoded request: serve it from their store and, when
// it was served (reads as well as writes, never an exception), tell every page through the
// store's update event with the payload null. The event goes out after the store's lock is
// released, so emitting never holds up another connection; the request's changes are already
// in place, so a page that re-reads on the event sees all of them.
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "tools/modbus/register_store.hpp"

namespace zelvoft::modbus {

class ServerRequestHandler {
public:
    // `event` must outlive the handler (the servers pass their constant event names).
    ServerRequestHandler(std::shared_ptr<ModbusRegisterStore> store, App& app, const std::string& event)
        : store_(std::move(store)), app_(&app), event_(&event) {}

    Response operator()(const Request& request) const;

private:
    std::shared_ptr<ModbusRegisterStore> store_;
    App* app_;
    const std::string* event_;
};

}  // namespace zelvoft::modbus
