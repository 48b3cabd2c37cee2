/*
 * Builds Linux network namespaces for a test by running the `ip` tool, and deletes them in the
 * destructor. create adds each namespace and brings up its loopback. link joins two namespaces
 * with a veth pair and waits for both ends to come up. in() runs code on a worker thread that has
 * switched into a namespace with setns, and wait_running uses it to poll the interface list from
 * inside. Real names carry the process id, so test processes running side by side get distinct
 * namespaces.
 */
#include "support/net_namespaces.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "base/unique_fd.hpp"
#include "net/nic_manager.hpp"

namespace tavuro::test {
namespace {

// Output is discarded; success means the shell command exited with status 0.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

NetNamespaces::NetNamespaces(std::vector<std::string> hosts) : hosts_(std::move(hosts)) {}

std::string NetNamespaces::real_name(const std::string& host) const {
    return "tavuro-" + std::to_string(::getpid()) + "-" + host;
}

bool NetNamespaces::running_as_root() {
    return ::geteuid() == 0;
}

std::unique_ptr<NetNamespaces> NetNamespaces::create(const std::vector<std::string>& hosts,
                                                     std::string& why_not) {
    // Starts with no hosts and records each host only after its namespace exists. An early return
    // then lets the destructor delete exactly the namespaces made so far.
    std::unique_ptr<NetNamespaces> made(new NetNamespaces({}));
    for (const auto& host : hosts) {
        if (!run("ip netns add " + made->real_name(host))) {
            why_not = "cannot make network namespaces (`ip netns add " + made->real_name(host) + "` failed)";
            return nullptr;
        }
        made->hosts_.push_back(host);
        if (!made->ip(host, "link set lo up")) {
            why_not = "cannot bring up loopback in a new network namespace";
            return nullptr;
        }
    }
    return made;
}

NetNamespaces::~NetNamespaces() {
    for (const auto& host : hosts_) run("ip netns del " + real_name(host));
}

bool NetNamespaces::link(const std::string& a, const std::string& if_a, const std::string& b,
                         const std::string& if_b) {
    // The && chain stops at the first failing step. Carrier waits happen only after both
    // interfaces were set up.
    return run("ip link add " + if_a + " netns " + real_name(a) + " type veth peer name " + if_b + " netns " +
               real_name(b)) &&
           ip(a, "link set " + if_a + " up") && ip(b, "link set " + if_b + " up") && wait_running(a, if_a) &&
           wait_running(b, if_b);
}

bool NetNamespaces::wait_running(const std::string& host, const std::string& interface) const {
    bool running = false;
    in(host, [&] {
        // Up to 500 checks 10 ms apart, about five seconds in all. Once the interface is seen up,
        // running stays true.
        for (int i = 0; i < 500 && !running; ++i) {
            if (auto listing = net::list_interfaces()) {
                for (const auto& entry : listing.value())
                    running = running || (entry.name == interface && entry.up);
            }
            if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    return running;
}

bool NetNamespaces::add_address(const std::string& host, const std::string& interface,
                                const std::string& cidr) {
    return ip(host, "addr add " + cidr + " dev " + interface);
}

bool NetNamespaces::ip(const std::string& host, const std::string& args) {
    return run("ip -n " + real_name(host) + " " + args);
}

void NetNamespaces::in(const std::string& host, const std::function<void()>& fn) const {
    std::string failure;
    // setns switches only the calling thread. A fresh thread keeps the test thread in its own
    // namespace, and the failure text is carried out by string because the worker cannot throw
    // across the join.
    std::thread worker([&] {
        UniqueFd ns(::open(("/var/run/netns/" + real_name(host)).c_str(), O_RDONLY | O_CLOEXEC));
        if (!ns.valid() || ::setns(ns.get(), CLONE_NEWNET) != 0) {
            failure = "cannot enter network namespace " + real_name(host);
            return;
        }
        fn();
    });
    worker.join();
    // Thrown on the caller's thread after the worker has ended. fn is never run when the namespace
    // could not be entered.
    if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace tavuro::test
