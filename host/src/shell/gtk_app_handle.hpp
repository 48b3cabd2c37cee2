#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/app_handle.hpp"
#include "base/text_queue.hpp"

namespace tavuro::shell {

// Raises events for the page from any thread, on the GTK main thread,
// through the page's fixed dispatch functions with the name and the
// payload's JSON text as arguments (never as script text).
//
// Events other than "received" wait in one queue and reach the page one
// call each, in the order they were raised. Received datagrams, which peers
// may send at any rate, wait in a bounded queue of their own (offer_received
// refuses what would pass it or the sender's share of it) and reach the page
// in batches: the next when the page has handled the last, or, while the
// one in the page is small, at once, so that a caption seldom waits for the
// answer to the batch before (the page hands the second on after the first
// and answers each when it has handled it). The page's work stays bounded
// and its input and drawing go on between batches.
class GtkAppHandle : public AppHandle {
public:
    explicit GtkAppHandle(WebKitWebView* view);
    ~GtkAppHandle() override;
    GtkAppHandle(const GtkAppHandle&) = delete;
    GtkAppHandle& operator=(const GtkAppHandle&) = delete;

    void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
    bool offer_received(const ReceivedPacket& packet) override;

private:
    static gboolean deliver(gpointer self);
    static gboolean deliver_received(gpointer self);
    static void on_batch_done(GObject* view, GAsyncResult* result, gpointer batch);
    static gboolean on_batch_overdue(gpointer batch);
    void schedule_received();
    void end_batch(std::uint64_t batch);
    bool room_in_page() const;

    WebKitWebView* view_;  // a reference of its own
    std::mutex mutex_;
    std::deque<std::pair<std::string, std::string>> queue_;
    bool scheduled_ = false;

    TextQueue received_;
    bool received_scheduled_ = false;  // guarded by mutex_
    // On the main thread only: the batches the page is handling, each with
    // the source of its bound.
    struct InPage {
        guint bound;  // the source of its time bound, 0 once that has run out
        bool small;
    };
    std::map<std::uint64_t, InPage> in_page_;
    std::uint64_t last_batch_ = 0;
};

}  // namespace tavuro::shell
