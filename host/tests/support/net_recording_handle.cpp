/*
 * A test application handle that records every emitted event under one mutex and notifies a
 * condition variable on each change, so wait_until wakes as soon as its predicate may hold.
 * offer_received can be throttled. hold() blocks callers until release(), and set_room caps how
 * many more packets pass before it returns false. NetInstalledHandle puts a fresh handle in the
 * global slot for its lifetime and resets the slot afterwards.
 */
#include "support/net_recording_handle.hpp"

namespace tavuro::test {

void NetRecordingHandle::emit(const std::string& event, const nlohmann::ordered_json& payload) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(Event{event, payload});
    }
    changed_.notify_all();
}

bool NetRecordingHandle::offer_received(const ReceivedPacket& packet) {
    {
        std::unique_lock lock(mutex_);
        // Blocks the offering thread until release() clears held_ and notifies. hold() needs no
        // notify because it wakes nobody.
        changed_.wait(lock, [&] { return !held_; });
        if (room_) {
            // With room set, each accepted packet uses one unit. After set_room(2), two packets
            // pass and the third is refused without reaching the base class. With room never set,
            // nothing is counted.
            if (*room_ == 0) return false;
            --*room_;
        }
    }
    // Called after the lock is released, so nothing the base class does runs under mutex_.
    return AppHandle::offer_received(packet);
}

void NetRecordingHandle::set_room(std::size_t n) {
    std::lock_guard lock(mutex_);
    room_ = n;
}

void NetRecordingHandle::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void NetRecordingHandle::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

std::vector<NetRecordingHandle::Event> NetRecordingHandle::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

bool NetRecordingHandle::wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                                    std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock at once and again after each notify from emit or
    // release, until it holds or the bound passes.
    return changed_.wait_for(lock, bound, [&] { return done(events_); });
}

NetInstalledHandle::NetInstalledHandle() : handle_(std::make_shared<NetRecordingHandle>()) {
    reset_app_handle_for_test();
    fill_app_handle(handle_);
}

NetInstalledHandle::~NetInstalledHandle() {
    reset_app_handle_for_test();
}

std::vector<nlohmann::ordered_json> received_on(const std::vector<NetRecordingHandle::Event>& events,
                                                std::int32_t conntype) {
    std::vector<nlohmann::ordered_json> found;
    for (const auto& event : events) {
        // at() throws if a "received" payload has no "conntype" key.
        if (event.name == "received" && event.payload.at("conntype") == conntype)
            found.push_back(event.payload);
    }
    return found;
}

}  // namespace tavuro::test
