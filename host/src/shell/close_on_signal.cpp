#include "shell/close_on_signal.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "mylog/log_manager.hpp"

namespace tavuro::shell {
namespace {

constexpr guint SHUT_DOWN_BOUND_SECONDS = 5;
constexpr int EXIT_SHUT_DOWN_UNFINISHED = 1;

// Touched on the GTK main thread only.
struct SignalClose {
    std::function<void(std::string_view)> request_close;
    bool requested = false;
    bool page_ended = false;
    int first_signal = 0;  // the signal that asked for the close
    bool paired = false;   // the other signal of a log-out has come
    guint overdue = 0;     // the source of the 5 s bound while it runs
    std::function<void()> last_words;
};

SignalClose& state() {
    static auto* s = new SignalClose;  // GLib's sources refer to it until the process ends
    return *s;
}

const char* signal_name(int signo) {
    switch (signo) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
    }
    return "?";
}

// Every exit here is one without the page's shut-down.
[[noreturn]] void exit_now(int status) {
    if (state().last_words) state().last_words();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

[[noreturn]] void exit_without_page() {
    mylog::warn(mylog::TARGET_APP, "The page has ended: exiting without its shut-down.");
    exit_now(EXIT_SHUT_DOWN_UNFINISHED);
}

gboolean on_shut_down_overdue(gpointer) {
    mylog::warn(mylog::TARGET_APP, "The shut-down did not finish within " +
                                       std::to_string(SHUT_DOWN_BOUND_SECONDS) + " s: exiting without it.");
    exit_now(EXIT_SHUT_DOWN_UNFINISHED);
}

gboolean on_signal(gpointer data) {
    int signo = GPOINTER_TO_INT(data);
    SignalClose& s = state();
    // A log-out sends SIGTERM and SIGHUP together, and GLib may hand them
    // over in either order: the one of the pair that comes second is no
    // second request.
    const bool log_out_pair =
        (s.first_signal == SIGTERM && signo == SIGHUP) || (s.first_signal == SIGHUP && signo == SIGTERM);
    if (s.requested && log_out_pair && !s.paired) {
        s.paired = true;
        mylog::info(mylog::TARGET_APP, std::string("Signal ") + signal_name(signo) +
                                           " received while closing: the close goes on.");
        return G_SOURCE_CONTINUE;
    }
    if (s.requested) {
        mylog::warn(mylog::TARGET_APP,
                    std::string("Second signal ") + signal_name(signo) + ": exiting at once.");
        exit_now(128 + signo);
    }
    s.requested = true;
    s.first_signal = signo;
    s.paired = false;
    mylog::info(mylog::TARGET_APP, std::string("Signal ") + signal_name(signo) +
                                       " received: closing as the window's close button does.");
    if (s.page_ended) exit_without_page();
    s.overdue = g_timeout_add_seconds(SHUT_DOWN_BOUND_SECONDS, on_shut_down_overdue, nullptr);
    s.request_close(signal_name(signo));
    return G_SOURCE_CONTINUE;
}

}  // namespace

void close_on_signals(std::function<void(std::string_view signal)> request_close) {
    state().request_close = std::move(request_close);
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signo, on_signal, GINT_TO_POINTER(signo));
}

void before_exit_without_shut_down(std::function<void()> last_words) {
    state().last_words = std::move(last_words);
}

void note_page_ended() {
    SignalClose& s = state();
    s.page_ended = true;
    if (s.requested) exit_without_page();
}

void note_page_answers() {
    state().page_ended = false;
}

void close_from_window(const std::function<void()>& request_close) {
    if (state().page_ended) exit_without_page();
    request_close();
}

void hold_signal_close(SignalCloseBound bound) {
    SignalClose& s = state();
    if (!s.requested) return;
    if (s.overdue != 0) g_source_remove(s.overdue);
    s.overdue = 0;
    if (bound == SignalCloseBound::Restart) {
        s.overdue = g_timeout_add_seconds(SHUT_DOWN_BOUND_SECONDS, on_shut_down_overdue, nullptr);
        return;
    }
    s.requested = false;
    mylog::info(mylog::TARGET_APP, "The close after the signal waits for the operator.");
}

}  // namespace tavuro::shell
