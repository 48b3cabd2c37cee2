#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavuro::test {

// Network namespaces that a test makes for itself (removed when dropped),
// each a host of its own, linked by veth pairs with addresses of the test's
// own (10.213.x.y). Needs root: without it the tests that use them are
// skipped with NEEDS_ROOT; as root, namespaces that cannot be made fail them.
class NetNamespaces {
public:
    static constexpr const char* NEEDS_ROOT = "Skipped: network namespaces need root";
    static bool running_as_root();

    // Makes one namespace per name (loopback up); the real names carry the process id.
    static std::unique_ptr<NetNamespaces> create(const std::vector<std::string>& hosts, std::string& why_not);
    ~NetNamespaces();
    NetNamespaces(const NetNamespaces&) = delete;
    NetNamespaces& operator=(const NetNamespaces&) = delete;

    // Links two hosts with a veth pair: interface `if_a` in host a, `if_b` in
    // host b, both up, and waits (bounded) until both have their carrier.
    bool link(const std::string& a, const std::string& if_a, const std::string& b, const std::string& if_b);
    // Adds an address with its prefix ("10.213.1.1/24") to an interface.
    bool add_address(const std::string& host, const std::string& interface, const std::string& cidr);
    // Runs an `ip` command inside the host ("link set ab0 down").
    bool ip(const std::string& host, const std::string& args);

    // Runs fn on a thread that has entered the host's namespace; sockets made
    // there belong to it and stay usable from any thread.
    void in(const std::string& host, const std::function<void()>& fn) const;

private:
    explicit NetNamespaces(std::vector<std::string> hosts);
    std::string real_name(const std::string& host) const;
    bool wait_running(const std::string& host, const std::string& interface) const;
    std::vector<std::string> hosts_;
};

}  // namespace tavuro::test
