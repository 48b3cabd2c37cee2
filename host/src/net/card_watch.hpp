#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "base/unique_fd.hpp"

namespace tavuro::net {

// Tells when the system's network cards or their IPv4 addresses change:
// a thread of its own listens to the kernel's routing notices (rtnetlink,
// RTMGRP_LINK and RTMGRP_IPV4_IFADDR) and, after each burst of them, calls
// the handler, which looks at the cards again. Notices lost because the
// thread fell behind count as a change too.
//
// It watches the network namespace of the thread that starts it (a card
// belongs to one namespace, and so do the sockets tied to it).
class CardWatch {
public:
    CardWatch() = default;
    // Stops the thread and waits for it (a handler under way ends first).
    ~CardWatch();
    CardWatch(const CardWatch&) = delete;
    CardWatch& operator=(const CardWatch&) = delete;

    // Starts the thread with the handler on the first call; later calls
    // change nothing. False when the notices cannot be had (logged once
    // as an error, "card_watch|{kind}|{message}"): nothing is watched then.
    bool start(std::function<void()> on_change);

private:
    void run();

    std::mutex mutex_;
    bool started_ = false;
    std::function<void()> on_change_;
    UniqueFd notices_;
    UniqueFd wake_;  // an eventfd that tells the thread to stop
    std::thread thread_;
};

}  // namespace tavuro::net
