/*
 * Shows GTK file choosers and message boxes and answers each one with a JSON value through the
 * caller's callback. A request is posted to the main loop, where its kind selects a file dialog or
 * a message dialog and the JSON options are read leniently, wrong types counting as absent.
 * Showing a dialog does not block: the callback waits in a heap-allocated pending struct that
 * travels as the signal's data pointer. The response handler takes that struct back, disposes of
 * the dialog and calls the callback last.
 */
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

#include "shell/gtk/main_loop_queue.hpp"
#include "shell/plugins/dialogs.hpp"

namespace zelvoft::plugins {
namespace {

std::string text_option(const Json& options, const char* key, std::string fallback = {}) {
    const auto found = options.find(key);
    return found != options.end() && found->is_string() ? found->get<std::string>() : std::move(fallback);
}

// Only a JSON true counts; a missing key, the number 1 or the string "true" all give false.
bool bool_option(const Json& options, const char* key) {
    const auto found = options.find(key);
    return found != options.end() && found->is_boolean() && found->get<bool>();
}

// The window the user is looking at, so that the dialog stays above it.
GtkWindow* active_window() {
    // The caller owns the list but not the windows in it, so only the list is freed. With no
    // active or visible window the result is null, and the dialog opens without a parent.
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* chosen = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_is_active(window)) {
            chosen = window;
            break;
        }
        // The first visible window is only a fallback; the search goes on because the active one
        // may come later in the list.
        if (!chosen && gtk_widget_get_visible(GTK_WIDGET(window))) chosen = window;
    }
    g_list_free(toplevels);
    return chosen;
}

// GTK's patterns are case-sensitive, while users name files "LOG.TXT" as often as "log.txt".
std::string any_case_pattern(const std::string& extension) {
    // "*.*" would miss names without a dot, so the wildcard stands alone.
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (const char c : extension) {
        // Each ASCII letter becomes a pair in brackets: "log" gives "*.[lL][oO][gG]" and "7z"
        // gives "*.7[zZ]". Other characters are copied as they are.
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
    const auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array()) return;
    for (const auto& entry : *filters) {
        if (!entry.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_option(entry, "name").c_str());
        if (const auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array()) {
            for (const auto& extension : *extensions) {
                if (extension.is_string()) {
                    gtk_file_filter_add_pattern(filter, any_case_pattern(extension.get<std::string>()).c_str());
                }
            }
        }
        // The chooser takes over the new filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// An existing directory is opened as it is. Otherwise the path is split: "/data/a.txt" opens
// "/data" if that exists, and when saving it also suggests "a.txt". A bare "a.txt" has no parent,
// so it sets only the name.
void apply_default_path(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
    if (default_path.empty()) return;
    const std::filesystem::path path(default_path);
    // The overload with an error code makes a path that cannot be examined count as no directory
    // instead of throwing.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ignored)) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    }
    if (saving) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

// The answer's shape follows the request and not the number of files: a single choice gives a
// string or null, a multiple choice gives an array even for one file.
Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
    if (!multiple) {
        gchar* file = gtk_file_chooser_get_filename(chooser);
        if (!file) return nullptr;
        Json answer = std::string(file);
        g_free(file);
        return answer;
    }
    Json answer = Json::array();
    // Both the list and the names in it belong to the caller: each name is freed once copied, the
    // list cells after the loop.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = files; item; item = item->next) {
        answer.push_back(std::string(static_cast<gchar*>(item->data)));
        g_free(item->data);
    }
    g_slist_free(files);
    return answer;
}

struct PendingFileDialog {
    Dialogs::Done done;
    bool multiple;
};

void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Taking ownership at once frees the struct however the handler ends. It also means the
    // handler may run only once for each dialog.
    std::unique_ptr<PendingFileDialog> pending(static_cast<PendingFileDialog*>(data));
    Json answer =
        response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple) : Json(nullptr);
    // The paths had to be read before this, since dropping the reference made in show_file_dialog
    // can destroy the chooser.
    g_object_unref(dialog);
    pending->done(std::move(answer));
}

void show_file_dialog(bool saving, const Json& options, Dialogs::Done done) {
    // A save dialog ignores both options, so it always answers with one path or null.
    const bool directory = !saving && bool_option(options, "directory");
    const bool multiple = !saving && bool_option(options, "multiple");
    const auto action = saving ? GTK_FILE_CHOOSER_ACTION_SAVE
                               : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    const auto title = text_option(options, "title", saving ? "Save" : "Open");
    // The null labels select GTK's default button texts. The reference returned here is kept until
    // the response handler drops it.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), active_window(), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
    add_filters(chooser, options);
    apply_default_path(chooser, text_option(options, "defaultPath"), saving);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Ownership of the struct passes to the handler as a raw pointer. Connecting comes before
    // showing, so that no response can be missed.
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response),
                     (new PendingFileDialog{std::move(done), multiple}));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

struct PendingMessageDialog {
    Dialogs::Done done;
    bool answers_choice;
};

void on_message_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PendingMessageDialog> pending(static_cast<PendingMessageDialog*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Only the yes button gives true; the no button and closing the window both give false. A
    // plain message has nothing to choose and answers null.
    pending->done(pending->answers_choice ? Json(response == GTK_RESPONSE_YES) : Json(nullptr));
}

void show_message_dialog(const std::string& kind, const Json& options, Dialogs::Done done) {
    const auto message = text_option(options, "message");
    // The fixed "%s" format keeps percent signs in the message from being read as conversions. The
    // option "kind" sets the severity here, while the parameter of the same name sets which
    // buttons appear.
    GtkWidget* dialog = gtk_message_dialog_new(
        active_window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(text_option(options, "kind")), GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text_option(options, "title").c_str());
    // Every kind except "message" gets two buttons: "ask" defaults to No and Yes, the others to
    // Cancel and Ok.
    const bool answers_choice = kind != "message";
    if (answers_choice) {
        const bool asking = kind == "ask";
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              text_option(options, "noButtonLabel", asking ? "No" : "Cancel").c_str(), GTK_RESPONSE_NO);
        gtk_dialog_add_button(GTK_DIALOG(dialog), text_option(options, "yesButtonLabel", asking ? "Yes" : "Ok").c_str(),
                              GTK_RESPONSE_YES);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), text_option(options, "buttonLabel", "Ok").c_str(), GTK_RESPONSE_OK);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_dialog_response),
                     (new PendingMessageDialog{std::move(done), answers_choice}));
    gtk_widget_show(dialog);
}

class GtkDialogs final : public Dialogs {
public:
    // Dialogs open and are answered on the main loop; the caller's thread never waits.
    void show(const std::string& kind, const Json& options, Done done) override {
        // The job runs after the caller may have returned, so it holds its own copies of the kind
        // and options. It is mutable so that the callback can be moved out of it.
        queue_.post([kind, options, done = std::move(done)]() mutable {
            if (kind == "open" || kind == "save") {
                show_file_dialog(kind == "save", options, std::move(done));
            } else {
                show_message_dialog(kind, options, std::move(done));
            }
        });
    }

private:
    MainLoopQueue queue_;
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace zelvoft::plugins
