#pragma once
// A whole app (real dispatcher, recording windows, temporary home) with the plugins installed
// as in a headless run, the restart replaced by a counter.
#include <atomic>
#include <memory>

#include "shell/plugins/plugins.hpp"
#include "support/app_fixture.hpp"

namespace zelvoft::test {

class PluginsFixture : public AppFixture {
public:
    explicit PluginsFixture(plugins::PluginOptions options = {}) {
        options.headless = true;
        options.restart = [this] { ++restarts; };
        host = plugins::install_plugins(shell(), std::move(options));
    }

    std::shared_ptr<plugins::PluginHost> host;
    std::atomic<int> restarts{0};
};

}  // namespace zelvoft::test
