/*
 * Registers the program's own commands on the bridge and turns each body's Result into the call's
 * answer. Arguments go through with_args, which decodes them in the order of the keys and stops at
 * the first refusal; answer and the to_json overloads then turn the body's value into ordered
 * JSON. The six session-log commands share one SessionLogFiles through a shared_ptr held by each
 * handler and by the returned SessionLogEnds. Their bodies run on that object's TaskQueue, so
 * writes, reads and closes run one at a time in the order they were asked for.
 */
#include "main/commands.hpp"

#include <optional>
#include <tuple>

#include "filesystem/files.hpp"
#include "filesystem/folders.hpp"
#include "filesystem/session_logs.hpp"
#include "main/arg_reader.hpp"
#include "main/fonts.hpp"
#include "mylog/log_manager.hpp"

namespace tavuro::main {
namespace {

using filesystem::SessionLogs;
using nlohmann::json;
using nlohmann::ordered_json;

// Keys are listed in the order the page reads them; ordered_json keeps that order in the reply
// text.
ordered_json to_json(const FileInfo& f) {
    return ordered_json{{"path", f.path}, {"encoding", f.encoding}, {"text", f.text}};
}

ordered_json to_json(const NicInfo& n) {
    return ordered_json{{"name", n.name}, {"ip", n.ip}, {"netmask", n.netmask}, {"broadcast", n.broadcast}};
}

ordered_json to_json(const SessionLogs::Chunk& c) {
    return ordered_json{{"start", c.start}, {"end", c.end}, {"text", c.text}};
}

// Each element goes through the overload for its type; an empty vector gives [] rather than null.
template <class T>
ordered_json to_json(const std::vector<T>& list) {
    ordered_json out = ordered_json::array();
    for (const auto& item : list) out.push_back(to_json(item));
    return out;
}

// This non-template overload is chosen over the template for vectors of strings, so they become a
// JSON array of strings without needing a to_json for a single string.
ordered_json to_json(const std::vector<std::string>& list) {
    return ordered_json(list);
}

// A body's result as the call's answer: no value is null.
Answer answer(const Result<void>& r) {
    if (!r) return make_error(r.error());
    return ordered_json(nullptr);
}

// Numbers and strings become JSON directly; any other T must have a to_json overload above. For
// example, Result<std::int64_t> holding 5 answers 5, and a vector of FileInfo answers an array of
// objects.
template <class T>
Answer answer(const Result<T>& r) {
    if (!r) return make_error(r.error());
    if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return ordered_json(r.value());
    } else {
        return to_json(r.value());
    }
}

// Decodes the named arguments one after another and hands them to the body;
// the first refusal answers the call and the body does not run.
template <class... Types, class Body, class... Keys>
Answer with_args(const Call& call, Body&& body, Keys... keys) {
    static_assert(sizeof...(Types) == sizeof...(Keys));
    std::optional<std::string> failure;
    auto read = [&]<class T>(std::string_view key) -> std::optional<T> {
        if (failure) return std::nullopt;
        auto value = call.arg<T>(key);
        if (!value) {
            failure = value.error();
            return std::nullopt;
        }
        return std::move(value).value();
    };
    // A braced list runs the reads in order, left to right.
    std::tuple<std::optional<Types>...> decoded{read.template operator()<Types>(keys)...};
    // With no failure recorded, every optional in the tuple holds a value, so the dereferences
    // below all find one.
    if (failure) return make_error(*failure);
    // The body receives the decoded values in key order, and whatever it returns is the call's
    // answer.
    return std::apply([&](auto&... v) { return body(*v...); }, decoded);
}

}  // namespace

// The session's log files, touched on a thread of their own: each write waits
// for the disk, which must hold up neither the window nor a Zoom post.
struct SessionLogFiles {
    // Members are initialised in declaration order, so documents_dir copies the parameter before
    // logs moves from it; putting logs above documents_dir would leave documents_dir empty.
    explicit SessionLogFiles(std::string documents_dir)
        : documents_dir(documents_dir), logs(std::move(documents_dir)) {}
    std::string documents_dir;
    SaveDialog save_dialog;  // set by the shell; used on the window thread
    filesystem::SessionLogs logs;
    TaskQueue queue;  // last member: joined before the logs go
};

// The method is const but writes through the shared pointer, so every handler holding the same
// SessionLogFiles sees the dialog.
void SessionLogEnds::set_save_dialog(SaveDialog dialog) const {
    files_->save_dialog = std::move(dialog);
}

// This is queued behind the writes already on the log thread, so let_go runs only after them. Its
// closing-time function is empty because nobody waits for an answer.
void SessionLogEnds::page_ended() const {
    files_->queue.push(
        TaskQueue::Task{[logs = &files_->logs] { logs->let_go("the page has ended"); }, [] {}});
}

// This runs on the caller's thread instead of being queued, so it still reports when the queue
// will not run again.
void SessionLogEnds::exiting_without_shut_down() const {
    files_->logs.report_unwritten("exiting without the shut-down");
}

namespace {

// For example, origin "SessionLog.write" and name "x" give the error text
// SessionLog.write|IllegalArgument|unknown log "x".
Result<SessionLogs::Kind> log_kind(std::string_view origin, const std::string& name) {
    auto kind = SessionLogs::parse_kind(name);
    if (!kind) return make_error(std::string(origin) + "|IllegalArgument|unknown log \"" + name + "\"");
    return *kind;
}

// A command whose arguments are read at once and whose body runs on the
// session logs' thread, which answers it.
template <class... Types, class Body, class... Keys>
DeferredHandler on_log_thread(std::shared_ptr<SessionLogFiles> files, Body body, Keys... keys) {
    // The arguments are decoded on the thread the bridge calls the handler on, before anything is
    // queued, so a bad argument is answered without waiting behind queued log work.
    return [files, body, keys...](const Call& call, Reply reply) {
        std::optional<std::tuple<Types...>> decoded;
        // with_args serves only as the decoder here: the body copies the values into decoded and
        // returns a dummy null, so the returned Answer matters only when decoding failed.
        Answer refused = with_args<Types...>(
            call,
            [&](const Types&... args) {
                decoded.emplace(args...);
                return Answer(ordered_json(nullptr));
            },
            keys...);
        if (!decoded) {
            reply(std::move(refused));
            return;
        }
        // The task holds the logs by pointer: the queue that runs it is joined
        // before the logs go, and the last owner must never be the queue's
        // own thread, which cannot join itself.
        files->queue.push(
            TaskQueue::Task{[logs = &files->logs, body, reply, args = std::move(*decoded)] {
                                // The body runs on the log thread and its answer goes straight to
                                // the reply, so the reply is called on that thread.
                                reply(std::apply([&](const Types&... a) { return body(*logs, a...); }, args));
                            },
                            [reply] { reply(make_error("the program is closing")); }});
    };
}

std::shared_ptr<SessionLogFiles> add_session_log_commands(CommandBridge& bridge) {
    // One SessionLogFiles is shared by all six handlers and the returned SessionLogEnds, so it
    // lives until the last of them is dropped.
    auto files = std::make_shared<SessionLogFiles>(filesystem::documents_dir());
    bridge.add_deferred(
        "write_session_log",
        on_log_thread<std::string, std::string, std::string, std::int64_t, std::string, std::int64_t>(
            files,
            [](SessionLogs& logs, const std::string& log, const std::string& folder, const std::string& name,
               std::int64_t at, const std::string& text, std::int64_t lines) {
                auto kind = log_kind("SessionLog.write", log);
                // Passing the error through answer() makes this return an Answer, matching the
                // return below.
                if (!kind) return answer(Result<std::int64_t>(make_error(kind.error())));
                return answer(logs.write(kind.value(), folder, name, at, text, lines));
            },
            "log", "folder", "name", "at", "text", "lines"));
    bridge.add_deferred(
        "read_session_log",
        on_log_thread<std::string, std::int64_t, std::int64_t, std::string>(
            files,
            [](SessionLogs& logs, const std::string& log, std::int64_t at, std::int64_t lines,
               const std::string& direction) {
                auto kind = log_kind("SessionLog.read", log);
                if (!kind) return answer(Result<SessionLogs::Chunk>(make_error(kind.error())));
                // The direction text must be one that parse_direction knows; anything else is
                // refused before the logs are read.
                auto towards = SessionLogs::parse_direction(direction);
                if (!towards) {
                    return answer(Result<SessionLogs::Chunk>(make_error(
                        "SessionLog.read|IllegalArgument|unknown direction \"" + direction + "\"")));
                }
                return answer(logs.read(kind.value(), at, lines, *towards));
            },
            "log", "at", "lines", "direction"));
    bridge.add_deferred("close_session_log",
                        on_log_thread<std::string, std::string, std::string>(
                            files,
                            [](SessionLogs& logs, const std::string& log, const std::string& folder,
                               const std::string& name) {
                                auto kind = log_kind("SessionLog.close", log);
                                if (!kind) return answer(Result<std::string>(make_error(kind.error())));
                                return answer(logs.close(kind.value(), folder, name));
                            },
                            "log", "folder", "name"));
    bridge.add_deferred("remove_session_log",
                        on_log_thread<std::string>(
                            files,
                            [](SessionLogs& logs, const std::string& log) {
                                auto kind = log_kind("SessionLog.remove", log);
                                if (!kind) return answer(Result<void>(make_error(kind.error())));
                                return answer(logs.remove(kind.value()));
                            },
                            "log"));
    bridge.add_deferred("check_session_log",
                        on_log_thread<std::string>(
                            files,
                            [](SessionLogs& logs, const std::string& log) {
                                auto kind = log_kind("SessionLog.check", log);
                                if (!kind) return answer(Result<std::int64_t>(make_error(kind.error())));
                                return answer(logs.check(kind.value()));
                            },
                            "log"));
    // Order of steps: refuse a page-given path, decode and check the arguments, require a save
    // dialog, show the dialog on this thread, then queue the save on the log thread with the path
    // the operator picked.
    bridge.add_deferred("save_session_log_as", [files](const Call& call, Reply reply) {
        // Where the log goes is the operator's choice in the host's own
        // dialog: a path from the page could name any file the program may
        // write.
        if (call.args().is_object() && call.args().contains("path")) {
            reply(
                make_error("invalid args `path` for command `save_session_log_as`: the file is chosen in "
                           "the host's save dialog"));
            return;
        }
        std::optional<std::tuple<SessionLogs::Kind, std::string, std::int64_t, std::string>> decoded;
        Answer refused = with_args<std::string, std::string, std::int64_t, std::string>(
            call,
            [&](const std::string& log, const std::string& name, std::int64_t at,
                const std::string& text) -> Answer {
                auto kind = log_kind("SessionLog.save_as", log);
                if (!kind) return make_error(kind.error());
                // The name is joined to documents_dir to form the dialog's starting path, so it
                // must be a plain name before that join.
                if (!SessionLogs::is_plain_name(name))
                    return make_error("SessionLog.save_as|IllegalArgument|file name \"" + name +
                                      "\" is not a plain name");
                decoded.emplace(kind.value(), name, at, text);
                return ordered_json(nullptr);
            },
            "log", "name", "at", "text");
        if (!decoded) {
            reply(std::move(refused));
            return;
        }
        // This check comes after decoding, so a call with bad arguments gets the argument error
        // even when no dialog is set.
        if (!files->save_dialog) {
            reply(make_error("SessionLog.save_as|Unsupported|no save dialog"));
            return;
        }
        auto [kind, name, at, text] = std::move(*decoded);
        // The dialog's buttons in the window's language, as the page names
        // them; a label that is not text is left to GTK.
        nlohmann::json labels = nlohmann::json::object();
        // A label that is missing or not a string is left out of the object, not sent as null.
        for (const char* key : {"accept_label", "cancel_label", "replace_label", "replace_question"}) {
            if (auto it = call.args().find(key); it != call.args().end() && it->is_string())
                labels[key] = *it;
        }
        // For example, documents_dir "D" and name "a.txt" start the dialog at "D/a.txt".
        files->save_dialog(files->documents_dir + "/" + name, labels,
                           [files, kind, at, text, reply](std::optional<std::string> chosen) {
                               if (!chosen) {
                                   reply(ordered_json(nullptr));
                                   return;
                               }
                               // The save is queued behind the log work already asked for, so it
                               // sees the writes made before it.
                               files->queue.push(TaskQueue::Task{
                                   [logs = &files->logs, kind, path = *chosen, at, text, reply] {
                                       reply(answer(logs->save_as(kind, path, at, text)));
                                   },
                                   [reply] { reply(make_error("the program is closing")); }});
                           });
    });
    return files;
}

}  // namespace

// Every handler here is a synchronous Handler; each reads its arguments with with_args and answers
// through answer().
SessionLogEnds add_program_commands(CommandBridge& bridge, std::shared_ptr<AppState> state) {
    using mylog::TARGET_APP;

    bridge.add("add_log", [](const Call& call) {
        return with_args<LogEntry>(
            call,
            [](const LogEntry& entry) {
                mylog::add_log(entry);
                return Answer(ordered_json(nullptr));
            },
            "entry");
    });
    bridge.add("enumerate_fonts", [](const Call&) {
        auto fonts = enumerate_fonts();
        // A font failure is logged as a warning and still answered to the page as an error.
        if (!fonts) mylog::warn(TARGET_APP, fonts.error());
        return answer(fonts);
    });
    bridge.add("get_log_directory", [](const Call&) { return answer(mylog::get_log_directory()); });
    bridge.add(
        "load_text_file",
        [](const Call& call) {
            return with_args<std::string>(
                call,
                [](const std::string& path) {
                    auto file = filesystem::load_text(path);
                    // A file that is not there is the page's to judge: the
                    // default settings file is missing at every first start.
                    if (!file && file.error().starts_with("File::open|NotFound|")) {
                        mylog::info(TARGET_APP, file.error());
                    } else if (!file) {
                        mylog::warn(TARGET_APP, file.error());
                    }
                    return answer(file);
                },
                "path");
        },
        RunOn::FileWorker);
    bridge.add("save_text_file", [](const Call& call) {
        return with_args<FileInfo>(
            call,
            [](const FileInfo& file) {
                auto saved = filesystem::save_text(file);
                if (!saved) mylog::warn(TARGET_APP, saved.error());
                return answer(saved);
            },
            "file");
    });
    bridge.add("enumerate_nics", [](const Call&) { return answer(net::enumerate_nics()); });
    // The handler keeps the AppState alive through its captured shared_ptr; the body's [&] refers
    // to that copy only for the length of the call.
    bridge.add("try_send_message", [state](const Call& call) {
        return with_args<std::vector<TransmitPacket>>(
            call,
            [&](const std::vector<TransmitPacket>& transmits) {
                return answer(net::try_send_message(state->net(), transmits));
            },
            "transmits");
    });
    bridge.add("try_bind_network", [state](const Call& call) {
        return with_args<SettingsConnection, std::vector<PortInfo>>(
            call,
            [&](const SettingsConnection& conn, const std::vector<PortInfo>& ports) {
                return answer(net::try_bind_network(state->net(), conn, ports));
            },
            "conn", "ports");
    });
    bridge.add("try_unbind_network",
               [state](const Call&) { return answer(net::try_unbind_network(state->net())); });
    bridge.add("start_http_server", [state](const Call& call) {
        // The page's argument named "json" is the one passed on as doc.
        return with_args<std::string, std::uint16_t, std::int64_t, std::string>(
            call,
            [&](const std::string& html, std::uint16_t port, std::int64_t count, const std::string& doc) {
                return answer(net::start_http_server(state->net(), html, port, count, doc));
            },
            "html", "port", "count", "json");
    });
    bridge.add("update_http_content", [state](const Call& call) {
        return with_args<std::int64_t, std::string>(
            call,
            [&](std::int64_t count, const std::string& doc) {
                return answer(net::update_http_content(state->net(), count, doc));
            },
            "count", "json");
    });
    bridge.add("stop_http_server",
               [state](const Call&) { return answer(net::stop_http_server(state->net())); });
    bridge.add(
        "set_zoom_api",
        [state](const Call& call) {
            return with_args<std::string>(
                call, [&](const std::string& uri) { return answer(net::set_zoom_api(state->zoom(), uri)); },
                "uri");
        },
        RunOn::Worker);
    bridge.add(
        "send_zoom_caption",
        [state](const Call& call) {
            return with_args<std::string>(
                call,
                [&](const std::string& message) {
                    return answer(net::send_zoom_caption(state->zoom(), message));
                },
                "message");
        },
        RunOn::Worker);
    // The returned object shares the session-log files with the handlers just added.
    return SessionLogEnds(add_session_log_commands(bridge));
}

}  // namespace tavuro::main
