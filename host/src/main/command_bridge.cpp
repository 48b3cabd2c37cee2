/*
 * Routes each call from the page to its registered handler and gives it exactly one reply.
 * dispatch looks the name up: unknown names get a refusal, deferred handlers run at once with the
 * reply to answer when they choose, window-thread handlers run inline, and the rest are queued to
 * the general or the file worker queue. add, add_deferred and refuse record a repeated name
 * instead of failing, and check_table reports those together with names both served and refused.
 * envelope_text turns an answer into the JSON text sent back.
 */
#include "main/command_bridge.hpp"

#include <atomic>
#include <exception>

namespace tavuro::main {
namespace {

// Wraps a reply so that it is called exactly once: a second answer is
// dropped, and a reply lost without an answer rejects the call.
class OnceReply {
public:
    // Copies share one State, so the queued task's two closures and a deferred handler's copies
    // all answer the same call, and the not-answered rejection comes only when the last copy is
    // destroyed.
    OnceReply(std::string name, Reply reply)
        : state_(std::make_shared<State>(std::move(name), std::move(reply))) {}

    void operator()(Answer answer) const { state_->answer(std::move(answer)); }

private:
    struct State {
        State(std::string n, Reply r) : name(std::move(n)), reply(std::move(r)) {}
        ~State() {
            // The exchange lets only the first of an answer or this destructor reach reply; any
            // later answer is dropped.
            if (!answered.exchange(true)) reply(make_error(name + " was not answered"));
        }
        void answer(Answer a) {
            if (!answered.exchange(true)) reply(std::move(a));
        }
        std::string name;
        Reply reply;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

// Null or non-object arguments become an empty object, so a call without arguments still gets the
// missing required key refusal from Call::arg.
const nlohmann::json& object_or_empty(const nlohmann::json& args) {
    static const nlohmann::json empty = nlohmann::json::object();
    return args.is_object() ? args : empty;
}

Answer run_guarded(const std::string& name, const Handler& handler, const nlohmann::json& args) {
    try {
        return handler(Call(name, object_or_empty(args)));
    } catch (const std::exception& e) {
        return make_error(name + " failed: " + e.what());
    }
}

}  // namespace

std::string envelope_text(const Answer& answer) {
    nlohmann::ordered_json envelope;
    if (answer.ok()) {
        envelope["ok"] = answer.value();
    } else {
        envelope["err"] = answer.error();
    }
    // The replace handler writes invalid UTF-8 in a string as U+FFFD instead of throwing during
    // dump.
    return envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CommandBridge::CommandBridge()
    : worker_(std::make_unique<TaskQueue>()), file_worker_(std::make_unique<TaskQueue>()) {}

void CommandBridge::add(std::string name, Handler handler, RunOn where) {
    // try_emplace keeps the first entry; a second registration is only recorded for check_table.
    if (!table_.try_emplace(name, Entry{where, std::move(handler), nullptr}).second) {
        registered_twice_.push_back(std::move(name));
    }
}

void CommandBridge::add_deferred(std::string name, DeferredHandler handler) {
    if (!table_.try_emplace(name, Entry{RunOn::WindowThread, nullptr, std::move(handler)}).second) {
        registered_twice_.push_back(std::move(name));
    }
}

void CommandBridge::refuse(std::string name) {
    if (!refused_.insert(name).second) registered_twice_.push_back(std::move(name));
}

void CommandBridge::refuse_prefix(std::string prefix) {
    refused_prefixes_.insert(std::move(prefix));
}

bool CommandBridge::is_refused(std::string_view name) const {
    if (refused_.count(name) > 0) return true;
    for (const auto& prefix : refused_prefixes_) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

bool CommandBridge::has(std::string_view name) const {
    return table_.find(name) != table_.end();
}

Result<void> CommandBridge::check_table() const {
    std::vector<std::string> faults;
    for (const auto& name : registered_twice_) faults.push_back(name + " is registered twice");
    for (const auto& entry : table_) {
        if (is_refused(entry.first)) faults.push_back(entry.first + " is both served and refused");
    }
    if (faults.empty()) return {};
    std::string text = "command table: " + faults.front();
    // Faults for commands a and b give: command table: a is registered twice; b is both served and
    // refused.
    for (std::size_t i = 1; i < faults.size(); ++i) text += "; " + faults[i];
    return make_error(text);
}

void CommandBridge::dispatch(std::string_view name, const nlohmann::json& args, Reply reply) {
    OnceReply once(std::string(name), std::move(reply));
    auto it = table_.find(name);
    if (it == table_.end()) {
        // The refused set is consulted only for names not served.
        if (is_refused(name)) {
            once(make_error(std::string(name) + " not allowed"));
        } else {
            once(make_error("command " + std::string(name) + " not found"));
        }
        return;
    }
    const Entry& entry = it->second;
    if (entry.deferred) {
        try {
            entry.deferred(Call(it->first, object_or_empty(args)), once);
        } catch (const std::exception& e) {
            once(make_error(std::string(name) + " failed: " + e.what()));
        }
        return;
    }
    if (entry.where == RunOn::WindowThread) {
        once(run_guarded(it->first, entry.handler, args));
        return;
    }
    TaskQueue& queue = entry.where == RunOn::FileWorker ? *file_worker_ : *worker_;
    // The task holds its own copies of the arguments, handler and name, independent of the
    // caller's objects; the second function answers with a closing refusal, and once makes
    // whichever runs first the only answer.
    queue.push(TaskQueue::Task{
        [once, handler = entry.handler, args, n = std::string(name)] { once(run_guarded(n, handler, args)); },
        [once, n = std::string(name)] { once(make_error(n + " cancelled: the program is closing")); }});
}

}  // namespace tavuro::main
