#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "base/app_handle.hpp"

namespace tavuro::shell {

// Raises events for the page from any thread. Events wait in one queue and
// are handed to the page on the GTK main thread, in the order they were
// raised, through the page's fixed dispatch function with the name and the
// payload's JSON text as arguments (never as script text).
class GtkAppHandle : public AppHandle {
public:
    explicit GtkAppHandle(WebKitWebView* view);
    ~GtkAppHandle() override;
    GtkAppHandle(const GtkAppHandle&) = delete;
    GtkAppHandle& operator=(const GtkAppHandle&) = delete;

    void emit(const std::string& event, const nlohmann::ordered_json& payload) override;

private:
    static gboolean deliver(gpointer self);

    WebKitWebView* view_;  // a reference of its own
    std::mutex mutex_;
    std::deque<std::pair<std::string, std::string>> queue_;
    bool scheduled_ = false;
};

}  // namespace tavuro::shell
