#include "filesystem/file_scope.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tavuro::filesystem {
namespace {

namespace fs = std::filesystem;

constexpr int MAX_LINKS = 40;  // as the kernel allows on one path

// The real path: symbolic links of the existing part followed, the rest
// appended as written. nullopt when a link points nowhere or the links go
// round in a loop.
std::optional<fs::path> real_path(const fs::path& absolute) {
    fs::path done = "/";
    std::vector<fs::path> todo(absolute.begin(), absolute.end());
    std::reverse(todo.begin(), todo.end());
    if (!todo.empty() && todo.back() == "/") todo.pop_back();
    int links = 0;
    bool missing = false;  // once a component is missing, nothing below it exists
    while (!todo.empty()) {
        fs::path part = todo.back();
        todo.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            done = done.parent_path();
            continue;
        }
        fs::path next = done / part;
        std::error_code ec;
        auto status = missing ? fs::file_status(fs::file_type::not_found) : fs::symlink_status(next, ec);
        if (status.type() == fs::file_type::symlink) {
            if (++links > MAX_LINKS) return std::nullopt;
            fs::path target = fs::read_symlink(next, ec);
            if (ec) return std::nullopt;
            if (!fs::exists(next, ec)) return std::nullopt;  // a dangling link
            std::vector<fs::path> parts(target.begin(), target.end());
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
                if (*it != "/") todo.push_back(*it);
            }
            if (target.is_absolute()) done = "/";
            continue;
        }
        if (status.type() == fs::file_type::not_found) missing = true;
        done = next;
    }
    return done;
}

bool is_within(const fs::path& path, const std::string& root) {
    if (root.empty()) return false;
    const std::string p = path.string();
    if (p == root) return true;
    std::string prefix = root.back() == '/' ? root : root + "/";
    return p.rfind(prefix, 0) == 0;
}

std::string real_folder(const std::string& folder) {
    if (folder.empty()) return {};
    auto real = real_path(fs::absolute(fs::path(folder)).lexically_normal());
    return real ? real->string() : std::string();
}

}  // namespace

FileScope::FileScope(std::string document_dir, std::string resource_dir)
    : document_dir_(std::move(document_dir)),
      resource_dir_(std::move(resource_dir)),
      document_real_(real_folder(document_dir_)),
      resource_real_(real_folder(resource_dir_)) {}

std::optional<FileScope::Base> FileScope::parse_base(std::string_view name) {
    if (name == "document") return Base::Document;
    if (name == "resource") return Base::Resource;
    return std::nullopt;
}

Result<std::string> FileScope::resolve(std::string_view service, std::string_view path, Base base) const {
    auto refuse = [&] {
        return make_error(std::string(service) + " not allowed: path outside the file scope");
    };
    if (path.find('\0') != std::string_view::npos) return refuse();
    fs::path joined(path);
    if (base == Base::Document) joined = fs::path(document_dir_) / joined;
    if (base == Base::Resource) joined = fs::path(resource_dir_) / joined;
    std::error_code ec;
    fs::path absolute = fs::absolute(joined, ec);
    if (ec) return refuse();
    auto real = real_path(absolute);
    if (!real) return refuse();
    if (!is_within(*real, document_real_) && !is_within(*real, resource_real_)) return refuse();
    return real->string();
}

}  // namespace tavuro::filesystem
