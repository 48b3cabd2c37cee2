#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.hpp"

namespace tavuro::test {

// An application handle that records every event raised through it.
class NetRecordingHandle : public AppHandle {
public:
    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };

    void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
    // Records "received" unless full (after set_room) or waits while held.
    bool offer_received(const ReceivedPacket& packet) override;
    std::vector<Event> events() const;

    // From now on the way to the page takes `n` more packets, then is full.
    void set_room(std::size_t n);
    // While held, offer_received waits: the receiving thread stalls as
    // behind a page that takes nothing in.
    void hold();
    void release();
    // Waits (bounded) until the recorded events satisfy the predicate.
    bool wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                    std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
    std::optional<std::size_t> room_;
    bool held_ = false;
};

// Installs a fresh recording handle as APP_HANDLE for its lifetime.
class NetInstalledHandle {
public:
    NetInstalledHandle();
    ~NetInstalledHandle();
    NetInstalledHandle(const NetInstalledHandle&) = delete;
    NetInstalledHandle& operator=(const NetInstalledHandle&) = delete;
    NetRecordingHandle& operator*() const { return *handle_; }
    NetRecordingHandle* operator->() const { return handle_.get(); }

private:
    std::shared_ptr<NetRecordingHandle> handle_;
};

// The "received" payloads of one conntype, in the order raised.
std::vector<nlohmann::ordered_json> received_on(const std::vector<NetRecordingHandle::Event>& events,
                                                std::int32_t conntype);

}  // namespace tavuro::test
