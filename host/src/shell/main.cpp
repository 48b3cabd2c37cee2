#include <cstdio>
#include <cstdlib>
#include <string>

#include "mylog/log_manager.hpp"
#include "shell/application.hpp"
#include "shell/automation.hpp"

namespace {

[[noreturn]] void stop(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavuro;
    auto logged = mylog::init_log();
    if (!logged) stop("Error happened in log-initializing. message:" + logged.error());
    mylog::info(mylog::TARGET_APP, "Building the desktop application.");

    shell::close_inspector_unless_automation();
    auto app = shell::Application::build(argc, argv);
    if (!app) stop("Error happened. Message:" + app.error());
    app.value()->setup_application();
    app.value()->run();
    // The application state is the page's to wind down (it unbinds and
    // stops the server before it closes the window); nothing more to do.
    std::fflush(stdout);
    std::_Exit(0);
}
