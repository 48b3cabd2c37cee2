#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "main/app_state.hpp"
#include "main/command_bridge.hpp"
#include "main/commands.hpp"
#include "shell/page_guard.hpp"

namespace tavuro::shell {

// The desktop application: one window "main" with the web view on the
// embedded page, the page's message handler, and after set-up the command
// bridge over the application state.
class Application {
public:
    // Starts GTK and creates the window and its view, loading the page.
    // Fails with a text when there is no display to open.
    static Result<std::unique_ptr<Application>> build(int& argc, char**& argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Fills APP_HANDLE (a second fill stops the program with
    // "Error: APP_HANDLE has been filled!"), creates the application state
    // and the command table. Runs before the loop serves the first message.
    void setup_application();

    // Serves the page until the window is gone. SIGTERM, SIGINT and SIGHUP
    // close the window as its close button does (close_on_signal.hpp).
    void run();

private:
    Application() = default;

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static void on_page_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
    // Unbinds the sockets and stops the web server of a page that is gone.
    void release_page_work();

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::vector<std::string> arguments_;
    std::shared_ptr<main::AppState> state_;
    std::unique_ptr<main::CommandBridge> bridge_;
    std::unique_ptr<PageGuard> guard_;  // the view shows the page and nothing else
    std::optional<main::SessionLogEnds> session_logs_;
    int last_x_ = -1, last_y_ = -1, last_width_ = -1, last_height_ = -1;
    bool page_reloaded_ = false;  // after its process ended, the page is loaded again once
};

}  // namespace tavuro::shell
