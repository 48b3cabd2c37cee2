#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "main/arg_reader.hpp"
#include "main/task_queue.hpp"

namespace tavuro::main {

// What a call resolves with (a JSON value; objects keep their keys in field
// order) or the text it is rejected with.
using Answer = Result<nlohmann::ordered_json>;

// Answers one call. The bridge calls it exactly once per dispatch: on the
// calling thread for window-thread handlers, on the worker thread for the
// others.
using Reply = std::function<void(Answer)>;

// A handler gets the call: its command's name and its argument object.
using Handler = std::function<Answer(const Call& call)>;

// A handler that answers later by itself, such as one that opens a dialog.
// It must call the reply exactly once; the call is valid only until it returns.
using DeferredHandler = std::function<void(const Call& call, Reply reply)>;

// Where a handler runs: on the window thread, inside the dispatch; on the
// worker, the thread of the Zoom exchanges; or on the file worker, which
// reads the files the operator opens (a large one takes a moment), so that
// neither waits behind the other.
enum class RunOn { WindowThread, Worker, FileWorker };

// The answer as the page receives it: the JSON text of {"ok": value} or
// {"err": text}, invalid UTF-8 replaced by U+FFFD. It crosses to the page
// as a string and is parsed there, because WebKit's conversion of an object
// reply does not keep the order of its keys.
std::string envelope_text(const Answer& answer);

// The table of everything the page may call by name, and the one dispatcher.
// Names are matched exactly, byte for byte. An unknown name is rejected with
// "command {name} not found", a refused service with "{name} not allowed";
// neither runs anything. Each name is registered once: a second add of a
// name (or a name both added and refused) keeps what was there and is a
// fault of the table, which check_table reports and the start-up stops on.
class CommandBridge {
public:
    CommandBridge();
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;

    void add(std::string name, Handler handler, RunOn where = RunOn::WindowThread);
    void add_deferred(std::string name, DeferredHandler handler);
    void refuse(std::string name);
    // Every name that begins with the prefix is refused ("notification.").
    void refuse_prefix(std::string prefix);

    bool has(std::string_view name) const;

    // Fails, once the table is filled, when a name was registered twice or
    // is both served and refused: "command table: " and a clause per fault
    // ("{name} is registered twice", "{name} is both served and refused"),
    // joined by "; ".
    Result<void> check_table() const;

    // Runs the call and answers it exactly once. Window-thread handlers run
    // inside this call; worker handlers are queued and answered when done.
    // A handler that throws is answered with "{name} failed: {what}".
    void dispatch(std::string_view name, const nlohmann::json& args, Reply reply);

private:
    bool is_refused(std::string_view name) const;

    struct Entry {
        RunOn where = RunOn::WindowThread;
        Handler handler;
        DeferredHandler deferred;
    };

    std::map<std::string, Entry, std::less<>> table_;
    std::set<std::string, std::less<>> refused_;
    std::set<std::string, std::less<>> refused_prefixes_;
    std::vector<std::string> registered_twice_;
    // Last members: joined before the table goes.
    std::unique_ptr<TaskQueue> worker_;
    std::unique_ptr<TaskQueue> file_worker_;
};

}  // namespace tavuro::main
