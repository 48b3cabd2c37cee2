#include "filesystem/folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using tavuro::filesystem::installed_data_dir;
using tavuro::filesystem::own_executable;
using tavuro::filesystem::resource_dir;
using tavuro::test::TempDir;
namespace fs = std::filesystem;

// Where the program looks for rsrc/, for a program file at `exe` under a
// folder laid out as a build tree, an installed prefix or neither.
TEST(ResourceDir, FollowsTheProgramsOwnPlace) {
    struct Case {
        const char* layout;
        const char* exe;
        std::vector<std::string> with_rsrc;  // the folders made to hold rsrc/
        const char* expected;
    };
    const Case cases[] = {
        {"build tree", "build/tavuro2", {"build"}, "build"},
        {"package unpacked anywhere",
         "root/usr/bin/tavuro2",
         {"root/usr/share/tavuro2"},
         "root/usr/share/tavuro2"},
        {"other prefix", "opt/bin/tavuro2", {"opt/share/tavuro2"}, "opt/share/tavuro2"},
        {"beside it before installed", "both/bin/tavuro2", {"both/bin", "both/share/tavuro2"}, "both/bin"},
        {"nothing installed", "bare/bin/tavuro2", {}, "bare/share/tavuro2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        TempDir dir;
        const fs::path root(dir.path());
        for (const auto& folder : c.with_rsrc) fs::create_directories(root / folder / "rsrc");
        EXPECT_EQ(resource_dir(root / c.exe), (root / c.expected).string());
    }
}

TEST(ResourceDir, InstalledDataFolderIsTheShareFolderOfTheExecutablesPrefix) {
    EXPECT_EQ(installed_data_dir("/tmp/root/usr/bin/tavuro2"), fs::path("/tmp/root/usr/share"));
    EXPECT_EQ(installed_data_dir("/usr/local/bin/tavuro2"), fs::path("/usr/local/share"));
    // This test program stands in the build tree, so its own place is known.
    EXPECT_EQ(own_executable().filename(), "folders_test");
    // Unknown: the configured folder, never one relative to the working
    // directory, even where that holds an rsrc/.
    TempDir dir;
    fs::create_directories(fs::path(dir.path()) / "rsrc");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_TRUE(installed_data_dir(fs::path()).is_absolute());
    EXPECT_TRUE(fs::path(resource_dir(fs::path())).is_absolute());
    fs::current_path(before);
}

}  // namespace
