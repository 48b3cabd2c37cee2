/*
 * Checks three things. Every page path in the embedded asset table must answer with the matching
 * MIME type and exactly the bytes of the file built into the page's dist directory. Lookups must
 * refuse near-miss paths. The window icon must be a 32 by 32 RGBA buffer with a few known pixels.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shell/embedded_assets.hpp"
#include "shell/window_icon.hpp"

namespace {

using namespace tavuro::shell;

// Reads the whole dist file in binary mode. A file that cannot be opened comes back as an empty
// string, which the test rejects before comparing.
std::string dist_file(const std::string& name) {
    std::ifstream in(std::string(TAVURO_PAGE_DIST_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EmbeddedAssets, HoldTheFivePageFilesByteForByte) {
    struct Row {
        const char* path;
        const char* mime_prefix;
        const char* file;
    };
    const Row rows[] = {
        {"/src/main.html", "text/html", "src/main.html"},
        {"/assets/main.js", "text/javascript", "assets/main.js"},
        {"/assets/main.css", "text/css", "assets/main.css"},
        {"/assets/phosphor-fill.woff", "font/woff", "assets/phosphor-fill.woff"},
        {"/assets/icon.svg", "image/svg+xml", "assets/icon.svg"},
    };
    EXPECT_EQ(EMBEDDED_ASSET_COUNT, 5u);
    for (const auto& row : rows) {
        auto file = load_page_file(row.path);
        ASSERT_TRUE(file) << row.path;
        // rfind with position 0 is a prefix test, so a MIME value such as "text/html;
        // charset=utf-8" still matches "text/html".
        EXPECT_EQ(file->mime.rfind(row.mime_prefix, 0), 0u) << row.path;
        std::string expected = dist_file(row.file);
        EXPECT_FALSE(expected.empty()) << row.file;
        // Compares inside EXPECT_TRUE so that a mismatch prints only the path, not two whole
        // binary files.
        EXPECT_TRUE(file->content == expected) << row.path << " differs from page/dist/" << row.file;
    }
    // The markup links what the table holds.
    auto html = load_page_file("/src/main.html");
    ASSERT_TRUE(html);
    // Only these three links must appear in the markup; the font is not required there.
    for (const char* link : {"/assets/main.js", "/assets/main.css", "/assets/icon.svg"}) {
        EXPECT_NE(html->content.find(link), std::string::npos) << link;
    }
}

TEST(EmbeddedAssets, AnswerNothingForOtherPaths) {
    // Each entry misses an exact table key in one way: empty, bare slash, truncated extension,
    // directory prefix, no leading slash, a dot-dot detour, or different case.
    for (const char* path : {"", "/", "/src/main.htm", "/assets/", "src/main.html",
                             "/assets/../src/main.html", "/SRC/MAIN.HTML"}) {
        EXPECT_FALSE(load_page_file(path)) << path;
    }
}

TEST(WindowIcon, IsAThirtyTwoSquareRgbaPicture) {
    auto pixels = window_icon_rgba();
    ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
    // Pixel (x, y) starts at byte (y*32+x)*4, and channel 3 is alpha. For example, (16, 3) starts
    // at byte (3*32+16)*4 = 448.
    auto at = [&](int x, int y) { return &pixels[(y * 32 + x) * 4]; };
    EXPECT_EQ(at(0, 0)[3], 0) << "corners are transparent";
    EXPECT_EQ(at(16, 3)[3], 255);
    EXPECT_EQ(at(16, 3)[2], 0x79) << "the blue square";
    EXPECT_EQ(at(10, 10)[0], 0xff) << "a white caption line";
    EXPECT_EQ(at(10, 22)[2], 0x66) << "the yellow last line";
}

}  // namespace
