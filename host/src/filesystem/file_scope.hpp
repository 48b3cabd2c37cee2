#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tavuro::filesystem {

// The folders the page's file services may touch: the user's Documents
// folder and the program's resource folder, each with everything below it.
// This is a security boundary: the page's paths come from settings files and
// dialogs, and nothing outside these two folders may be read or written.
class FileScope {
public:
    enum class Base { None, Document, Resource };

    FileScope(std::string document_dir, std::string resource_dir);

    const std::string& document_dir() const { return document_dir_; }
    const std::string& resource_dir() const { return resource_dir_; }

    // The path to use for the operation `service` (for example
    // "fs.write_text_file"): joined to the base folder, made absolute,
    // "." and ".." resolved, and every symbolic link of its existing part
    // followed. Refused with "{service} not allowed: path outside the file
    // scope" when that leaves both folders, or when a link on the way points
    // nowhere (it could later be made to point anywhere).
    Result<std::string> resolve(std::string_view service, std::string_view path, Base base) const;

    // "document" or "resource"; nullopt for anything else.
    static std::optional<Base> parse_base(std::string_view name);

private:
    std::string document_dir_;
    std::string resource_dir_;
    std::string document_real_;
    std::string resource_real_;
};

}  // namespace tavuro::filesystem
