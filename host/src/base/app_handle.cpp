/*
 * Keeps the process-wide handle in one mutex-guarded shared pointer that is filled at most once,
 * read by copy, and emptied only by the test reset; the default offer_received raises "received"
 * through emit.
 */
#include "base/app_handle.hpp"

#include <mutex>

namespace tavuro {
namespace {

std::mutex cell_mutex;
std::shared_ptr<AppHandle> cell;

}  // namespace

bool AppHandle::offer_received(const ReceivedPacket& packet) {
    emit("received", received_payload(packet));
    return true;
}

nlohmann::ordered_json received_payload(const ReceivedPacket& packet) {
    return nlohmann::ordered_json{
        {"conntype", packet.conntype}, {"sender_ip", packet.sender_ip}, {"message", packet.message}};
}

bool fill_app_handle(std::shared_ptr<AppHandle> handle) {
    std::lock_guard lock(cell_mutex);
    if (cell) return false;
    cell = std::move(handle);
    return true;
}

std::shared_ptr<AppHandle> app_handle() {
    std::lock_guard lock(cell_mutex);
    // A copy is returned under the lock, so the caller's handle stays alive even if the cell is
    // reset afterwards.
    return cell;
}

void reset_app_handle_for_test() {
    std::lock_guard lock(cell_mutex);
    cell.reset();
}

}  // namespace tavuro
