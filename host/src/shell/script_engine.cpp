#include "shell/script_engine.hpp"

#include <cstdlib>
#include <string>

#include "mylog/log_manager.hpp"

namespace tavuro::shell {
namespace {

constexpr const char* JIT_VARIABLE = "JSC_useJIT";

}  // namespace

// With the JIT compilers the web process grew by megabytes with every
// minute that members typed, and went on growing for as long as the session
// ran; interpreted, it stays where it is. The page's work per datagram and
// keystroke is small, so the interpreter keeps up with a team and with a
// flood alike (see the README's known limits).
void interpret_page_script() {
    if (const char* given = std::getenv(JIT_VARIABLE)) {
        mylog::info(mylog::TARGET_APP, std::string("The page's script engine keeps ") + JIT_VARIABLE + "=" +
                                           given + " from the environment.");
        return;
    }
    if (::setenv(JIT_VARIABLE, "0", 0) != 0) {
        mylog::warn(mylog::TARGET_APP, std::string("The page's script runs with the JIT compilers: ") +
                                           JIT_VARIABLE + " could not be set.");
        return;
    }
    mylog::info(mylog::TARGET_APP, "The page's script runs without the JIT compilers.");
}

}  // namespace tavuro::shell
