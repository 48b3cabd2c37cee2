#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/error_kind.hpp"
#include "base/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(ErrorKind, NamesTheKindsThePageActsOn) {
    EXPECT_EQ(tavuro::error_kind_name(EADDRINUSE), "AddrInUse");
    EXPECT_EQ(tavuro::error_kind_name(ENOENT), "NotFound");
    EXPECT_EQ(tavuro::error_kind_name(EACCES), "PermissionDenied");
    EXPECT_EQ(tavuro::error_kind_name(EPERM), "PermissionDenied");
    EXPECT_EQ(tavuro::error_kind_name(12345), "Uncategorized");
}

TEST(ErrorKind, TextHasThreeParts) {
    auto text = tavuro::os_error_text("File::open", ENOENT);
    EXPECT_EQ(text.rfind("File::open|NotFound|", 0), 0u);
    EXPECT_NE(text.find("(os error 2)"), std::string::npos);
}

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesItsDescriptorOnceWhenDroppedOrReplaced) {
    tavuro::test::TempDir dir;
    auto open_folder = [&] { return ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC); };
    int first = open_folder();
    int second = open_folder();
    {
        tavuro::UniqueFd owner(first);
        tavuro::UniqueFd moved(std::move(owner));
        EXPECT_FALSE(owner.valid());
        moved = tavuro::UniqueFd(second);  // the first is closed here, the second taken over
        EXPECT_FALSE(is_open(first));
        EXPECT_TRUE(is_open(second));
        EXPECT_EQ(moved.get(), second);
    }
    EXPECT_FALSE(is_open(second));

    tavuro::UniqueFd closing(open_folder());
    int raw = closing.get();
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(closing.valid());
    EXPECT_FALSE(is_open(raw));
    EXPECT_EQ(closing.close(), 0);  // nothing left to close
}

TEST(ReadAll, GivesEveryByteOfAFileLargerThanOneRead) {
    tavuro::test::TempDir dir;
    std::string content;
    for (int i = 0; content.size() < 200'000; ++i) content += std::to_string(i) + ',';
    tavuro::test::write_file(dir / "big", content);
    tavuro::test::write_file(dir / "empty", "");
    for (const char* name : {"big", "empty"}) {
        tavuro::UniqueFd fd(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
        auto read = tavuro::read_all(fd, "File.read_to_end");
        ASSERT_TRUE(read.ok()) << name << ": " << read.error();
        EXPECT_EQ(read.value(), std::string(name) == "big" ? content : "") << name;
    }
}

TEST(ReadAll, AFailedReadIsTheOriginsErrorText) {
    tavuro::test::TempDir dir;
    tavuro::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC));
    auto read = tavuro::read_all(folder, "fs.read_file");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), tavuro::os_error_text("fs.read_file", EISDIR));
}

}  // namespace
