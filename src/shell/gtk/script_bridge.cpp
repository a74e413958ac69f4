#include "shell/gtk/script_bridge.hpp"

#include <utility>

#include "shell/gtk/bridge_messages.hpp"

namespace zelvoft {
namespace {

struct BridgeTarget {
    Shell& shell;
    std::string window_label;
    std::shared_ptr<MainLoopQueue> queue;
};

struct ReplyHandles {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
};

void release(const ReplyHandles& handles) {
    webkit_script_message_reply_unref(handles.reply);
    g_object_unref(handles.context);
}

gboolean release_on_main_loop(gpointer data) {
    std::unique_ptr<ReplyHandles> handles(static_cast<ReplyHandles*>(data));
    release(*handles);
    return G_SOURCE_REMOVE;
}

// The page's promise for one command. It may be answered long after the message arrived,
// when the window may already be gone, so the reply and the script context that its value is
// made in are held until then.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : handles_{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))} {}

    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The last holder may be a worker, and GTK objects are let go on the main loop only.
    // Left unanswered, WebKit answers the page with undefined, which the bridge script rejects.
    ~PendingReply() {
        if (handles_.reply) g_idle_add(&release_on_main_loop, new ReplyHandles(handles_));
    }

    // Main loop only.
    void complete(const std::string& envelope) {
        if (!handles_.reply) return;
        JSCValue* value = jsc_value_new_string(handles_.context, envelope.c_str());
        webkit_script_message_reply_return_value(handles_.reply, value);
        g_object_unref(value);
        release(std::exchange(handles_, {}));
    }

private:
    ReplyHandles handles_;
};

std::string message_text(JSCValue* message) {
    if (!jsc_value_is_string(message)) return {};
    char* text = jsc_value_to_string(message);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

gboolean on_command_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
    const auto& target = *static_cast<BridgeTarget*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    auto parsed = parse_command_message(message_text(message));
    if (!parsed) {
        pending->complete(reply_envelope(false, Json(parsed.error())));
        return TRUE;
    }
    Responder responder([queue = target.queue, pending](bool resolved, Json value) {
        // Serialised on the answering worker, so a large answer costs the main loop nothing.
        queue->post([pending, envelope = reply_envelope(resolved, value)] { pending->complete(envelope); });
    });
    // Command bodies never run on the main loop: the shell hands them to a worker.
    target.shell.invoke_async(Invocation{std::move(parsed.value().command), std::move(parsed.value().arguments),
                                         target.window_label, std::move(responder)});
    return TRUE;
}

}  // namespace

void install_script_bridge(WebKitUserContentManager* manager, const std::string& window_label, Shell& shell,
                           std::shared_ptr<MainLoopQueue> queue) {
    const std::string script_text = bridge_script(window_label);
    WebKitUserScript* script =
        webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_command_message),
                          new BridgeTarget{shell, window_label, std::move(queue)},
                          [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); },
                          GConnectFlags{});
}

}  // namespace zelvoft
