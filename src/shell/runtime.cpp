#include "shell/runtime.hpp"

#include <algorithm>
#include <thread>

#include "base/log/log.hpp"

namespace zelvoft {

Runtime::Runtime(std::size_t worker_threads) : pool_(worker_threads) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    pool_.stop();
    pool_.join();
}

std::size_t Runtime::default_worker_threads() {
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

void Runtime::report_escaped(std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log::target("app_lib::runtime")->error("task ended with an exception: {}", e.what());
    } catch (...) {
        log::target("app_lib::runtime")->error("task ended with an unknown exception");
    }
}

}  // namespace zelvoft
