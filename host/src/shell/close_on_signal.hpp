#pragma once

#include <functional>
#include <string_view>

namespace tavuro::shell {

// SIGTERM, SIGINT and SIGHUP (a desktop log-out, `kill`, a service manager,
// Ctrl+C) become the window's close request: `request_close` runs on the GTK
// main thread with the signal's name ("SIGTERM"), so the page shuts down and
// then closes the window, which ends the program with status 0. The program
// exits at once instead, with a log line, when a second signal comes (status
// 128 + its number; not for a SIGHUP, which a log-out sends right after its
// SIGTERM) or when the page's process has ended, as the terminal's Ctrl+C
// also ends it (status 1); and it exits anyway when the shut-down has not
// finished 5 s after the signal (status 1, "The shut-down did not finish
// within 5 s: exiting without it."). The handlers are GLib's: nothing runs
// inside the signal handler itself.
void close_on_signals(std::function<void(std::string_view signal)> request_close);

// Runs right before each exit without the page's shut-down (the 5 s bound,
// a second signal, no page to answer), on the GTK main thread: the last
// log lines of what goes with it.
void before_exit_without_shut_down(std::function<void()> last_words);

// After the close request of a signal, what the page's question came to:
// somebody has answered (Lift: the 5 s bound no longer runs, and the next
// signal is a new close request), or nobody has and the page shuts down
// without waiting any longer (Restart: the shut-down has 5 s from now).
// Nothing when no such close is under way.
enum class SignalCloseBound { Lift, Restart };
void hold_signal_close(SignalCloseBound bound);

// The web view's page process has ended (crashed or killed). Called on the
// GTK main thread.
void note_page_ended();

// A page has answered since (its first message after it was loaded again):
// a close request reaches it again.
void note_page_answers();

// The window's close button: without a page to answer it the program exits
// at once with status 1 after the log line ("The page has ended: exiting
// without its shut-down."); otherwise `request_close` runs.
void close_from_window(const std::function<void()>& request_close);

}  // namespace tavuro::shell
