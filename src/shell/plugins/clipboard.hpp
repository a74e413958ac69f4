#pragma once
// The system clipboard as the clipboard plugin writes it: GTK's when the app has windows;
// in a headless run the text is kept so that it can be read back.
#include <memory>
#include <mutex>
#include <string>

#include "base/result.hpp"

namespace zelvoft::plugins {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual Result<void> write_text(const std::string& text) = 0;
};

class RememberingClipboard final : public Clipboard {
public:
    Result<void> write_text(const std::string& text) override;
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Must be made on the GTK main loop thread, after gtk_init.
std::unique_ptr<Clipboard> make_gtk_clipboard();

}  // namespace zelvoft::plugins
