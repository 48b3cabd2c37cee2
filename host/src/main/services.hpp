#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "filesystem/file_scope.hpp"
#include "main/command_bridge.hpp"

namespace tavuro::main {

// What the page's framework services know about this run.
struct ServiceContext {
    filesystem::FileScope scope;
    std::vector<std::string> arguments;  // the positional "arguments" of the command line
    std::string framework_version;       // "WebKitGTK 2.50.6"
};

// The framework services that need no window: files within the file scope
// (fs.*), paths (path.*), the command line (cli.arguments) and the
// application (app.*). Also refuses every service the page may not use
// ("{name} not allowed"), the window's and the dialogs' included, so the
// shell only adds what it serves.
void add_headless_services(CommandBridge& bridge, ServiceContext context);

// Whether shell.open may hand the target to the desktop: a mail, telephone
// or web address ("mailto:", "tel:", "http://", "https://" followed by a
// word character and more).
bool is_openable_target(std::string_view target);

// Standard base64, as fs.read_file and fs.write_file carry bytes.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tavuro::main
