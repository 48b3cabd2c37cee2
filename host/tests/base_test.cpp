#include <gtest/gtest.h>

#include <cerrno>

#include "base/error_kind.hpp"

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

}  // namespace
