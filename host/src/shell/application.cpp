#include "shell/application.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/app_handle.hpp"
#include "base/version.hpp"
#include "filesystem/folders.hpp"
#include "main/commands.hpp"
#include "main/services.hpp"
#include "mylog/log_manager.hpp"
#include "mylog/repeat_limiter.hpp"
#include "shell/automation.hpp"
#include "shell/close_on_signal.hpp"
#include "shell/desktop_services.hpp"
#include "shell/gtk_app_handle.hpp"
#include "shell/page_guard.hpp"
#include "shell/page_process.hpp"
#include "shell/page_scheme.hpp"
#include "shell/window_icon.hpp"
#include "shell/window_services.hpp"

namespace tavuro::shell {
namespace {

constexpr int INITIAL_WIDTH = 600;
constexpr int INITIAL_HEIGHT = 400;

constexpr std::string_view NOT_ANSWERED = "A page that is not the program's own called the host: no answer";

// The page decides when the window closes: the request goes to the page,
// which shuts down and then calls window.close. A request of a signal names
// it ({"signal": "SIGTERM"}): nobody may be there to answer a question.
void request_page_close(const nlohmann::json& request = nlohmann::json::object()) {
    if (auto handle = app_handle()) handle->emit("window.close_requested", request);
}

[[noreturn]] void fatal(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
}

// Whether the machine has a graphics card that WebKit can render with (a
// DRM render node). Without one, its GL compositing runs on a software
// renderer, which on a PC without a GPU costs most of a core while the
// display scrolls and delays every caption by a frame or two; painting
// without compositing layers is far cheaper there.
bool has_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

// The installed icon of the desktop entry, at every size the theme has,
// when the icon theme finds it (also in the prefix the program runs from,
// which need not be one the desktop searches); else the built-in picture, as
// in the build tree.
void set_window_icon(GtkWindow* window) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gtk_icon_theme_append_search_path(theme, (filesystem::installed_data_dir() / "icons").c_str());
    if (gtk_icon_theme_has_icon(theme, APP_ID)) {
        gtk_window_set_default_icon_name(APP_ID);
        return;
    }
    static const std::vector<std::uint8_t> pixels = window_icon_rgba();  // the pixbuf borrows them
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, WINDOW_ICON_SIZE,
                                               WINDOW_ICON_SIZE, WINDOW_ICON_SIZE * 4, nullptr, nullptr);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
}

// Answers one page call with the envelope text (main::envelope_text), on
// the GTK main thread whatever thread the answer comes from.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;
    ~PageReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }

    static void send(std::shared_ptr<PageReply> self, const main::Answer& answer) {
        auto job = new std::pair<std::shared_ptr<PageReply>, std::string>(std::move(self),
                                                                          main::envelope_text(answer));
        g_main_context_invoke(
            nullptr,
            [](gpointer data) -> gboolean {
                auto* j = static_cast<std::pair<std::shared_ptr<PageReply>, std::string>*>(data);
                JSCValue* value = jsc_value_new_string(j->first->context_, j->second.c_str());
                webkit_script_message_reply_return_value(j->first->reply_, value);
                g_object_unref(value);
                delete j;
                return G_SOURCE_REMOVE;
            },
            job);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace

Result<std::unique_ptr<Application>> Application::build(int& argc, char**& argv) {
    // The window's class (X11) and application id (Wayland) come from the
    // program name: as the desktop entry's name, the desktop shows the
    // window under its entry.
    g_set_prgname(APP_ID);
    g_set_application_name("tavuro2");
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        return make_error(std::string("cannot open the display ") +
                          (display ? display : "(DISPLAY is not set)"));
    }
    std::unique_ptr<Application> app(new Application());
    for (int i = 1; i < argc; ++i) app->arguments_.emplace_back(argv[i]);

    WebKitWebContext* context = make_web_context();
    register_page_scheme(context);
    prepare_automation(context, &app->view_);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-with-reply-received::tavuro",
                     G_CALLBACK(&Application::on_message), app.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "tavuro", nullptr);

    app->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", manager, "is-controlled-by-automation",
                                              automation_requested() ? TRUE : FALSE, nullptr));
    g_object_unref(manager);
    g_object_unref(context);        // the view holds it
    g_object_ref_sink(app->view_);  // the application holds the view until it ends
    let_page_end_key_records(app->view_);
    app->guard_ = std::make_unique<PageGuard>(app->view_, [self = app.get()] {
        note_page_ended();  // a close under way ends the program here
        self->release_page_work();
    });
    if (!has_render_node()) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(app->view_),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        mylog::info(mylog::TARGET_APP,
                    "no graphics card (no /dev/dri/renderD*): the page is drawn without GL compositing");
    }

    app->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(app->window_), "main");
    gtk_window_set_title(app->window_, "tavuro2");
    gtk_window_set_default_size(app->window_, INITIAL_WIDTH, INITIAL_HEIGHT);
    set_window_icon(app->window_);
    gtk_container_add(GTK_CONTAINER(app->window_), GTK_WIDGET(app->view_));
    g_signal_connect(app->window_, "delete-event", G_CALLBACK(&Application::on_delete), app.get());
    g_signal_connect(app->window_, "configure-event", G_CALLBACK(&Application::on_configure), app.get());
    g_signal_connect(app->window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(app->view_, "web-process-terminated", G_CALLBACK(&Application::on_page_ended),
                     app.get());

    webkit_web_view_load_uri(app->view_, PAGE_URI);
    gtk_widget_show_all(GTK_WIDGET(app->window_));
    return app;
}

Application::~Application() {
    before_exit_without_shut_down({});
    bridge_.reset();  // ends the worker thread before anything it may use
    guard_.reset();
    if (view_) g_object_unref(view_);
}

void Application::setup_application() {
    if (!fill_app_handle(std::make_shared<GtkAppHandle>(view_))) {
        mylog::error(mylog::TARGET_APP, "Error: APP_HANDLE has been filled!");
        fatal("Error: APP_HANDLE has been filled!");
    }
    state_ = main::AppState::create();
    bridge_ = std::make_unique<main::CommandBridge>();
    session_logs_ = main::add_program_commands(*bridge_, state_);
    before_exit_without_shut_down([this] { session_logs_->exiting_without_shut_down(); });
    std::string version = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                          std::to_string(webkit_get_minor_version()) + "." +
                          std::to_string(webkit_get_micro_version());
    main::add_headless_services(
        *bridge_,
        main::ServiceContext{filesystem::FileScope(filesystem::documents_dir(), filesystem::resource_dir()),
                             arguments_, version});
    add_window_services(*bridge_, window_, view_);
    add_desktop_services(*bridge_, window_);
    session_logs_->set_save_dialog(
        [this](const std::string& default_path, const nlohmann::json& labels, auto chosen) {
            choose_file_to_save(window_, default_path, labels, std::move(chosen));
        });
    // A name registered twice would answer with whichever came first: a
    // fault of this build, which must not start.
    if (auto table = bridge_->check_table(); !table) {
        mylog::error(mylog::TARGET_APP, table.error());
        fatal("Error happened. Message:" + table.error());
    }
}

void Application::run() {
    close_on_signals([](std::string_view signal) { request_page_close({{"signal", signal}}); });
    gtk_main();
}

gboolean Application::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self) {
    static_cast<Application*>(self)->handle_message(value, reply);
    return TRUE;
}

void Application::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // The host's powers (files, the network, the web server) are the
    // program's page's alone. Unanswered, the call gets WebKit's undefined.
    if (!guard_ || !guard_->page_is_shown()) {
        const std::string address = guard_ ? guard_->shown_address_for_log() : "(none)";
        mylog::log_repeating(mylog::Level::Warn, mylog::TARGET_APP, NOT_ANSWERED, address,
                             [&] { return std::string(NOT_ANSWERED) + " (" + address + ")."; });
        return;
    }
    // The page listens for the close request before its first call.
    note_page_answers();
    auto answer_to = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
    gchar* text = jsc_value_to_json(value, 0);
    nlohmann::json message = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        PageReply::send(answer_to, make_error("invalid message: expected {cmd, args}"));
        return;
    }
    if (!bridge_) {  // cannot happen: set-up runs before the loop serves messages
        PageReply::send(answer_to, make_error("the application is not set up"));
        return;
    }
    const nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
    bridge_->dispatch(message["cmd"].get<std::string>(), args,
                      [answer_to](main::Answer a) { PageReply::send(answer_to, a); });
}

gboolean Application::on_delete(GtkWidget*, GdkEvent*, gpointer) {
    close_from_window([] { request_page_close(); });
    return TRUE;
}

void Application::on_page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                gpointer self) {
    auto* app = static_cast<Application*>(self);
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                      : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "ended by the program"
                                                                         : "crashed or killed";
    mylog::error(mylog::TARGET_APP, std::string("The page's process has ended (") + why + ").");
    note_page_ended();  // a close under way ends the program here
    app->release_page_work();
    // Once: a page that ends at each start would otherwise be loaded for ever.
    if (app->page_reloaded_) {
        mylog::warn(mylog::TARGET_APP,
                    "The page has ended again and is not loaded anew: closing the window ends the program.");
        return;
    }
    app->page_reloaded_ = true;
    mylog::info(mylog::TARGET_APP, "Loading the page again.");
    webkit_web_view_load_uri(view, PAGE_URI);
}

void Application::release_page_work() {
    // What the page had running goes with it: the new page logs in and
    // starts the web server afresh, and writes session logs of its own.
    if (session_logs_) session_logs_->page_ended();
    if (!state_) return;
    for (auto released : {net::try_unbind_network(state_->net()), net::stop_http_server(state_->net())}) {
        if (!released) mylog::warn(mylog::TARGET_APP, released.error());
    }
}

gboolean Application::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
    auto* app = static_cast<Application*>(self);
    auto handle = app_handle();
    if (!handle) return FALSE;
    int scale = gtk_widget_get_scale_factor(widget);
    GdkRectangle frame{event->x, event->y, event->width, event->height};
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_get_frame_extents(gdk, &frame);
    if (frame.x != app->last_x_ || frame.y != app->last_y_) {
        app->last_x_ = frame.x;
        app->last_y_ = frame.y;
        handle->emit("window.moved", {{"x", frame.x * scale}, {"y", frame.y * scale}});
    }
    if (event->width != app->last_width_ || event->height != app->last_height_) {
        app->last_width_ = event->width;
        app->last_height_ = event->height;
        handle->emit("window.resized", {{"width", event->width * scale}, {"height", event->height * scale}});
    }
    return FALSE;
}

}  // namespace tavuro::shell
