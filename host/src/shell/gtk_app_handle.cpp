#include "shell/gtk_app_handle.hpp"

namespace tavuro::shell {
namespace {

constexpr const char* DISPATCH_BODY = "window.__tavuroHost.dispatch(name, payload);";

}  // namespace

GtkAppHandle::GtkAppHandle(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}

GtkAppHandle::~GtkAppHandle() {
    g_object_unref(view_);
}

void GtkAppHandle::emit(const std::string& event, const nlohmann::ordered_json& payload) {
    std::string text = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    queue_.emplace_back(event, std::move(text));
    if (scheduled_) return;
    scheduled_ = true;
    // The handle lives until the process ends (it sits in APP_HANDLE), so
    // the idle callback never outlives it.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkAppHandle::deliver, this, nullptr);
}

gboolean GtkAppHandle::deliver(gpointer data) {
    auto* self = static_cast<GtkAppHandle*>(data);
    std::deque<std::pair<std::string, std::string>> batch;
    {
        std::lock_guard lock(self->mutex_);
        batch.swap(self->queue_);
        self->scheduled_ = false;
    }
    for (const auto& [name, payload] : batch) {
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "name", "s", name.c_str());
        g_variant_dict_insert(&dict, "payload", "s", payload.c_str());
        GVariant* args = g_variant_dict_end(&dict);
        // Calls are queued by WebKit in this order; a page that is not
        // listening yet simply misses the event.
        webkit_web_view_call_async_javascript_function(self->view_, DISPATCH_BODY, -1, args, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace tavuro::shell
