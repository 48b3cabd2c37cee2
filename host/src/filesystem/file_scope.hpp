#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace tavuro::filesystem {

// The folders the page's file services may touch: the user's Documents
// folder and the program's resource folder, each with everything below it.
// This is a security boundary: the page's paths come from settings files and
// dialogs, and nothing outside these two folders may be read or written.
//
// A path is resolved from a descriptor of the folder it lies in, and what is
// opened, written or made is exactly what resolution reached: no path text is
// looked up again afterwards, so no link met later can lead elsewhere. ".."
// and symbolic links are followed as the kernel follows them; one that leads
// out of both folders is refused with "{service} not allowed: path outside
// the file scope", even when what it names does not exist.
class FileScope {
public:
    enum class Base { None, Document, Resource };

    // Kernel: openat2 beneath the folder, and the walk below for what it
    // refuses to decide (an absolute link, a ".." above the folder) or where
    // the kernel has no openat2. Walk: component by component with
    // openat(O_PATH | O_NOFOLLOW), every link read and checked; the same
    // answers, also on kernels without openat2.
    enum class Resolver { Kernel, Walk };

    FileScope(std::string document_dir, std::string resource_dir, Resolver resolver = Resolver::Kernel);

    const std::string& document_dir() const { return document_dir_; }
    const std::string& resource_dir() const { return resource_dir_; }

    // An entry inside the scope: the folder that holds it, open (O_PATH),
    // and its name there, which is no symbolic link (links on the way, the
    // last one included, are followed); "." when the path names a folder
    // through "..", or the scope's folder itself.
    struct Entry {
        UniqueFd folder;
        std::string name;
        bool exists = false;
    };

    // Opens what the path names with these open(2) flags (O_RDONLY, O_PATH,
    // ...). Errors: the refusal, "{service}|{kind}|{os message}".
    Result<UniqueFd> open(std::string_view service, std::string_view path, Base base, int flags) const;

    // Whether the path names something; a refusal is an error, any other
    // failure answers false.
    Result<bool> exists(std::string_view service, std::string_view path, Base base) const;

    // Where the path leads, for writing the entry: its folder must exist,
    // the entry itself need not. Errors as for open.
    Result<Entry> locate(std::string_view service, std::string_view path, Base base) const;

    // Makes the folder; with `parents`, first every missing folder on the way
    // (and an existing folder is no error). A call that fails or is refused
    // removes again what it made. Errors as for open.
    Result<void> make_folder(std::string_view service, std::string_view path, Base base, bool parents) const;

    // "document" or "resource"; nullopt for anything else.
    static std::optional<Base> parse_base(std::string_view name);

private:
    std::string document_dir_;
    std::string resource_dir_;
    Resolver resolver_;
};

}  // namespace tavuro::filesystem
