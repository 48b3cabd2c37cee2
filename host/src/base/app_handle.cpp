#include "base/app_handle.hpp"

#include <mutex>

namespace tavuro {
namespace {

std::mutex cell_mutex;
std::shared_ptr<AppHandle> cell;

}  // namespace

bool fill_app_handle(std::shared_ptr<AppHandle> handle) {
    std::lock_guard lock(cell_mutex);
    if (cell) return false;
    cell = std::move(handle);
    return true;
}

std::shared_ptr<AppHandle> app_handle() {
    std::lock_guard lock(cell_mutex);
    return cell;
}

void reset_app_handle_for_test() {
    std::lock_guard lock(cell_mutex);
    cell.reset();
}

}  // namespace tavuro
