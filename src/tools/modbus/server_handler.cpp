/*
 * Serves a request, then decides by the answer's variant alternative whether to emit the update
 * event.
 */
#include "tools/modbus/server_handler.hpp"

namespace zelvoft::modbus {

Response ServerRequestHandler::operator()(const Request& request) const {
    auto answer = store_->serve(request);
    if (!std::holds_alternative<ExceptionResponse>(answer)) app_->emit(*event_, Json(nullptr));
    return answer;
}

}  // namespace zelvoft::modbus
