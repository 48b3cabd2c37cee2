#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavuro::shell {

// One file of the page, Brotli-compressed at build time.
struct EmbeddedAsset {
    const char* path;  // page-absolute: "/src/main.html", "/assets/main.js"
    const char* mime;
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
};

extern const EmbeddedAsset EMBEDDED_ASSETS[];
extern const std::size_t EMBEDDED_ASSET_COUNT;

struct PageFile {
    std::string mime;
    std::string content;
};

// The asset at the page-absolute path, decompressed; nullopt when there is
// none or it does not decompress to its recorded size.
std::optional<PageFile> load_page_file(std::string_view path);

}  // namespace tavuro::shell
