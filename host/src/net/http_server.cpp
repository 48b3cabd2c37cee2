#include "net/http_server.hpp"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <list>
#include <mutex>
#include <optional>
#include <queue>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/error_kind.hpp"
#include "mylog/log_manager.hpp"
#include "mylog/repeat_limiter.hpp"
#include "net/http_request.hpp"
#include "net/ipv4_address.hpp"

namespace tavuro::net {
namespace {

// The newest document, kept as its whole answer: each connection holds the
// answer it is writing, and an update replaces it without a copy.
struct JsonStore {
    std::mutex mutex;
    std::shared_ptr<const std::string> answer;
    std::int64_t count = -1;
};

}  // namespace

struct SimpleHttpServer::Shared {
    std::atomic<bool> stop{false};
    // An eventfd, written by a stop so that the listener ends at once, also
    // while every place is taken and the wake-up connection waits unaccepted.
    UniqueFd wake;
    JsonStore store;
};

namespace {

using mylog::TARGET_HTTP_SERVER;
using Clock = std::chrono::steady_clock;

// Pause after a failed accept or wait, so that a lasting failure (no
// descriptors or memory left) cannot turn the listener into a busy loop.
constexpr auto kAcceptErrorPause = std::chrono::milliseconds(50);
// Connections accepted in one pass, so that a crowd arriving at once does
// not keep the listener from the connections it holds.
constexpr int kAcceptsPerPass = 256;
// Events taken from epoll at once.
constexpr int kEventsPerWait = 256;
// Descriptors kept for the rest of the program (its sockets, files and
// pipes) when the places are counted.
constexpr std::size_t kDescriptorReserve = 256;

constexpr std::string_view kNotFoundAnswer = "HTTP/1.1 404 Not Found\r\n\r\nNot found";
constexpr std::string_view kTooLargeAnswer =
    "HTTP/1.1 431 Request Header Fields Too Large\r\n\r\nRequest header fields too large";
constexpr std::string_view kPageHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
constexpr std::string_view kJsonHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

using Answer = std::shared_ptr<const std::string>;

// The answer to a request head, or null for none.
Answer answer_for(std::string_view head, const Answer& page, const Answer& not_found, JsonStore& store) {
    switch (target_of(head)) {
        case Target::None:
            return nullptr;
        case Target::Page:
            return page;
        case Target::Document: {
            std::lock_guard lock(store.mutex);
            return store.answer;
        }
        case Target::NotFound:
            return not_found;
    }
    return nullptr;
}

// What a connection is doing, which also says what closing it for a
// newcomer costs.
enum class Stage : std::uint8_t {
    Drain,    // its whole answer is with the system: read until the client closes its side
    Partial,  // it has sent part of its head
    Silent,   // it has sent nothing yet
    Answer,   // its answer is under way
};
constexpr std::size_t kStages = 4;

constexpr std::size_t index_of(Stage stage) {
    return static_cast<std::size_t>(stage);
}

struct Connection;
using Queue = std::list<Connection*>;

// The connections of one address, by stage, each queue oldest first.
struct Peer {
    std::size_t count = 0;
    std::array<Queue, kStages> stages;
};

// One accepted connection: it sends its request head, takes its answer,
// then is read until it closes its side, so that the close never meets
// unread bytes, which would reset the connection and could cut the answer
// short on its way.
struct Connection {
    UniqueFd fd;
    std::uint32_t address = 0;
    Peer* peer = nullptr;
    std::uint64_t key = 0;  // what epoll hands back for it: its slot and the slot's generation
    Stage stage = Stage::Silent;
    bool writing = false;  // waits for room to write instead of bytes to read
    Clock::time_point accepted;
    // Partial: its first byte; Answer: the last bytes the client took; Drain: its start.
    Clock::time_point since;
    Clock::time_point deadline;
    std::optional<Clock::time_point> scheduled;  // the earliest timer under way for it
    RequestHead head;
    Answer answer;
    std::size_t sent = 0;
    Queue::iterator in_stage;
    Queue::iterator of_peer;
};

// Says in the log when every place is taken and connections make room for
// newcomers or newcomers are refused: the first of a storm at once, then
// one summary a period while it lasts, with the counts and the addresses
// that were closed the most.
class FullLog {
public:
    FullLog(std::size_t places, Clock::duration period) : places_(places), period_(period) {}

    void made_room(const Connection& closed, std::uint32_t newcomer, Clock::time_point now) {
        if (begin(now)) {
            mylog::info(TARGET_HTTP_SERVER, head() + ": a connection of " + ipv4_text(closed.address) +
                                                " that " + std::string(kWhat[index_of(closed.stage)]) +
                                                " closed to make room for one of " + ipv4_text(newcomer));
            return;
        }
        ++made_room_[index_of(closed.stage)];
        count(closed.address);
    }

    void refused(std::uint32_t address, Clock::time_point now) {
        if (begin(now)) {
            mylog::info(TARGET_HTTP_SERVER, head() + ": a new connection of " + ipv4_text(address) +
                                                " closed unanswered, its address holding the most of them");
            return;
        }
        ++refused_;
        count(address);
    }

    std::optional<Clock::time_point> due() const {
        return since_ ? std::optional(*since_ + period_) : std::nullopt;
    }

    void flush(Clock::time_point now) {
        if (!since_ || now < *since_ + period_) return;
        std::uint64_t made_room = 0;
        for (auto n : made_room_) made_room += n;
        if (made_room == 0 && refused_ == 0) {
            since_.reset();  // quiet again: the next storm is told at once
            return;
        }
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *since_).count();
        std::string text = head() +
                           (seconds < 2 ? " in the last second: "
                                        : " in the last " + std::to_string(seconds) + " seconds: ") +
                           mylog::with_thousands(made_room) + " more connections closed to make room (";
        for (std::size_t i = 0; i < kStages; ++i) {
            if (i > 0) text += ", ";
            text += mylog::with_thousands(made_room_[i]) + " " + std::string(kKind[i]);
        }
        text += ") and " + mylog::with_thousands(refused_) + " new ones closed unanswered; the most of ";
        std::vector<std::pair<std::uint32_t, std::uint64_t>> most(by_address_.begin(), by_address_.end());
        const auto shown = std::min<std::size_t>(most.size(), 3);
        std::partial_sort(most.begin(), most.begin() + static_cast<std::ptrdiff_t>(shown), most.end(),
                          [](const auto& a, const auto& b) { return a.second > b.second; });
        for (std::size_t i = 0; i < shown; ++i) {
            if (i > 0) text += ", ";
            text += ipv4_text(most[i].first) + " (" + mylog::with_thousands(most[i].second) + ")";
        }
        if (others_ > 0) text += ", other addresses (" + mylog::with_thousands(others_) + ")";
        mylog::info(TARGET_HTTP_SERVER, text);
        made_room_ = {};
        refused_ = 0;
        by_address_.clear();
        others_ = 0;
        since_ = now;
    }

private:
    static constexpr std::array<std::string_view, kStages> kWhat = {
        "had had its answer", "had sent part of its head", "had sent nothing",
        "had taken nothing of its answer for a while"};
    static constexpr std::array<std::string_view, kStages> kKind = {"answered", "with part of a head",
                                                                    "silent", "not taking their answers"};
    // Addresses counted one by one; beyond them, together.
    static constexpr std::size_t kAddressesCounted = 64;

    std::string head() const { return "http-server : all " + std::to_string(places_) + " places taken"; }

    bool begin(Clock::time_point now) {
        if (since_) return false;
        since_ = now;
        return true;
    }

    void count(std::uint32_t address) {
        if (by_address_.size() < kAddressesCounted || by_address_.contains(address)) {
            ++by_address_[address];
        } else {
            ++others_;
        }
    }

    const std::size_t places_;
    const Clock::duration period_;
    std::optional<Clock::time_point> since_;
    std::array<std::uint64_t, kStages> made_room_{};
    std::uint64_t refused_ = 0;
    std::unordered_map<std::uint32_t, std::uint64_t> by_address_;
    std::uint64_t others_ = 0;
};

// Serves every connection from one thread: it waits in epoll for the
// listening socket, the wake-up and each connection, so that no connection
// can hold up another, and it never blocks on a client.
class Listener {
public:
    Listener(int listen_fd, UniqueFd epoll, const std::string& html,
             std::shared_ptr<SimpleHttpServer::Shared> shared, SimpleHttpServer::Options options,
             std::size_t places)
        : listen_fd_(listen_fd),
          epoll_(std::move(epoll)),
          page_(std::make_shared<const std::string>(std::string(kPageHead) + html)),
          not_found_(std::make_shared<const std::string>(kNotFoundAnswer)),
          too_large_(std::make_shared<const std::string>(kTooLargeAnswer)),
          shared_(std::move(shared)),
          options_(options),
          places_(places),
          full_log_(places, options.full_log_period) {}

    void run() {
        epoll_event wake{EPOLLIN, {.u64 = kWakeKey}};
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, shared_->wake.get(), &wake) == 0) {
            while (pass()) {
            }
        }
        mylog::info(TARGET_HTTP_SERVER, "TcpListener receiving thread finished.");
    }

private:
    static constexpr std::uint64_t kWakeKey = ~std::uint64_t{0};
    static constexpr std::uint64_t kListenKey = kWakeKey - 1;

    // One wait and what it found; false once the stop order has come.
    bool pass() {
        auto now = Clock::now();
        set_accepting(now >= accept_paused_until_ && has_place(now));
        std::array<epoll_event, kEventsPerWait> events;
        int n = ::epoll_wait(epoll_.get(), events.data(), kEventsPerWait, timeout_ms(now));
        if (n < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(kAcceptErrorPause);  // no loop at full speed
            return true;
        }
        now = Clock::now();
        bool accept_now = false;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t key = events[static_cast<std::size_t>(i)].data.u64;
            if (key == kWakeKey) return stop_order();
            if (key == kListenKey) {
                accept_now = true;
            } else if (Connection* c = find(key); c && !serve(*c, now)) {
                close(*c);
            }
        }
        if (accept_now && !accept_waiting()) return false;
        expire(Clock::now());
        cut_slow_heads(Clock::now());
        full_log_.flush(now);
        return true;
    }

    void set_accepting(bool on) {
        if (on == accepting_) return;
        epoll_event e{EPOLLIN, {.u64 = kListenKey}};
        if (::epoll_ctl(epoll_.get(), on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listen_fd_, &e) == 0)
            accepting_ = on;
    }

    int timeout_ms(Clock::time_point now) const {
        auto next = Clock::time_point::max();
        if (!timers_.empty()) next = timers_.top().at;
        if (accept_paused_until_ > now) next = std::min(next, accept_paused_until_);
        // Every place taken: when the first may make room.
        if (!accepting_) {
            if (const auto& silent = stages_[index_of(Stage::Silent)]; !silent.empty())
                next = std::min(next, silent.front()->accepted + options_.idle_grace);
            if (const auto& answer = stages_[index_of(Stage::Answer)]; !answer.empty())
                next = std::min(next, answer.front()->since + options_.idle_grace);
        }
        if (open_ >= places_) {
            for (Stage stage : {Stage::Silent, Stage::Partial}) {
                if (const auto& q = stages_[index_of(stage)]; !q.empty())
                    next = std::min(next, q.front()->since + options_.full_head_timeout);
            }
        }
        if (auto due = full_log_.due()) next = std::min(next, *due);
        if (next == Clock::time_point::max()) return -1;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
    }

    bool stop_order() {
        mylog::info(TARGET_HTTP_SERVER, "http-server : received stop-order");
        return false;
    }

    // Accepts the connections that wait, as far as there are places; false
    // when one is the stop order's.
    bool accept_waiting() {
        for (int i = 0; i < kAcceptsPerPass; ++i) {
            const auto now = Clock::now();
            if (!has_place(now)) return true;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            UniqueFd fd(::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&from), &length,
                                  SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd.valid()) {
                int err = errno;
                if (shared_->stop.load()) return stop_order();
                if (err == EAGAIN || err == EINTR || err == ECONNABORTED) return true;
                mylog::log_repeating(mylog::Level::Info, TARGET_HTTP_SERVER, accept_error_text(err), "",
                                     [&] { return accept_error_text(err); });
                accept_paused_until_ = now + kAcceptErrorPause;
                return true;
            }
            if (shared_->stop.load()) return stop_order();

            const std::uint32_t address = address_of(from);
            if (open_ >= places_ && !make_room(address, now)) {
                full_log_.refused(address, now);
                continue;  // closed unanswered
            }
            Connection& c = add(std::move(fd), address, now);
            // Its request has mostly come with it: read at once.
            if (!serve(c, now)) close(c);
        }
        return true;
    }

    static std::string accept_error_text(int errnum) {
        return "TcpListener receive error (" + std::string(error_kind_name(errnum)) + ") [" +
               os_error_message(errnum) + "]";
    }

    // The connection of `peer` that may make room for a newcomer, the one
    // whose close costs least; none when all are under way.
    Connection* may_make_room(const std::array<Queue, kStages>& stages, Clock::time_point now) const {
        for (Stage stage : {Stage::Drain, Stage::Partial}) {
            if (const auto& q = stages[index_of(stage)]; !q.empty()) return q.front();
        }
        if (const auto& q = stages[index_of(Stage::Silent)];
            !q.empty() && q.front()->accepted + options_.idle_grace <= now)
            return q.front();
        if (const auto& q = stages[index_of(Stage::Answer)];
            !q.empty() && q.front()->since + options_.idle_grace <= now)
            return q.front();
        return nullptr;
    }

    bool has_place(Clock::time_point now) const {
        return open_ < places_ || may_make_room(stages_, now) != nullptr;
    }

    // Every place is taken: the address that holds the most places makes
    // room for a newcomer of `newcomer`, among equals the one whose
    // connection costs least to close. False when the newcomer's own
    // address holds as many as any and none of its own can make room.
    bool make_room(std::uint32_t newcomer, Clock::time_point now) {
        for (;;) {
            Connection* victim = room_maker(newcomer, now);
            if (!victim) return false;
            if (awaits_head(*victim)) {
                // Its head may have come since the last look: it is answered, not thrown away unread.
                if (!read_request(*victim, now)) {
                    close(*victim);  // done anyway
                    return true;
                }
                if (!awaits_head(*victim)) continue;
            }
            full_log_.made_room(*victim, newcomer, now);
            if (victim->stage == Stage::Drain) read_out(*victim);
            close(*victim);
            return true;
        }
    }

    Connection* room_maker(std::uint32_t newcomer, Clock::time_point now) const {
        Connection* victim = nullptr;
        std::size_t most = 0;
        for (const auto& [address, peer] : peers_) {
            Connection* c = may_make_room(peer.stages, now);
            if (!c || peer.count < most) continue;
            if (!victim || peer.count > most || costs_less(*c, *victim)) {
                victim = c;
                most = peer.count;
            }
        }
        if (!victim || victim->address == newcomer) return victim;
        auto own = peers_.find(newcomer);
        if (own != peers_.end() && own->second.count >= most) return may_make_room(own->second.stages, now);
        return victim;
    }

    static bool awaits_head(const Connection& c) {
        return c.stage == Stage::Silent || c.stage == Stage::Partial;
    }

    // Every place taken: the heads beyond the shorter bound give theirs up,
    // the oldest first, until a place is free.
    void cut_slow_heads(Clock::time_point now) {
        for (Stage stage : {Stage::Silent, Stage::Partial}) {
            auto& q = stages_[index_of(stage)];
            while (open_ >= places_ && !q.empty() && q.front()->since + options_.full_head_timeout <= now) {
                Connection& c = *q.front();
                if (!time_out(c, now)) close(c);
            }
        }
    }

    static bool costs_less(const Connection& a, const Connection& b) {
        if (a.stage != b.stage) return index_of(a.stage) < index_of(b.stage);
        return a.since < b.since;
    }

    // What the client sent after its head, so that the close of an answered
    // connection goes out as an orderly one, not a reset that could cut the
    // answer short.
    static void read_out(Connection& c) {
        char buffer[16 * 1024];
        for (int i = 0; i < 4 && ::recv(c.fd.get(), buffer, sizeof buffer, 0) > 0; ++i) {
        }
    }

    Connection& add(UniqueFd fd, std::uint32_t address, Clock::time_point now) {
        std::uint32_t slot;
        if (free_slots_.empty()) {
            slot = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
            generations_.push_back(0);
        } else {
            slot = free_slots_.back();
            free_slots_.pop_back();
        }
        auto& c = *(slots_[slot] = std::make_unique<Connection>());
        c.fd = std::move(fd);
        c.address = address;
        c.peer = &peers_[address];
        ++c.peer->count;
        ++open_;
        c.key = static_cast<std::uint64_t>(generations_[slot]) << 32 | slot;
        c.accepted = now;
        c.since = now;
        enqueue(c, Stage::Silent);
        set_deadline(c, now + options_.head_timeout);
        epoll_event e{EPOLLIN, {.u64 = c.key}};
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c.fd.get(), &e);
        return c;
    }

    Connection* find(std::uint64_t key) const {
        const auto slot = static_cast<std::uint32_t>(key);
        if (slot >= slots_.size() || !slots_[slot] || generations_[slot] != key >> 32) return nullptr;
        return slots_[slot].get();
    }

    // Closes the connection (the system takes it out of epoll) and frees its place.
    void close(Connection& c) {
        dequeue(c);
        if (--c.peer->count == 0) peers_.erase(c.address);
        --open_;
        const auto slot = static_cast<std::uint32_t>(c.key);
        ++generations_[slot];
        free_slots_.push_back(slot);
        slots_[slot].reset();
    }

    void enqueue(Connection& c, Stage stage) {
        c.stage = stage;
        auto& all = stages_[index_of(stage)];
        c.in_stage = all.insert(all.end(), &c);
        auto& own = c.peer->stages[index_of(stage)];
        c.of_peer = own.insert(own.end(), &c);
    }

    void dequeue(Connection& c) {
        stages_[index_of(c.stage)].erase(c.in_stage);
        c.peer->stages[index_of(c.stage)].erase(c.of_peer);
    }

    void move_to(Connection& c, Stage stage, Clock::time_point now) {
        dequeue(c);
        enqueue(c, stage);
        c.since = now;
    }

    // Its client has taken more of its answer: the last of its stage to make room.
    void took_more(Connection& c, Clock::time_point now) {
        auto& all = stages_[index_of(c.stage)];
        all.splice(all.end(), all, c.in_stage);
        auto& own = c.peer->stages[index_of(c.stage)];
        own.splice(own.end(), own, c.of_peer);
        c.since = now;
        set_deadline(c, now + options_.answer_timeout);
    }

    // A later deadline is found when the timer set for an earlier one comes.
    void set_deadline(Connection& c, Clock::time_point at) {
        c.deadline = at;
        if (c.scheduled && *c.scheduled <= at) return;
        c.scheduled = at;
        timers_.push({at, c.key});
    }

    void expire(Clock::time_point now) {
        while (!timers_.empty() && timers_.top().at <= now) {
            const Timer timer = timers_.top();
            timers_.pop();
            Connection* c = find(timer.key);
            if (!c || c->scheduled != timer.at) continue;  // closed, or a timer set again since
            c->scheduled.reset();
            if (c->deadline > now) {
                set_deadline(*c, c->deadline);
            } else if (!time_out(*c, now)) {
                close(*c);
            }
        }
    }

    // Its stage is out of time; false when it is done.
    bool time_out(Connection& c, Clock::time_point now) {
        switch (c.stage) {
            case Stage::Silent:
            case Stage::Partial:
                // What has arrived is read first: a head that came whole is answered as it is.
                if (!read_request(c, now)) return false;
                if (!awaits_head(c)) return true;
                // What came is the request, and nothing is none.
                return !c.head.empty() &&
                       answer(c, answer_for(c.head.text(), page_, not_found_, shared_->store), now);
            case Stage::Answer:
                return failed(c, ETIMEDOUT);
            case Stage::Drain:
                return false;
        }
        return false;
    }

    // Moves the connection on as far as it can; false when it is done.
    bool serve(Connection& c, Clock::time_point now) {
        if (c.writing) return write_answer(c, now);
        switch (c.stage) {
            case Stage::Silent:
            case Stage::Partial:
                return read_request(c, now);
            case Stage::Answer:
                return write_answer(c, now);
            case Stage::Drain:
                return drain(c);
        }
        return false;
    }

    bool read_request(Connection& c, Clock::time_point now) {
        char buffer[kHeadLimit + 1];
        ssize_t n = ::recv(c.fd.get(), buffer, c.head.room(), 0);
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        if (n > 0 && c.stage == Stage::Silent) move_to(c, Stage::Partial, now);
        const bool complete = c.head.add(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (c.head.too_large()) return asks_with_get(c.head.text()) && answer(c, too_large_, now);
        if (!complete && n > 0) return true;  // more to come, unless the client has closed its side
        if (c.head.empty()) return false;
        return answer(c, answer_for(c.head.text(), page_, not_found_, shared_->store), now);
    }

    // Starts writing the answer; false for none, which closes the connection unanswered.
    bool answer(Connection& c, Answer a, Clock::time_point now) {
        if (!a) return false;
        c.answer = std::move(a);
        c.head = RequestHead{};  // up to 8 KiB a place, no longer needed
        move_to(c, Stage::Answer, now);
        set_deadline(c, now + options_.answer_timeout);
        return write_answer(c, now);
    }

    bool write_answer(Connection& c, Clock::time_point now) {
        bool took = false;
        while (c.sent < c.answer->size()) {
            ssize_t n =
                ::send(c.fd.get(), c.answer->data() + c.sent, c.answer->size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
                took = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                if (took) took_more(c, now);
                return wait_for(c, true);  // the client takes it slowly: on when it has room
            }
            if (n == 0) {
                log_failure(c, "SimpleHttpServer.respond|WriteZero|failed to write whole buffer");
                return false;
            }
            return failed(c, errno);
        }
        // All written: the end of the answer, then whatever the client still sends until it closes.
        c.answer.reset();
        if (::shutdown(c.fd.get(), SHUT_WR) != 0) return false;
        move_to(c, Stage::Drain, now);
        set_deadline(c, now + options_.answer_timeout);
        return wait_for(c, false);
    }

    // Whether epoll is to tell when the connection can take more of its answer or when it has sent more.
    bool wait_for(Connection& c, bool room_to_write) {
        if (c.writing == room_to_write) return true;
        epoll_event e{room_to_write ? EPOLLOUT : EPOLLIN, {.u64 = c.key}};
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &e) != 0) return false;
        c.writing = room_to_write;
        return true;
    }

    static bool drain(Connection& c) {
        char buffer[16 * 1024];
        ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        return n > 0;
    }

    static bool failed(const Connection& c, int err) {
        log_failure(c, os_error_text("SimpleHttpServer.respond", err));
        return false;
    }

    // Readers that keep failing (a storm of resets) give one line a second each.
    static void log_failure(const Connection& c, const std::string& text) {
        std::string line = "SimpleHttpServer respond : " + text;
        mylog::log_repeating(mylog::Level::Info, TARGET_HTTP_SERVER, line, ipv4_text(c.address),
                             [&] { return line; });
    }

    struct Timer {
        Clock::time_point at;
        std::uint64_t key;
        bool operator>(const Timer& other) const { return at > other.at; }
    };

    const int listen_fd_;  // owned by the server
    const UniqueFd epoll_;
    const Answer page_;
    const Answer not_found_;
    const Answer too_large_;
    std::shared_ptr<SimpleHttpServer::Shared> shared_;
    const SimpleHttpServer::Options options_;
    const std::size_t places_;
    bool accepting_ = false;
    Clock::time_point accept_paused_until_{};

    // The connections by slot; a slot's generation tells its connections apart in epoll's events.
    std::vector<std::unique_ptr<Connection>> slots_;
    std::vector<std::uint32_t> generations_;
    std::vector<std::uint32_t> free_slots_;
    std::size_t open_ = 0;
    std::unordered_map<std::uint32_t, Peer> peers_;  // its values stay where they are while it grows
    std::array<Queue, kStages> stages_;              // all connections by stage, each queue oldest first
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    FullLog full_log_;
};

// The longest accept queue the system allows: a room of phones reconnecting
// at once after a Wi-Fi drop would overflow a short one, and each handshake
// dropped costs its phone a retry a second later.
int listen_backlog() {
    std::ifstream file("/proc/sys/net/core/somaxconn");
    int n = 0;
    if (file >> n && n > 0) return n;
    return SOMAXCONN;
}

// The soft limit of open descriptors, raised to the hard one: the places
// of the server need a descriptor each, and a desktop session's soft limit
// (often 1024) holds far fewer than a hall of readers. Nothing in the
// program uses select(), which descriptors beyond 1024 would break.
rlim_t descriptor_limit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    if (r.rlim_cur >= r.rlim_max) return r.rlim_cur;
    const rlim_t before = r.rlim_cur;
    r.rlim_cur = r.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0) return before;
    mylog::info(TARGET_HTTP_SERVER, "http-server : open descriptors allowed raised from " +
                                        std::to_string(before) + " to " + std::to_string(r.rlim_cur));
    return r.rlim_cur;
}

// The connections served at once: as many as asked for, as far as the
// process may open descriptors beside those of the rest of the program.
std::size_t places_for(std::size_t wanted) {
    const rlim_t limit = descriptor_limit();
    const std::size_t usable =
        limit == RLIM_INFINITY || limit > 4 * kDescriptorReserve
            ? static_cast<std::size_t>(std::min<rlim_t>(limit, 1u << 30)) - kDescriptorReserve
            : static_cast<std::size_t>(limit) * 3 / 4;
    return std::max<std::size_t>(1, std::min(wanted, usable));
}

}  // namespace

SimpleHttpServer::SimpleHttpServer() : SimpleHttpServer(Options{}) {}

SimpleHttpServer::SimpleHttpServer(Options options) : options_(options), shared_(std::make_shared<Shared>()) {
    shared_->store.answer = std::make_shared<const std::string>(kJsonHead);
}

SimpleHttpServer::~SimpleHttpServer() {
    if (!running()) return;
    // Whether or not a wake-up connection could be made: the set flag and
    // the wake-up end the listener within one pass.
    shared_->stop.store(true);
    std::uint64_t one = 1;
    (void)!::write(shared_->wake.get(), &one, sizeof one);
    listener_.join();
}

bool SimpleHttpServer::port_refused(std::uint16_t port) {
    return port == 0 || (port >= 6633 && port <= 6644) || (port >= 6711 && port <= 7910);
}

Result<void> SimpleHttpServer::start(const std::string& html, std::uint16_t port, std::int64_t count,
                                     const std::string& json) {
    if (running()) {
        std::string text = "SimpleHttpServer.start|ServerInUse|Server is already running";
        mylog::warn(TARGET_HTTP_SERVER, text);
        return make_error(text);
    }
    if (port_refused(port)) {
        std::string text = "SimpleHttpServer.start|IllegalArgument|port " + std::to_string(port) +
                           " cannot be assigned. (you cannot assign zero, 6633-6644 and 6711-7910)";
        mylog::warn(TARGET_HTTP_SERVER, text);
        return make_error(text);
    }
    if (auto updated = update(count, json); !updated) {
        mylog::warn(TARGET_HTTP_SERVER, updated.error());
        return updated;
    }

    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return make_error(os_error_text("SimpleHttpServer.start(bind)", errno));
    int one = 1;
    // Lets a restart bind the port while connections of the last run linger in TIME_WAIT.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = make_sockaddr(INADDR_ANY, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), listen_backlog()) != 0) {
        return make_error(os_error_text("SimpleHttpServer.start(bind)", errno));
    }
    if (!shared_->wake.valid()) {
        shared_->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!shared_->wake.valid()) return make_error(os_error_text("SimpleHttpServer.start(spawn)", errno));
    }

    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll.valid()) return make_error(os_error_text("SimpleHttpServer.start(spawn)", errno));
    const std::size_t places = places_for(options_.max_connections);

    try {
        auto listener =
            std::make_shared<Listener>(fd.get(), std::move(epoll), html, shared_, options_, places);
        listener_ = std::thread([listener] { listener->run(); });
    } catch (const std::system_error& e) {
        return make_error(os_error_text("SimpleHttpServer.start(spawn)", e.code().value()));
    }
    listen_fd_ = std::move(fd);
    port_ = port;
    places_ = places;
    mylog::info(TARGET_HTTP_SERVER, "TcpListener thread running");
    return success();
}

Result<void> SimpleHttpServer::update(std::int64_t count, const std::string& json) {
    JsonStore& store = shared_->store;
    {
        std::lock_guard lock(store.mutex);
        if (store.count >= count) return success();
    }
    // Composed outside the lock, which a "/j" answer may be waiting for.
    auto answer = std::make_shared<const std::string>(std::string(kJsonHead) + json);
    std::lock_guard lock(store.mutex);
    if (store.count < count) {
        store.answer = std::move(answer);
        store.count = count;
    }
    return success();
}

Result<void> SimpleHttpServer::stop() {
    if (!running()) return success();
    shared_->stop.store(true);
    {
        UniqueFd wake(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!wake.valid()) return make_error(os_error_text("SimpleHttpServer,stop", errno));
        sockaddr_in addr = make_sockaddr(INADDR_LOOPBACK, port_);
        if (::connect(wake.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            return make_error(os_error_text("SimpleHttpServer,stop", errno));
        }
    }
    // The wake-up connection may wait unaccepted while every place is
    // taken; the eventfd reaches the listener in any case.
    std::uint64_t one = 1;
    (void)!::write(shared_->wake.get(), &one, sizeof one);
    listener_.join();
    listen_fd_.reset();
    std::uint64_t drained = 0;
    (void)!::read(shared_->wake.get(), &drained, sizeof drained);
    shared_->stop.store(false);
    return success();
}

}  // namespace tavuro::net
