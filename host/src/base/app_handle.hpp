#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/records.hpp"

namespace tavuro {

// What any thread may use to raise an event for the window "main".
// emit() is thread-safe and never blocks on the window; the events of one
// calling thread reach the page in the order they were emitted, each
// delivered on the window thread.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;

    // Raises "received" with the packet unless the way to the page is full;
    // false when it is (nothing is raised: the caller drops the packet).
    // Thread-safe; the packets of one thread reach the page in the order
    // offered. This default raises it through emit and is never full.
    virtual bool offer_received(const ReceivedPacket& packet);
};

// The payload of "received": {conntype, sender_ip, message}, keys in field order.
nlohmann::ordered_json received_payload(const ReceivedPacket& packet);

// The process-wide cell APP_HANDLE. Filled once by the set-up step; a
// second fill is refused (returns false) and leaves the first handle.
bool fill_app_handle(std::shared_ptr<AppHandle> handle);

// The handle, or null while the cell is still empty (nothing is raised then).
std::shared_ptr<AppHandle> app_handle();

// Tests only: empty the cell so a test can install its own recording handle.
void reset_app_handle_for_test();

}  // namespace tavuro
