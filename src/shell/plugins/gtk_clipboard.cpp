/*
 * Puts text on the desktop clipboard by running the GTK calls through a MainLoopQueue and turning
 * the yes-or-no result into success or an error for the caller.
 */
#include <gtk/gtk.h>

#include "shell/gtk/main_loop_queue.hpp"
#include "shell/plugins/clipboard.hpp"

namespace zelvoft::plugins {
namespace {

class SystemClipboard final : public Clipboard {
public:
    Result<void> write_text(const std::string& text) override {
        const bool written = queue_.ask<bool>(
            [text] {
                GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
                if (!clipboard) return false;
                // The length is given in bytes, and GTK makes its own copy, so the captured string
                // may go away afterwards.
                gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
                // Lets a clipboard manager keep the text once the application has quit.
                gtk_clipboard_set_can_store(clipboard, nullptr, 0);
                return true;
            },
            false);
        if (!written) return fail("the clipboard is not available");
        return {};
    }

private:
    MainLoopQueue queue_;
};

}  // namespace

std::unique_ptr<Clipboard> make_gtk_clipboard() { return std::make_unique<SystemClipboard>(); }

}  // namespace zelvoft::plugins
