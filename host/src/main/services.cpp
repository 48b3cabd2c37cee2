/*
 * Registers the headless services on the bridge, a fixed list of refused services and a refused
 * prefix. fs.* services resolve their path against a ServiceContext's FileScope, read or write
 * through it and report its errors as their answers. path.* services do only string work with
 * std::filesystem and touch no disk. The base64 and link-target helpers here are free functions
 * used outside these handlers.
 */
#include "main/services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <regex>

#include "base/error_kind.hpp"
#include "base/unique_fd.hpp"
#include "base/version.hpp"
#include "filesystem/encoding.hpp"
#include "filesystem/files.hpp"
#include "main/arg_reader.hpp"

namespace tavuro::main {
namespace {

namespace fs = std::filesystem;
using filesystem::FileScope;
using nlohmann::json;
using nlohmann::ordered_json;

// Each name is refused after the services are added, so a call to one is answered "{name} not
// allowed" and runs nothing.
const char* const REFUSED[] = {
    "window.center",
    "window.set_resizable",
    "window.maximize",
    "window.minimize",
    "window.set_icon",
    "window.set_cursor",
    "window.start_dragging",
    "window.print",
    "fs.read_dir",
    "fs.copy_file",
    "fs.remove",
    "fs.rename",
    "dialog.confirm",
    "app.show",
    "app.hide",
    "shell.execute",
    "shell.sidecar",
};

Answer null_answer() {
    return ordered_json(nullptr);
}

// The path argument of an fs.* service and the folder it is relative to.
struct ScopedPath {
    std::string path;
    FileScope::Base base = FileScope::Base::None;
};

// The path is required; "base" may be missing or null, both meaning Base::None. An unknown base
// name is refused with its own text naming the command.
Result<ScopedPath> scoped_path(const Call& call) {
    const json& args = call.args();
    auto path = call.arg<std::string>("path");
    if (!path) return make_error(path.error());
    FileScope::Base base = FileScope::Base::None;
    auto it = args.find("base");
    if (it != args.end() && !it->is_null()) {
        auto name = call.arg<std::string>("base");
        if (!name) return make_error(name.error());
        auto parsed = FileScope::parse_base(name.value());
        if (!parsed) {
            return make_error("invalid args `base` for command `" + std::string(call.name()) +
                              "`: unknown base folder \"" + name.value() + "\"");
        }
        base = *parsed;
    }
    return ScopedPath{std::move(path).value(), base};
}

// The whole file the path names within the scope; a failure to open or to
// read is the service's error text.
Result<std::string> read_scoped(const FileScope& scope, const Call& call) {
    auto where = scoped_path(call);
    if (!where) return make_error(where.error());
    // The call's name goes to the scope, which uses it in its error texts.
    auto fd = scope.open(call.name(), where.value().path, where.value().base, O_RDONLY);
    if (!fd) return make_error(fd.error());
    return read_all(fd.value(), call.name());
}

// Replaces the file the path names within the scope with the bytes.
Result<void> write_scoped(const FileScope& scope, const ScopedPath& where, std::string_view service,
                          std::string_view bytes) {
    // The scope resolves the path to a folder and an entry name, and the file is then replaced
    // within that folder.
    auto entry = scope.locate(service, where.path, where.base);
    if (!entry) return make_error(entry.error());
    return filesystem::replace_file_at(entry.value().folder, entry.value().name, bytes);
}

// "a/b//" gives "a/b"; a lone "/" is kept, and "//" gives "/".
std::string without_trailing_slash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// "a/./b/../c/" normalises lexically to "a/c/" and is returned as "a/c"; an empty result becomes
// ".".
std::string normalized(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    return s.empty() ? "." : without_trailing_slash(s);
}

using PathFn = std::function<ordered_json(const fs::path&)>;

// Trailing slashes are removed before the operation, so "a/b/" has basename "b", not an empty
// name.
void add_path_op(CommandBridge& bridge, const std::string& name, PathFn fn) {
    bridge.add(name, [fn](const Call& call) -> Answer {
        auto path = call.arg<std::string>("path");
        if (!path) return make_error(path.error());
        return fn(fs::path(without_trailing_slash(path.value())));
    });
}

void add_fs_services(CommandBridge& bridge, std::shared_ptr<const ServiceContext> ctx) {
    bridge.add("fs.read_text_file", [ctx](const Call& call) -> Answer {
        auto bytes = read_scoped(ctx->scope, call);
        if (!bytes) return make_error(bytes.error());
        // The bytes are decoded as UTF-8 through decode_replacing, so the answer is always a JSON
        // string.
        return ordered_json(filesystem::decode_replacing(filesystem::utf8_encoding(), bytes.value()));
    });
    bridge.add("fs.read_file", [ctx](const Call& call) -> Answer {
        auto bytes = read_scoped(ctx->scope, call);
        if (!bytes) return make_error(bytes.error());
        // The raw bytes go back as base64 text, because a JSON string carries text and not
        // arbitrary bytes.
        return ordered_json(base64_encode(bytes.value()));
    });
    bridge.add("fs.write_text_file", [ctx](const Call& call) -> Answer {
        auto where = scoped_path(call);
        if (!where) return make_error(where.error());
        auto text = call.arg<std::string>("text");
        if (!text) return make_error(text.error());
        auto written = write_scoped(ctx->scope, where.value(), call.name(), text.value());
        if (!written) return make_error(written.error());
        return null_answer();
    });
    bridge.add("fs.write_file", [ctx](const Call& call) -> Answer {
        auto where = scoped_path(call);
        if (!where) return make_error(where.error());
        auto data = call.arg<std::string>("data");
        if (!data) return make_error(data.error());
        auto bytes = base64_decode(data.value());
        if (!bytes)
            return make_error("invalid args `data` for command `" + std::string(call.name()) +
                              "`: not base64");
        auto written = write_scoped(ctx->scope, where.value(), call.name(), *bytes);
        if (!written) return make_error(written.error());
        return null_answer();
    });
    bridge.add("fs.mkdir", [ctx](const Call& call) -> Answer {
        auto where = scoped_path(call);
        if (!where) return make_error(where.error());
        bool recursive = false;
        // "recursive" is optional and defaults to false; when present it must read as a bool.
        if (call.args().contains("recursive")) {
            auto r = call.arg<bool>("recursive");
            if (!r) return make_error(r.error());
            recursive = r.value();
        }
        auto made = ctx->scope.make_folder(call.name(), where.value().path, where.value().base, recursive);
        if (!made) return make_error(made.error());
        return null_answer();
    });
    bridge.add("fs.exists", [ctx](const Call& call) -> Answer {
        auto where = scoped_path(call);
        if (!where) return make_error(where.error());
        auto found = ctx->scope.exists(call.name(), where.value().path, where.value().base);
        if (!found) return make_error(found.error());
        return ordered_json(found.value());
    });
}

void add_path_services(CommandBridge& bridge, std::shared_ptr<const ServiceContext> ctx) {
    bridge.add("path.document_dir",
               [ctx](const Call&) -> Answer { return ordered_json(ctx->scope.document_dir()); });
    bridge.add("path.resource_dir",
               [ctx](const Call&) -> Answer { return ordered_json(ctx->scope.resource_dir()); });
    bridge.add("path.resolve_resource", [ctx](const Call& call) -> Answer {
        auto path = call.arg<std::string>("path");
        if (!path) return make_error(path.error());
        // The path is joined under the resource folder and normalised lexically; for example
        // "x/../y" resolves to the folder followed by "/y".
        return ordered_json(normalized(fs::path(ctx->scope.resource_dir()) / path.value()));
    });
    bridge.add("path.join", [](const Call& call) -> Answer {
        auto paths = call.arg<std::vector<std::string>>("paths");
        if (!paths) return make_error(paths.error());
        // An empty list joins to "."; ["a", "b/", "../c"] joins to "a/b/../c" and normalises to
        // "a/c".
        fs::path joined;
        for (const auto& p : paths.value()) joined /= p;
        return ordered_json(normalized(joined));
    });
    add_path_op(bridge, "path.dirname", [](const fs::path& p) {
        // "/a/b" gives "/a"; a bare "b" has no parent and gives ".".
        std::string parent = p.parent_path().string();
        return ordered_json(parent.empty() ? "." : parent);
    });
    add_path_op(bridge, "path.basename",
                [](const fs::path& p) { return ordered_json(p.filename().string()); });
    add_path_op(bridge, "path.extname", [](const fs::path& p) {
        std::string ext = p.extension().string();
        // The leading dot is dropped, so "a.tar.gz" gives "gz" and a name without an extension
        // gives "".
        return ordered_json(ext.empty() ? ext : ext.substr(1));
    });
    add_path_op(bridge, "path.normalize", [](const fs::path& p) { return ordered_json(normalized(p)); });
    add_path_op(bridge, "path.is_absolute", [](const fs::path& p) { return ordered_json(p.is_absolute()); });
    bridge.add("path.sep", [](const Call&) -> Answer { return ordered_json("/"); });
}

}  // namespace

void add_headless_services(CommandBridge& bridge, ServiceContext context) {
    auto ctx = std::make_shared<const ServiceContext>(std::move(context));
    add_fs_services(bridge, ctx);
    add_path_services(bridge, ctx);
    bridge.add("cli.arguments", [ctx](const Call&) -> Answer { return ordered_json(ctx->arguments); });
    bridge.add("app.name", [](const Call&) -> Answer { return ordered_json("tavuro2"); });
    bridge.add("app.version", [](const Call&) -> Answer { return ordered_json(std::string(VERSION)); });
    bridge.add("app.framework_version",
               [ctx](const Call&) -> Answer { return ordered_json(ctx->framework_version); });
    // Refusals come after the adds, so check_table can report a name that is both served and
    // refused.
    for (const char* name : REFUSED) bridge.refuse(name);
    bridge.refuse_prefix("notification.");
}

bool is_openable_target(std::string_view target) {
    static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(target.begin(), target.end(), allowed);
}

// Each 3 input bytes become 4 characters. "Ma" packs into v = 77<<16 | 97<<8, whose 6-bit groups
// 19, 22 and 4 give "TWE", and "=" pads the missing byte.
std::string base64_encode(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Writing i + 2 < size instead of i < size - 2 keeps the test correct when size is below 2,
    // where the unsigned subtraction would wrap.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The text length must be a multiple of 4, "=" may appear only at positions 2 or 3 of the last
// quartet, and any other character after a "=" or outside the alphabet (whitespace included) gives
// nullopt. "TWE=" decodes to "Ma", and "" decodes to an empty string.
std::optional<std::string> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int pad = 0;
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
                // Each padding position shifts in six zero bits so that the real bytes stay in
                // their places; pad then says how many trailing bytes to drop.
                v <<= 6;
                continue;
            }
            int d = value(c);
            if (d < 0 || pad > 0) return std::nullopt;
            v = v << 6 | static_cast<unsigned>(d);
        }
        out += static_cast<char>(v >> 16);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

}  // namespace tavuro::main
