#include "shell/gtk_app_handle.hpp"

#include "mylog/log_manager.hpp"

namespace tavuro::shell {
namespace {

constexpr const char* DISPATCH_BODY = "window.__tavuroHost.dispatch(name, payload);";
// The page's promise settles once it has handled the whole batch.
constexpr const char* DISPATCH_BATCH_BODY = "return window.__tavuroHost.dispatchBatch(name, payload);";

// Datagrams waiting for the page: a few seconds of a team's traffic at its
// busiest, and a bounded share of memory whatever arrives.
constexpr std::size_t RECEIVED_QUEUE_TEXTS = 4096;
constexpr std::size_t RECEIVED_QUEUE_BYTES = 8 * 1024 * 1024;
// One sender holds at most a quarter of the queue, so that a flooding PC
// leaves room for the team's datagrams, which then wait behind at most that
// much of the flood.
constexpr std::size_t RECEIVED_QUEUE_TEXTS_PER_SENDER = RECEIVED_QUEUE_TEXTS / 4;
// Batches in the page at once: while the one in it is small (a team's
// traffic), one more, so that a caption does not wait for the answer to the
// batch before it; behind a full batch (a flood) none, so that the page
// has time for input and drawing between batches.
constexpr std::size_t BATCHES_IN_PAGE = 2;
constexpr std::size_t SMALL_BATCH_TEXTS = 16;
// One batch: what the page handles in a few of its time slices.
constexpr std::size_t BATCH_TEXTS = 256;
constexpr std::size_t BATCH_BYTES = 512 * 1024;
// A page that has not answered a batch by then (hung, or gone without an
// answer) gets the next one anyway, so that reception never stops for good.
constexpr guint BATCH_BOUND_SECONDS = 10;

// The arguments of a page call, owned by the caller (not floating): WebKit
// takes a reference of its own to a floating one without sinking it, which
// left every event's payload behind in the host.
GVariant* event_arguments(const std::string& name, const std::string& payload) {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "name", "s", name.c_str());
    g_variant_dict_insert(&dict, "payload", "s", payload.c_str());
    return g_variant_ref_sink(g_variant_dict_end(&dict));
}

void call_page(WebKitWebView* view, const char* body, const std::string& name, const std::string& payload,
               GAsyncReadyCallback done, gpointer data) {
    GVariant* arguments = event_arguments(name, payload);
    webkit_web_view_call_async_javascript_function(view, body, -1, arguments, nullptr, nullptr, nullptr, done,
                                                   data);
    g_variant_unref(arguments);
}

struct BatchCall {
    GtkAppHandle* handle;
    std::uint64_t batch;
};

}  // namespace

GtkAppHandle::GtkAppHandle(WebKitWebView* view)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      received_(RECEIVED_QUEUE_TEXTS, RECEIVED_QUEUE_BYTES, RECEIVED_QUEUE_TEXTS_PER_SENDER) {}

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
        // Calls are queued by WebKit in this order; a page that is not
        // listening yet simply misses the event.
        call_page(self->view_, DISPATCH_BODY, name, payload, nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
}

bool GtkAppHandle::offer_received(const ReceivedPacket& packet) {
    if (received_.full(packet.sender_ip)) return false;  // spares a flood the payload's text
    std::string text =
        received_payload(packet).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    switch (received_.push(std::move(text), packet.sender_ip)) {
        case TextQueue::Pushed::Full:
            return false;
        case TextQueue::Pushed::First:
            schedule_received();
            return true;
        case TextQueue::Pushed::Behind:
            return true;  // the batch in the page, or the one scheduled, takes it on
    }
    return true;
}

void GtkAppHandle::schedule_received() {
    std::lock_guard lock(mutex_);
    if (received_scheduled_) return;
    received_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkAppHandle::deliver_received, this, nullptr);
}

gboolean GtkAppHandle::deliver_received(gpointer data) {
    auto* self = static_cast<GtkAppHandle*>(data);
    {
        std::lock_guard lock(self->mutex_);
        self->received_scheduled_ = false;
    }
    if (!self->room_in_page()) return G_SOURCE_REMOVE;  // an end schedules the next
    auto texts = self->received_.take(BATCH_TEXTS, BATCH_BYTES);
    if (texts.empty()) return G_SOURCE_REMOVE;
    std::string payload = "[";
    for (const auto& t : texts) {
        if (payload.size() > 1) payload += ',';
        payload += t;
    }
    payload += ']';
    std::uint64_t batch = ++self->last_batch_;
    guint bound = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, BATCH_BOUND_SECONDS,
                                             &GtkAppHandle::on_batch_overdue, new BatchCall{self, batch},
                                             [](gpointer call) { delete static_cast<BatchCall*>(call); });
    self->in_page_[batch] = InPage{bound, texts.size() <= SMALL_BATCH_TEXTS};
    call_page(self->view_, DISPATCH_BATCH_BODY, "received", payload, &GtkAppHandle::on_batch_done,
              new BatchCall{self, batch});
    // Room for one more: what arrived meanwhile follows at once.
    if (self->room_in_page() && !self->received_.empty()) self->schedule_received();
    return G_SOURCE_REMOVE;
}

void GtkAppHandle::on_batch_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<BatchCall*>(data);
    GError* error = nullptr;
    // A page that is not listening yet fails the call: it misses the batch.
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    call->handle->end_batch(call->batch);
    delete call;
}

gboolean GtkAppHandle::on_batch_overdue(gpointer data) {
    auto* call = static_cast<BatchCall*>(data);
    auto it = call->handle->in_page_.find(call->batch);
    if (it != call->handle->in_page_.end()) {
        it->second.bound = 0;  // this source ends with this call
        mylog::warn(mylog::TARGET_APP,
                    "received|TimedOut|the page has not handled its last datagrams within " +
                        std::to_string(BATCH_BOUND_SECONDS) + " s; the next go to it anyway");
        call->handle->end_batch(call->batch);
    }
    return G_SOURCE_REMOVE;
}

bool GtkAppHandle::room_in_page() const {
    if (in_page_.size() >= BATCHES_IN_PAGE) return false;
    for (const auto& [batch, in_page] : in_page_) {
        if (!in_page.small) return false;
    }
    return true;
}

void GtkAppHandle::end_batch(std::uint64_t batch) {
    auto it = in_page_.find(batch);
    if (it == in_page_.end()) return;  // an answer after its bound ran out
    if (it->second.bound != 0) g_source_remove(it->second.bound);
    in_page_.erase(it);
    if (!received_.empty()) schedule_received();
}

}  // namespace tavuro::shell
