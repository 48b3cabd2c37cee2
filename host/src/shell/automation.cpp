/*
 * Gates WebDriver automation and the remote inspector on the TAVURO2_AUTOMATION variable. With it
 * set, each automation session that starts gets the application's name and version, and its
 * web-view requests are answered with the view held in a caller-owned slot.
 */
#include "shell/automation.hpp"

#include <cstdlib>
#include <cstring>

#include "base/version.hpp"
#include "mylog/log_manager.hpp"

namespace tavuro::shell {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view_slot) {
    // The slot is read when the session asks, not when the handler was connected, so the view may
    // be stored there after prepare_automation has run.
    WebKitWebView* view = *static_cast<WebKitWebView**>(view_slot);
    mylog::info(mylog::TARGET_APP, "automation: the session takes the main window's view");
    return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view_slot) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tavuro2");
    webkit_application_info_set_version(info, VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view_slot);
    mylog::info(mylog::TARGET_APP, "automation: session started");
}

}  // namespace

bool automation_requested() {
    const char* value = std::getenv("TAVURO2_AUTOMATION");
    // Unset, empty, "0" or "true" all count as not requested.
    return value && std::strcmp(value, "1") == 0;
}

void close_inspector_unless_automation() {
    // Under automation the inspector variables stay in the environment.
    if (automation_requested()) return;
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

void prepare_automation(WebKitWebContext* context, WebKitWebView** view_slot) {
    if (!automation_requested()) return;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view_slot);
}

}  // namespace tavuro::shell
