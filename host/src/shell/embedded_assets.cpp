/*
 * Finds a page file by scanning the build-time asset table for an exact path match, then
 * Brotli-decompresses it into a buffer sized from its recorded original size.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

namespace tavuro::shell {

std::optional<PageFile> load_page_file(std::string_view path) {
    for (std::size_t i = 0; i < EMBEDDED_ASSET_COUNT; ++i) {
        const EmbeddedAsset& asset = EMBEDDED_ASSETS[i];
        if (path != asset.path) continue;
        std::string content(asset.original_size, '\0');
        std::size_t size = content.size();
        auto result = BrotliDecoderDecompress(asset.size, asset.data, &size,
                                              reinterpret_cast<std::uint8_t*>(content.data()));
        // A decoder failure or output of another length yields nullopt, as a missing path does.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.original_size) return std::nullopt;
        return PageFile{asset.mime, std::move(content)};
    }
    return std::nullopt;
}

}  // namespace tavuro::shell
