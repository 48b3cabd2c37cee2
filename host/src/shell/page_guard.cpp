/*
 * Keeps the web view on the program's page by vetting navigations and commits. The decide-policy
 * handler lets through navigations whose address is not foreign and ignores the rest with a
 * repeat-limited warning. The load-changed handler records at each commit whether the committed
 * document is the page; when it is not, it runs the displaced callback and reloads the page.
 * page_is_shown combines that record with the view's current address.
 */
#include "shell/page_guard.hpp"

#include <string>

#include "main/page_address.hpp"
#include "mylog/log_manager.hpp"
#include "mylog/repeat_limiter.hpp"

namespace tavuro::shell {
namespace {

constexpr std::string_view REFUSED = "The window stays on the program's page: showing another is refused";
constexpr std::string_view DISPLACED =
    "The window showed another page than the program's: the program's page is loaded again";

// WebKit may report no address; an empty string then stands in, so the address helpers never
// receive null.
std::string uri_of(const char* uri) {
    return uri ? uri : "";
}

// A navigation that may go on: to the page (its reload included), and a
// frame of the page to the empty document (the page resets its hidden
// frame so).
bool may_navigate(WebKitPolicyDecisionType type, const std::string& uri) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return false;  // the page has no second window
    return main::classify_page_address(uri) != main::PageAddress::Foreign;
}

}  // namespace

PageGuard::PageGuard(WebKitWebView* view, std::function<void()> displaced)
    : view_(view), displaced_(std::move(displaced)) {
    // Both handlers get this object as their data, so the guard must outlive their connections;
    // the destructor disconnects them.
    policy_handler_ = g_signal_connect(view, "decide-policy", G_CALLBACK(&PageGuard::on_decide_policy), this);
    load_handler_ = g_signal_connect(view, "load-changed", G_CALLBACK(&PageGuard::on_load_changed), this);
}

PageGuard::~PageGuard() {
    g_signal_handler_disconnect(view_, policy_handler_);
    g_signal_handler_disconnect(view_, load_handler_);
}

bool PageGuard::page_is_shown() const {
    // Both must hold: the last commit was the page, and the view still shows the page's address.
    return committed_own_ && main::is_own_page(uri_of(webkit_web_view_get_uri(view_)));
}

std::string PageGuard::shown_address_for_log() const {
    return main::address_for_log(uri_of(webkit_web_view_get_uri(view_)));
}

gboolean PageGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // a response to a navigation let through: WebKit's own choice
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = uri_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    if (may_navigate(type, uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    const std::string address = main::address_for_log(uri);
    mylog::log_repeating(mylog::Level::Warn, mylog::TARGET_APP, REFUSED, address,
                         [&] { return std::string(REFUSED) + " (" + address + ")."; });
    return TRUE;
}

void PageGuard::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Only a commit changes which document is shown, so the other load events are ignored.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<PageGuard*>(data);
    const std::string uri = uri_of(webkit_web_view_get_uri(view));
    self->committed_own_ = main::is_own_page(uri);
    if (self->committed_own_) return;
    const std::string address = main::address_for_log(uri);
    mylog::log_repeating(mylog::Level::Warn, mylog::TARGET_APP, DISPLACED, address,
                         [&] { return std::string(DISPLACED) + " (" + address + ")."; });
    // The callback runs before the reload starts, while committed_own_ already reads false, so
    // page_is_shown stays false until the page commits again.
    self->displaced_();
    webkit_web_view_load_uri(view, main::PAGE_URI);
}

}  // namespace tavuro::shell
