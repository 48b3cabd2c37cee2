#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace tavuro::shell {

// Keeps the web view on the program's page. A link or a file dropped on
// the window, a link or a script of a page: whatever asks the view or one
// of its frames to show another document, in place or in a new window, is
// refused with a warning, summarised when it repeats ("The window stays on
// the program's page: showing another is refused ({address})."); only the
// page's own address and the empty document of its frames ("about:blank")
// are shown. Should a document other than the page be committed all the
// same (the empty one, in the main frame), `displaced` runs and the page is
// loaded again ("The window showed another page than the program's: the
// program's page is loaded again ({address}).").
//
// The bridge answers only the page: the signal of a script message does not
// say which document sent it, so page_is_shown tells whether the one the
// view last committed, and the address it shows now, are the page's.
class PageGuard {
public:
    PageGuard(WebKitWebView* view, std::function<void()> displaced);
    ~PageGuard();
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;

    bool page_is_shown() const;

    // The address of the document that may be sending now, as log lines
    // show it (main::address_for_log).
    std::string shown_address_for_log() const;

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

    WebKitWebView* view_;
    std::function<void()> displaced_;
    bool committed_own_ = false;  // nothing has been committed yet: nothing can send
    gulong policy_handler_ = 0;
    gulong load_handler_ = 0;
};

}  // namespace tavuro::shell
