/*
 * Fills the state with net's socket and Zoom objects; create wraps the private constructor in a
 * shared_ptr.
 */
#include "main/app_state.hpp"

#include "net/net_state.hpp"

namespace tavuro::main {

AppState::AppState() : net_(net::make_net_state()), zoom_(net::make_zoom_state()) {}

AppState::~AppState() = default;

std::shared_ptr<AppState> AppState::create() {
    return std::shared_ptr<AppState>(new AppState());
}

}  // namespace tavuro::main
