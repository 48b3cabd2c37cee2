/*
 * Watches the kernel's routing notices about links and IPv4 addresses on a thread of its own and
 * calls a handler after each burst. start opens a nonblocking netlink socket and an eventfd, then
 * runs run on a new thread. run polls both, reads the socket until it would block, and calls the
 * handler once if anything came or notices were lost. The destructor signals the eventfd so run
 * returns, then joins; mutex_ keeps start and the destructor apart.
 */
#include "net/card_watch.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "base/error_kind.hpp"
#include "mylog/log_manager.hpp"

namespace tavuro::net {
namespace {

using mylog::TARGET_COMM;

Result<UniqueFd> open_notices() {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd.valid()) return make_error(os_error_text("card_watch", errno));
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Both groups share one socket; nl_pid stays 0, so the kernel picks the port id.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return make_error(os_error_text("card_watch", errno));
    }
    return fd;
}

}  // namespace

CardWatch::~CardWatch() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    std::uint64_t one = 1;
    // Any nonzero count makes the eventfd readable and wakes run's poll; the count written is not
    // checked because the join follows either way.
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

bool CardWatch::start(std::function<void()> on_change) {
    std::lock_guard lock(mutex_);
    // A later call reports whether the first one got the thread running; a failed start is never
    // tried again.
    if (started_) return thread_.joinable();
    started_ = true;
    auto notices = open_notices();
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!notices || !wake.valid()) {
        mylog::error(TARGET_COMM, notices ? os_error_text("card_watch", errno) : notices.error());
        return false;
    }
    notices_ = std::move(notices.value());
    wake_ = std::move(wake);
    on_change_ = std::move(on_change);
    try {
        thread_ = std::thread(&CardWatch::run, this);
    } catch (const std::system_error& e) {
        mylog::error(TARGET_COMM, os_error_text("card_watch", e.code().value()));
        return false;
    }
    return true;
}

void CardWatch::run() {
    std::array<char, 16384> buffer;
    for (;;) {
        std::array<pollfd, 2> waits{pollfd{notices_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            mylog::error(TARGET_COMM, os_error_text("card_watch", errno));
            return;
        }
        // A stop request wins over notices that came with it.
        if (waits[1].revents != 0) return;
        // The whole burst first (a card put back brings its link, its
        // address and its carrier), then one look at the cards.
        bool changed = false;
        for (;;) {
            ssize_t n = ::recv(notices_.get(), buffer.data(), buffer.size(), 0);
            if (n > 0 || (n < 0 && errno == ENOBUFS)) {
                changed = true;  // ENOBUFS: notices were lost, any of them a change
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;  // EAGAIN: the burst is read
        }
        if (changed) on_change_();
    }
}

}  // namespace tavuro::net
