// Figures for the built-in web server under a room of phones, each against
// a baseline of the same run: the answer times (p50/p99) of one reader
// asking for "/j" from a device of its own, alone, then beside each load:
// 64 idle connections of one device, 300 readers connecting at once each
// second, 200 readers polling at the reader page's interval, and readers
// resetting their connections right after the request; with the log lines
// the server wrote meanwhile. Then the rooms of readers, each with the same
// figures for every poll (polls, failures, answers slower than 1 s, p50,
// p99, max and the longest run of failed polls of one phone): 300 phones
// behind one address and from 300 addresses, each asking every 750 ms with
// its request sent 10-60 ms after its connection is made; a reader beside
// 200 connections from 16 addresses that send their heads a byte at a time;
// a reader beside a burst of 10,000 connections from 16 addresses. Every
// device has an address of its own in 127.0.0.0/8.
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.hpp"
#include "bench_support.hpp"
#include "mylog/log_manager.hpp"
#include "net/http_server.hpp"
#include "net/ipv4_address.hpp"

namespace {

using tavuro::UniqueFd;
using tavuro::bench::free_port;
using tavuro::bench::loopback;
using tavuro::net::make_sockaddr;
using Clock = std::chrono::steady_clock;

constexpr auto kReaderTime = std::chrono::seconds(6);
constexpr auto kReaderPause = std::chrono::milliseconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(750);  // the reader page's
const std::string kGet = "GET /j HTTP/1.1\r\nHost: bench\r\nAccept: */*\r\n\r\n";

constexpr std::uint32_t kReaderAddress = loopback(2);
constexpr std::uint32_t kIdleAddress = loopback(3);
constexpr std::uint32_t kResetAddress = loopback(4);
constexpr std::uint32_t kWaveAddresses = loopback(1 << 16);    // 127.1.x.y
constexpr std::uint32_t kPollerAddresses = loopback(2 << 16);  // 127.2.x.y
constexpr std::uint32_t kOneAddress = loopback(3 << 16 | 1);   // 127.3.0.1
constexpr std::uint32_t kPhoneAddresses = loopback(4 << 16);   // 127.4.x.y
constexpr std::uint32_t kSlowAddresses = loopback(5 << 16);    // 127.5.0.x
constexpr std::uint32_t kBurstAddresses = loopback(6 << 16);   // 127.6.0.x
// What the reader page gives a request before it counts it lost.
constexpr auto kRequestBound = std::chrono::seconds(6);

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100 * static_cast<double>(v.size())))];
}

// A socket of `from` connecting to the server; the port is chosen with the
// whole address pair known, so that thousands of connections of one address
// never run out of ports.
UniqueFd connect_from(std::uint32_t from, std::uint16_t port, bool nonblocking = false) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | (nonblocking ? SOCK_NONBLOCK : 0), 0));
    int one = 1;
    setsockopt(fd.get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in local = make_sockaddr(from, 0);
    sockaddr_in to = make_sockaddr(INADDR_LOOPBACK, port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return UniqueFd();
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
        return UniqueFd();
    return fd;
}

// One "/j" as a browser's fetch asks for it, its request sent `delay` after
// its connection is made: the time to the whole answer, or none when it
// failed, was not a 200 or took longer than the reader page waits.
std::optional<double> timed_get(std::uint32_t from, std::uint16_t port,
                                std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    auto start = Clock::now();
    auto deadline = start + kRequestBound;
    UniqueFd fd = connect_from(from, port);
    if (!fd.valid()) return std::nullopt;
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    if (::send(fd.get(), kGet.data(), kGet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kGet.size()))
        return std::nullopt;
    std::string answer;
    char buf[8192];
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd.get(), POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n == 0) break;
        if (n < 0) return std::nullopt;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    if (!answer.starts_with("HTTP/1.1 200 OK")) return std::nullopt;
    return ms_since(start);
}

struct Times {
    std::mutex mutex;
    std::vector<double> ms;
    std::uint64_t failed = 0;
    std::string summary() {
        std::lock_guard lock(mutex);
        char text[160];
        std::snprintf(text, sizeof text, "their answers p50 %.1f ms, p99 %.1f ms, %zu answered, %llu failed",
                      percentile(ms, 50), percentile(ms, 99), ms.size(),
                      static_cast<unsigned long long>(failed));
        return text;
    }
    void add(std::optional<double> t) {
        std::lock_guard lock(mutex);
        if (t) {
            ms.push_back(*t);
        } else {
            ++failed;
        }
    }
};

// What a load did beside the reader, for its row.
using LoadRun = std::function<std::string(const std::atomic<bool>& stop, std::uint16_t port)>;

// A phone that opens 64 connections and sends nothing, opening each again
// as soon as the server has closed it.
std::string idle_connections(const std::atomic<bool>& stop, std::uint16_t port) {
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 64; ++i) idle.push_back(connect_from(kIdleAddress, port));
    std::uint64_t reopened = 0;
    while (!stop.load()) {
        std::vector<pollfd> fds;
        for (auto& fd : idle) fds.push_back({fd.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (std::size_t i = 0; i < idle.size(); ++i) {
            if (fds[i].revents == 0) continue;
            idle[i] = connect_from(kIdleAddress, port);
            ++reopened;
        }
    }
    return "closed by the server and opened again: " + std::to_string(reopened);
}

// A connection of a device that asks for "/j" once, as soon as it is made.
struct Asker {
    UniqueFd fd;
    bool asked = false;
    std::string answer;

    // One step when its socket is ready: the request, or more of the
    // answer. False once it is done (answered, closed or failed).
    bool goes_on() {
        if (!asked) return asked = ::send(fd.get(), kGet.data(), kGet.size(), MSG_NOSIGNAL) > 0;
        char buf[8192];
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) return false;
        answer.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    bool answered() const { return answer.starts_with("HTTP/1.1 200 OK"); }
};

// 300 phones that connect at the same moment, once a second, as a room does
// after a Wi-Fi drop.
std::string room_at_once(const std::atomic<bool>& stop, std::uint16_t port) {
    Times times;
    while (!stop.load()) {
        const auto wave = Clock::now();
        std::vector<Asker> room(300);
        for (std::size_t i = 0; i < room.size(); ++i)
            room[i].fd = connect_from(
                kWaveAddresses + static_cast<std::uint32_t>(i / 250 * 256 + i % 250 + 1), port, true);
        std::size_t open = room.size();
        while (open > 0 && Clock::now() - wave < std::chrono::seconds(10)) {
            std::vector<pollfd> fds;
            for (auto& p : room)
                fds.push_back({p.fd.get(), static_cast<short>(p.asked ? POLLIN : POLLOUT), 0});
            if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
            for (std::size_t i = 0; i < room.size(); ++i) {
                auto& p = room[i];
                if (fds[i].revents == 0 || !p.fd.valid() || p.goes_on()) continue;
                times.add(p.answered() ? std::optional(ms_since(wave)) : std::nullopt);
                p.fd.reset();
                --open;
            }
        }
        for (std::size_t i = 0; i < open; ++i) times.add(std::nullopt);
        while (!stop.load() && Clock::now() - wave < std::chrono::seconds(1))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return times.summary();
}

// 200 phones each asking for "/j" every 750 ms, spread over the interval.
std::string polling_readers(const std::atomic<bool>& stop, std::uint16_t port) {
    Times times;
    std::vector<std::thread> readers;
    for (int i = 0; i < 200; ++i) {
        readers.emplace_back([&, i] {
            auto next = Clock::now() + kPollInterval * i / 200;
            while (!stop.load()) {
                std::this_thread::sleep_until(next);
                next += kPollInterval;
                times.add(timed_get(kPollerAddresses + static_cast<std::uint32_t>(i + 1), port));
            }
        });
    }
    for (auto& t : readers) t.join();
    return times.summary();
}

// Connections reset right after their request, as fast as one client can.
std::string resets(const std::atomic<bool>& stop, std::uint16_t port) {
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    std::uint64_t made = 0;
    auto start = Clock::now();
    while (!stop.load()) {
        UniqueFd fd = connect_from(kResetAddress, port);
        if (!fd.valid()) continue;
        ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
        linger hard{1, 0};
        setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ++made;
    }
    return std::to_string(
               static_cast<long long>(made / std::chrono::duration<double>(Clock::now() - start).count())) +
           " connections a second";
}

bool reader_beside_loads(const std::string& json) {
    std::atomic<std::uint64_t> log_lines{0};
    tavuro::mylog::set_log_observer_for_test(
        [&](tavuro::mylog::Level, std::string_view, std::string_view) { log_lines.fetch_add(1); });
    // "/" is large, so that answers to readers who reset do fail.
    const std::string page(256 * 1024, 'p');
    const std::pair<const char*, LoadRun> loads[] = {
        {"none (baseline)", nullptr},
        {"64 idle connections of one address", idle_connections},
        {"300 connecting at once, each second", room_at_once},
        {"200 polling every 750 ms", polling_readers},
        {"resets right after the request", resets},
    };
    std::printf("HTTP reader: \"/j\" every %lld ms from an address of its own, %lld s beside each load\n",
                static_cast<long long>(kReaderPause.count()), static_cast<long long>(kReaderTime.count()));
    std::printf("  %-38s %7s %7s %7s %7s %6s %9s\n", "load", "answers", "p50 ms", "p99 ms", "max ms",
                "failed", "log/s");
    double baseline_p99 = 0;
    bool within = true;
    for (const auto& [name, load] : loads) {
        tavuro::net::SimpleHttpServer server;
        auto port = free_port(SOCK_STREAM);
        if (auto started = server.start(page, port, 1, json); !started) {
            std::printf("  cannot start: %s\n", started.error().c_str());
            return false;
        }
        std::atomic<bool> stop{false};
        std::string what_it_did;
        std::thread loader;
        if (load) loader = std::thread([&, run = load] { what_it_did = run(stop, port); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the load under way
        log_lines.store(0);
        const auto start = Clock::now();
        Times reader;
        while (Clock::now() - start < kReaderTime) {
            reader.add(timed_get(kReaderAddress, port));
            std::this_thread::sleep_for(kReaderPause);
        }
        // Summaries of the last second come a second late.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double lines = static_cast<double>(log_lines.load()) / seconds;
        stop.store(true);
        if (loader.joinable()) loader.join();
        (void)server.stop();

        const double p99 = percentile(reader.ms, 99);
        if (!load) baseline_p99 = p99;
        within = within && p99 <= baseline_p99 + 100;
        std::printf("  %-38s %7zu %7.1f %7.1f %7.1f %6llu %9.1f\n", name, reader.ms.size(),
                    percentile(reader.ms, 50), p99,
                    reader.ms.empty() ? 0 : *std::max_element(reader.ms.begin(), reader.ms.end()),
                    static_cast<unsigned long long>(reader.failed), lines);
        if (!what_it_did.empty()) std::printf("  %-38s %s\n", "", what_it_did.c_str());
    }
    tavuro::mylog::set_log_observer_for_test(nullptr);
    std::printf("  goal, p99 within 100 ms of the baseline with every load: %s\n",
                within ? "met" : "NOT MET");
    return true;
}

// What the polls of a room came to.
struct Polls {
    std::uint64_t polls = 0;
    std::uint64_t failed = 0;
    std::uint64_t run = 0;
    std::uint64_t longest_run = 0;  // of one poller
    std::uint64_t pollers_hit = 0;
    std::vector<double> ms;

    void add(std::optional<double> t) {
        ++polls;
        if (t) {
            ms.push_back(*t);
            run = 0;
        } else {
            ++failed;
            longest_run = std::max(longest_run, ++run);
        }
    }
    void merge(const Polls& other) {
        polls += other.polls;
        failed += other.failed;
        longest_run = std::max(longest_run, other.longest_run);
        pollers_hit += other.failed > 0;
        ms.insert(ms.end(), other.ms.begin(), other.ms.end());
    }
};

// `count` phones, phone i at address(i), each asking every 750 ms (one
// request at a time, as the reader page does) until `length` is over, its
// request sent 10-60 ms (`delays`) after its connection is made.
Polls phones(std::uint16_t port, int count, const std::function<std::uint32_t(int)>& address,
             std::chrono::seconds length, std::pair<int, int> delays) {
    const auto start = Clock::now();
    const auto end = start + length;
    std::vector<Polls> each(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            std::mt19937 random(static_cast<unsigned>(i));
            std::uniform_int_distribution<int> delay(delays.first, delays.second);
            auto next = start + kPollInterval * i / count;
            while (next < end) {
                std::this_thread::sleep_until(next);
                each[static_cast<std::size_t>(i)].add(
                    timed_get(address(i), port, std::chrono::milliseconds(delay(random))));
                next = std::max(next + kPollInterval, Clock::now());
            }
        });
    }
    for (auto& t : threads) t.join();
    Polls all;
    for (const auto& p : each) all.merge(p);
    return all;
}

// `count` connections from 16 addresses that send their heads a byte every
// 100 ms, each made again when the server has closed it.
std::string slow_heads(const std::atomic<bool>& stop, std::uint16_t port, int count) {
    struct Slow {
        UniqueFd fd;
        std::size_t sent = 0;
    };
    std::vector<Slow> slow(static_cast<std::size_t>(count));
    std::uint64_t made = 0, closed = 0, answered = 0;
    auto address = [](std::size_t i) { return kSlowAddresses + 1 + static_cast<std::uint32_t>(i % 16); };
    for (std::size_t i = 0; i < slow.size(); ++i) {
        slow[i].fd = connect_from(address(i), port);
        ++made;
    }
    while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (std::size_t i = 0; i < slow.size(); ++i) {
            auto& s = slow[i];
            char buf[4096];
            ssize_t n = s.fd.valid() ? ::recv(s.fd.get(), buf, sizeof buf, MSG_DONTWAIT) : 0;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (s.sent < kGet.size()) s.sent += ::send(s.fd.get(), &kGet[s.sent], 1, MSG_NOSIGNAL) == 1;
                continue;
            }
            (n > 0 ? answered : closed) += 1;
            s = Slow{connect_from(address(i), port), 0};
            ++made;
        }
    }
    return std::to_string(made) + " slow heads made, " + std::to_string(closed) + " closed by the server, " +
           std::to_string(answered) + " answered";
}

// `count` connections from 16 addresses at once, each asking for "/j" as
// soon as it is made: made a few hundred at a time, with the answers of
// those made so far taken in between, as so many devices would.
Polls burst(std::uint16_t port, int count, double& last_ms) {
    const auto start = Clock::now();
    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    std::vector<Asker> askers(static_cast<std::size_t>(count));
    std::size_t made = 0, open = 0;
    Polls polls;
    last_ms = 0;
    std::vector<epoll_event> events(1024);
    while ((made < askers.size() || open > 0) &&
           Clock::now() - start < kRequestBound + std::chrono::seconds(4)) {
        for (std::size_t end = std::min(made + 256, askers.size()); made < end; ++made) {
            auto& a = askers[made];
            a.fd = connect_from(kBurstAddresses + 1 + static_cast<std::uint32_t>(made % 16), port, true);
            epoll_event e{EPOLLOUT, {.u64 = made}};
            if (!a.fd.valid() || ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, a.fd.get(), &e) != 0) {
                polls.add(std::nullopt);
                a.fd.reset();
                continue;
            }
            ++open;
        }
        int n = ::epoll_wait(epoll.get(), events.data(), static_cast<int>(events.size()),
                             made < askers.size() ? 0 : 100);
        for (int k = 0; k < n; ++k) {
            const auto i = events[static_cast<std::size_t>(k)].data.u64;
            auto& a = askers[i];
            if (!a.fd.valid()) continue;
            const bool asked = a.asked;
            if (a.goes_on()) {
                if (!asked) {
                    epoll_event e{EPOLLIN, {.u64 = i}};
                    ::epoll_ctl(epoll.get(), EPOLL_CTL_MOD, a.fd.get(), &e);
                }
                continue;
            }
            polls.add(a.answered() ? std::optional(ms_since(start)) : std::nullopt);
            if (a.answered()) last_ms = ms_since(start);
            a.fd.reset();
            --open;
        }
    }
    for (std::size_t i = 0; i < open + (askers.size() - made); ++i) polls.add(std::nullopt);
    return polls;
}

void print_room(const char* room, const Polls& p, const std::string& note) {
    const auto slow = std::count_if(p.ms.begin(), p.ms.end(), [](double t) { return t > 1000; });
    std::printf("  %-40s %7llu %7llu %6lld %7.1f %7.1f %8.1f %6llu  %s\n", room,
                static_cast<unsigned long long>(p.polls), static_cast<unsigned long long>(p.failed),
                static_cast<long long>(slow), percentile(p.ms, 50), percentile(p.ms, 99),
                p.ms.empty() ? 0 : *std::max_element(p.ms.begin(), p.ms.end()),
                static_cast<unsigned long long>(p.longest_run), note.c_str());
}

bool rooms(const std::string& json) {
    constexpr auto kRoomTime = std::chrono::seconds(10);
    std::printf(
        "HTTP rooms: \"/j\" every %lld ms per phone, one request at a time, %lld s a room; a poll fails "
        "without its whole answer within %lld s\n",
        static_cast<long long>(kPollInterval.count()), static_cast<long long>(kRoomTime.count()),
        static_cast<long long>(kRequestBound.count()));
    std::printf("  %-40s %7s %7s %6s %7s %7s %8s %6s\n", "room", "polls", "failed", ">1 s", "p50 ms",
                "p99 ms", "max ms", "run");
    auto with_server = [&](const std::function<void(std::uint16_t)>& room) {
        tavuro::net::SimpleHttpServer server;
        auto port = free_port(SOCK_STREAM);
        if (auto started = server.start("<p>page</p>", port, 1, json); !started) {
            std::printf("  cannot start: %s\n", started.error().c_str());
            return false;
        }
        room(port);
        (void)server.stop();
        return true;
    };
    const auto lone_reader = [](int) { return kReaderAddress; };
    bool ok = with_server([&](std::uint16_t port) {
        print_room("the reader alone (baseline)", phones(port, 1, lone_reader, kRoomTime, {0, 0}), "");
    });
    ok = ok && with_server([&](std::uint16_t port) {
             auto p = phones(port, 300, [](int) { return kOneAddress; }, kRoomTime, {10, 60});
             print_room("300 phones behind one address", p, std::to_string(p.pollers_hit) + " phones hit");
         });
    ok = ok && with_server([&](std::uint16_t port) {
             auto p =
                 phones(port, 300,
                        [](int i) {
                            return kPhoneAddresses + static_cast<std::uint32_t>(i / 250 * 256 + i % 250 + 1);
                        },
                        kRoomTime, {10, 60});
             print_room("300 phones from distinct addresses", p,
                        std::to_string(p.pollers_hit) + " phones hit");
         });
    ok = ok && with_server([&](std::uint16_t port) {
             std::atomic<bool> stop{false};
             std::string did;
             std::thread load([&] { did = slow_heads(stop, port, 200); });
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             auto p = phones(port, 1, lone_reader, kRoomTime, {0, 0});
             stop.store(true);
             load.join();
             print_room("a reader beside 200 slow heads", p, did);
         });
    ok = ok && with_server([&](std::uint16_t port) {
             double last_ms = 0;
             Polls of_burst;
             Polls p;
             std::thread reader([&] { p = phones(port, 1, lone_reader, kRoomTime, {0, 0}); });
             std::this_thread::sleep_for(std::chrono::seconds(1));
             of_burst = burst(port, 10000, last_ms);
             reader.join();
             print_room("a reader beside a burst of 10,000", p, "");
             char note[80];
             std::snprintf(note, sizeof note, "the last answered after %.0f ms", last_ms);
             print_room("  the burst's own connections", of_burst, note);
         });
    return ok;
}

}  // namespace

int main() {
    const std::string json = "{\"c\":1,\"j\":[\"" + std::string(2000, 'x') + "\"]}";
    return reader_beside_loads(json) && rooms(json) ? 0 : 1;
}
