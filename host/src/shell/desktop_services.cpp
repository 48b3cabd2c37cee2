#include "shell/desktop_services.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "main/arg_reader.hpp"
#include "main/services.hpp"
#include "mylog/log_manager.hpp"
#include "shell/automation.hpp"

namespace tavuro::shell {
namespace {

using main::Answer;
using main::Call;
using main::Reply;
using nlohmann::json;
using nlohmann::ordered_json;

std::optional<std::string> optional_string(const json& args, std::string_view key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool flag(const json& args, std::string_view key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Adds the filters the page asks for; gives each filter's first extension
// ("" for the one that shows every file), which a save adds to a name
// typed without one.
std::map<GtkFileFilter*, std::string> add_filters(GtkFileChooser* chooser, const json& args) {
    std::map<GtkFileFilter*, std::string> first_extensions;
    auto it = args.find("filters");
    if (it == args.end() || !it->is_array()) return first_extensions;
    for (const auto& f : *it) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", "").c_str());
        auto exts = f.find("extensions");
        if (exts != f.end() && exts->is_array()) {
            for (const auto& e : *exts) {
                if (!e.is_string()) continue;
                std::string ext = e.get<std::string>();
                gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
                first_extensions.try_emplace(filter, ext == "*" ? "" : ext);
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    return first_extensions;
}

// A WebDriver client cannot read a GTK window: under automation each box
// says what it shows in the log, where the end-to-end tests read it.
void log_shown_box(const std::string& kind, const std::string& title, const std::string& message,
                   const std::vector<std::string>& buttons = {}) {
    if (!automation_requested()) return;
    ordered_json shown{{"kind", kind}, {"title", title}, {"message", message}};
    if (!buttons.empty()) shown["buttons"] = buttons;
    mylog::info(mylog::TARGET_APP, "automation: message box " + shown.dump());
}

// A box's button named by the page's `key` (shown as given, no mnemonic),
// else by GTK's own `stock` label.
GtkWidget* add_labelled_button(GtkWidget* box, const json& args, const char* key, const char* stock,
                               gint response) {
    auto given = optional_string(args, key);
    GtkWidget* button =
        gtk_dialog_add_button(GTK_DIALOG(box), given ? given->c_str() : g_dgettext("gtk30", stock), response);
    gtk_button_set_use_underline(GTK_BUTTON(button), given ? FALSE : TRUE);
    return button;
}

// A button's label as the box shows it: without the mnemonic's underscore.
std::string shown_label(GtkWidget* button) {
    const gchar* label = gtk_button_get_label(GTK_BUTTON(button));
    std::string text = label ? label : "";
    if (!gtk_button_get_use_underline(GTK_BUTTON(button))) return text;
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// One file dialog under way: owns the chooser and the reply until the
// person answers.
struct FileDialog {
    GtkWindow* parent;
    GtkFileChooserAction action;
    json args;
    GtkFileChooserNative* chooser;
    Reply reply;
    bool multiple;
    std::map<GtkFileFilter*, std::string> first_extensions;
    std::string replacing;  // the file with the extension added, while its question is open
};

void run_file_dialog(GtkWindow* parent, GtkFileChooserAction action, const json& args, Reply reply);

// The saved name with the chosen filter's extension when it has none
// ("teamsettings" under "*.tv2" is "teamsettings.tv2"), so that the same
// filter shows the file when it is opened again.
std::string with_filter_extension(const FileDialog& d, const std::string& path) {
    auto found = d.first_extensions.find(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(d.chooser)));
    if (found == d.first_extensions.end() || found->second.empty()) return path;
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.find('.', 1) != std::string::npos) return path;
    return path + "." + found->second;
}

void on_replace_answer(GtkDialog* box, gint response, gpointer data) {
    auto* d = static_cast<FileDialog*>(data);
    gtk_widget_destroy(GTK_WIDGET(box));
    if (response == GTK_RESPONSE_ACCEPT) {
        d->reply(ordered_json(d->replacing));
    } else {
        json args = d->args;
        args["default_path"] = d->replacing;
        run_file_dialog(d->parent, d->action, args, std::move(d->reply));
    }
    g_object_unref(d->chooser);
    delete d;
}

// GTK asked before replacing the name as typed, not the one with the
// extension added: the same question for that one. Replace gives it;
// Cancel, or closing the box, goes back to the file dialog with that name.
// The page names the question and its buttons in the window's language
// (`replace_question` with "{}" for the name, `replace_label`,
// `cancel_label`); without them GTK's own words, in the desktop's.
void ask_before_replacing(FileDialog* d, std::string path) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::string message;
    if (auto given = optional_string(d->args, "replace_question")) {
        message = *given;
        if (auto at = message.find("{}"); at != std::string::npos) message.replace(at, 2, name);
    } else {
        gchar* question = g_strdup_printf(
            g_dgettext("gtk30", "A file named “%s” already exists.  Do you want to replace it?"),
            name.c_str());
        message = question;
        g_free(question);
    }
    GtkWidget* box =
        gtk_message_dialog_new(d->parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", message.c_str());
    GtkWidget* cancel = add_labelled_button(box, d->args, "cancel_label", "_Cancel", GTK_RESPONSE_CANCEL);
    GtkWidget* replace = add_labelled_button(box, d->args, "replace_label", "_Replace", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
    log_shown_box("question", "", message, {shown_label(replace), shown_label(cancel)});
    d->replacing = std::move(path);
    g_signal_connect(box, "response", G_CALLBACK(on_replace_answer), d);
    gtk_widget_show(box);
}

void on_file_response(GtkNativeDialog* native, gint response, gpointer data) {
    auto* d = static_cast<FileDialog*>(data);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    ordered_json answer(nullptr);
    if (response == GTK_RESPONSE_ACCEPT && d->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        std::string typed = chosen ? chosen : "";
        g_free(chosen);
        if (!typed.empty()) {
            std::string path = with_filter_extension(*d, typed);
            if (path != typed && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
                ask_before_replacing(d, std::move(path));
                return;
            }
            answer = path;
        }
    } else if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        ordered_json list = ordered_json::array();
        for (GSList* f = files; f; f = f->next) {
            list.push_back(static_cast<const char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
        if (d->multiple) {
            answer = list;
        } else if (!list.empty()) {
            answer = list[0];
        }
    }
    d->reply(answer);
    g_object_unref(d->chooser);
    delete d;
}

void run_file_dialog(GtkWindow* parent, GtkFileChooserAction action, const json& args, Reply reply) {
    auto title = optional_string(args, "title");
    bool multiple = action == GTK_FILE_CHOOSER_ACTION_OPEN && flag(args, "multiple");
    // Its buttons in the window's language when the page names them, else
    // GTK's in the desktop's.
    auto accept_label = optional_string(args, "accept_label");
    auto cancel_label = optional_string(args, "cancel_label");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title ? title->c_str() : nullptr, parent, action, accept_label ? accept_label->c_str() : nullptr,
        cancel_label ? cancel_label->c_str() : nullptr);
    if (automation_requested()) {
        ordered_json shown{{"action", action == GTK_FILE_CHOOSER_ACTION_SAVE ? "save" : "open"},
                           {"accept", accept_label.value_or("")},
                           {"cancel", cancel_label.value_or("")}};
        mylog::info(mylog::TARGET_APP, "automation: file dialog " + shown.dump());
    }
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, multiple);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    std::map<GtkFileFilter*, std::string> first_extensions;
    if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) first_extensions = add_filters(fc, args);
    if (auto path = optional_string(args, "default_path")) {
        if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(fc, path->c_str());
        } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gchar* folder = g_path_get_dirname(path->c_str());
            gchar* name = g_path_get_basename(path->c_str());
            gtk_file_chooser_set_current_folder(fc, folder);
            gtk_file_chooser_set_current_name(fc, name);
            g_free(folder);
            g_free(name);
        } else {
            gtk_file_chooser_set_filename(fc, path->c_str());
        }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* d = new FileDialog{
        parent, action, args, chooser, std::move(reply), multiple, std::move(first_extensions), ""};
    g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), d);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

GtkMessageType message_type(const json& args) {
    std::string kind = optional_string(args, "kind").value_or("info");
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

// What a box answers: null once it is closed (a message); true for the first of
// two buttons (a yes-or-no question); the index of the button chosen, null
// when the box was closed without a choice (a choice of several).
enum class BoxAnswer { Nothing, FirstOfTwo, ButtonIndex };

struct MessageBox {
    Reply reply;
    BoxAnswer kind;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* box = static_cast<MessageBox*>(data);
    switch (box->kind) {
        case BoxAnswer::Nothing:
            box->reply(ordered_json(nullptr));
            break;
        case BoxAnswer::FirstOfTwo:
            box->reply(ordered_json(response == GTK_RESPONSE_OK));
            break;
        case BoxAnswer::ButtonIndex:
            box->reply(response >= 0 ? ordered_json(response) : ordered_json(nullptr));
            break;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    delete box;
}

// The labels of a choice's buttons, the first the default; at least one.
Result<std::vector<std::string>> button_labels(const Call& call) {
    auto labels = call.arg<std::vector<std::string>>("buttons");
    if (!labels) return make_error(labels.error());
    if (labels.value().empty())
        return make_error("invalid args `buttons` for command `" + std::string(call.name()) + "`: no button");
    return labels;
}

// Message texts are shown as plain text: GtkMessageDialog's primary text
// is not markup unless asked for.
void run_message_box(GtkWindow* parent, const Call& call, Reply reply, BoxAnswer kind) {
    const json& args = call.args();
    auto message = call.arg<std::string>("message");
    if (!message) {
        reply(make_error(message.error()));
        return;
    }
    std::vector<std::string> buttons;
    if (kind == BoxAnswer::ButtonIndex) {
        auto labels = button_labels(call);
        if (!labels) {
            reply(make_error(labels.error()));
            return;
        }
        buttons = std::move(labels).value();
    }
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               message_type(args), GTK_BUTTONS_NONE, "%s", message.value().c_str());
    auto title = optional_string(args, "title");
    if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    // The buttons' labels as shown, in the order of the answers (the first
    // the default).
    std::vector<std::string> shown;
    if (kind == BoxAnswer::Nothing) {
        // The page names its one button in the window's language.
        GtkWidget* ok = add_labelled_button(dialog, args, "ok_label", "_OK", GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        shown.push_back(shown_label(ok));
    } else if (kind == BoxAnswer::FirstOfTwo) {
        GtkWidget* no = gtk_dialog_add_button(GTK_DIALOG(dialog),
                                              optional_string(args, "cancel_label").value_or("No").c_str(),
                                              GTK_RESPONSE_CANCEL);
        GtkWidget* yes = gtk_dialog_add_button(
            GTK_DIALOG(dialog), optional_string(args, "ok_label").value_or("Yes").c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        shown = {shown_label(yes), shown_label(no)};
    }
    // Laid out from the last to the first, so that the default stands at
    // the end of the row, where it stands in the yes-or-no box.
    for (std::size_t i = buttons.size(); i-- > 0;) {
        GtkWidget* button =
            gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<gint>(i));
        gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    }
    if (!buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    if (kind == BoxAnswer::ButtonIndex) shown = buttons;
    log_shown_box(optional_string(args, "kind").value_or("info"), title.value_or(""), message.value(), shown);
    auto* box = new MessageBox{std::move(reply), kind};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), box);
    gtk_widget_show(dialog);
}

}  // namespace

void choose_file_to_save(GtkWindow* parent, const std::string& default_path, const nlohmann::json& labels,
                         std::function<void(std::optional<std::string>)> chosen) {
    json args = labels.is_object() ? labels : json::object();
    args["default_path"] = default_path;
    args["filters"] = json::array();
    run_file_dialog(parent, GTK_FILE_CHOOSER_ACTION_SAVE, args, [chosen = std::move(chosen)](Answer a) {
        chosen(a.ok() && a.value().is_string() ? std::optional(a.value().get<std::string>()) : std::nullopt);
    });
}

void add_desktop_services(main::CommandBridge& bridge, GtkWindow* window) {
    bridge.add_deferred("dialog.open", [window](const Call& call, Reply reply) {
        auto action = flag(call.args(), "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
        run_file_dialog(window, action, call.args(), std::move(reply));
    });
    bridge.add_deferred("dialog.save", [window](const Call& call, Reply reply) {
        run_file_dialog(window, GTK_FILE_CHOOSER_ACTION_SAVE, call.args(), std::move(reply));
    });
    bridge.add_deferred("dialog.message", [window](const Call& call, Reply reply) {
        run_message_box(window, call, std::move(reply), BoxAnswer::Nothing);
    });
    bridge.add_deferred("dialog.ask", [window](const Call& call, Reply reply) {
        run_message_box(window, call, std::move(reply), BoxAnswer::FirstOfTwo);
    });
    bridge.add_deferred("dialog.choose", [window](const Call& call, Reply reply) {
        run_message_box(window, call, std::move(reply), BoxAnswer::ButtonIndex);
    });

    bridge.add("clipboard.write_text", [](const Call& call) -> Answer {
        auto text = call.arg<std::string>("text");
        if (!text) return make_error(text.error());
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.value().c_str(),
                               static_cast<gint>(text.value().size()));
        return ordered_json(nullptr);
    });
    bridge.add_deferred("clipboard.read_text", [](const Call&, Reply reply) {
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, const gchar* text, gpointer data) {
                auto* r = static_cast<Reply*>(data);
                (*r)(ordered_json(text ? text : ""));
                delete r;
            },
            new Reply(std::move(reply)));
    });
    bridge.add("shell.open", [window](const Call& call) -> Answer {
        auto target = call.arg<std::string>("target");
        if (!target) return make_error(target.error());
        if (!main::is_openable_target(target.value()))
            return make_error(std::string(call.name()) + " not allowed");
        GError* error = nullptr;
        if (!gtk_show_uri_on_window(window, target.value().c_str(), GDK_CURRENT_TIME, &error)) {
            std::string text = std::string(call.name()) + "|Other|" + (error ? error->message : "failed");
            if (error) g_error_free(error);
            return make_error(text);
        }
        return ordered_json(nullptr);
    });
}

}  // namespace tavuro::shell
