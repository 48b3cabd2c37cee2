#include "main/services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using namespace tavuro;
using namespace tavuro::bridge;
using nlohmann::json;
using nlohmann::ordered_json;
using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

Answer call(CommandBridge& bridge, std::string_view name, const json& args) {
    std::optional<Answer> got;
    bridge.dispatch(name, args, [&](Answer a) { got.emplace(std::move(a)); });
    EXPECT_TRUE(got.has_value()) << name;  // every service here answers on the calling thread
    return got ? std::move(*got) : Answer(make_error("no answer"));
}

// Documents and resource folders beside a folder the page must never reach.
class Services : public ::testing::Test {
protected:
    Services() {
        fs::create_directories(docs + "/sub");
        fs::create_directories(res + "/rsrc");
        fs::create_directories(root / "outside");
        fs::create_directories(root / "Documents2");
        write_file(docs + "/a.txt", "in documents");
        write_file(docs + "/sub/b.txt", "below");
        write_file(res + "/rsrc/index.html", "<p>page</p>");
        write_file(root / "outside/secret.txt", "secret");
        write_file(root / "Documents2/x.txt", "neighbour");
        fs::create_symlink(root / "outside", docs + "/link_out");
        fs::create_symlink("sub", docs + "/link_in");
        fs::create_symlink(root / "outside/new.txt", docs + "/dangling");
        fs::create_symlink(root / "outside/secret.txt", docs + "/secret_link");
        add_headless_services(
            bridge, ServiceContext{filesystem::FileScope(docs, res), {"one.tv2", "two"}, "WebKitGTK 2.50.6"});
    }

    TempDir root;
    const std::string docs = root / "Documents";
    const std::string res = root / "res";
    CommandBridge bridge;
};

struct ScopeCase {
    const char* name;
    const char* service;
    json args;
    bool allowed;
};

TEST_F(Services, FileScopeRefusesEveryWayOut) {
    const std::vector<ScopeCase> cases = {
        {"absolute inside", "fs.read_text_file", {{"path", docs + "/a.txt"}}, true},
        {"relative to documents", "fs.read_text_file", {{"path", "a.txt"}, {"base", "document"}}, true},
        {"the folder itself", "fs.exists", {{"path", docs}}, true},
        {"dot-dot that stays inside",
         "fs.read_text_file",
         {{"path", "sub/../a.txt"}, {"base", "document"}},
         true},
        {"link that stays inside",
         "fs.read_text_file",
         {{"path", "link_in/b.txt"}, {"base", "document"}},
         true},
        {"resource folder", "fs.read_text_file", {{"path", "rsrc/index.html"}, {"base", "resource"}}, true},
        {"dot-dot out of documents",
         "fs.read_text_file",
         {{"path", "../outside/secret.txt"}, {"base", "document"}},
         false},
        {"dot-dot in an absolute path",
         "fs.read_text_file",
         {{"path", docs + "/../outside/secret.txt"}},
         false},
        {"absolute elsewhere", "fs.read_text_file", {{"path", root / "outside/secret.txt"}}, false},
        {"absolute path with a base",
         "fs.read_text_file",
         {{"path", "/etc/passwd"}, {"base", "document"}},
         false},
        {"folder whose name starts alike", "fs.read_text_file", {{"path", root / "Documents2/x.txt"}}, false},
        {"link leading out",
         "fs.read_text_file",
         {{"path", "link_out/secret.txt"}, {"base", "document"}},
         false},
        {"link to a file outside", "fs.read_file", {{"path", "secret_link"}, {"base", "document"}}, false},
        {"dot-dot past the root",
         "fs.exists",
         {{"path", "../../../../../../etc/passwd"}, {"base", "resource"}},
         false},
        {"exists outside", "fs.exists", {{"path", "/etc/passwd"}}, false},
        {"mkdir outside",
         "fs.mkdir",
         {{"path", "../outside/made"}, {"recursive", true}, {"base", "document"}},
         false},
        {"write through a link",
         "fs.write_text_file",
         {{"path", "link_out/new.txt"}, {"text", "x"}, {"base", "document"}},
         false},
        {"write through a dangling link",
         "fs.write_text_file",
         {{"path", "dangling"}, {"text", "x"}, {"base", "document"}},
         false},
        {"write bytes outside",
         "fs.write_file",
         {{"path", root / "outside/new.txt"}, {"data", "eA=="}},
         false},
        {"relative without a base", "fs.read_text_file", {{"path", "a.txt"}}, false},
    };
    for (const auto& c : cases) {
        Answer got = call(bridge, c.service, c.args);
        if (c.allowed) {
            EXPECT_TRUE(got.ok()) << c.name << ": " << (got.ok() ? "" : got.error());
        } else {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_EQ(got.error(), std::string(c.service) + " not allowed: path outside the file scope")
                << c.name;
        }
    }
    // Nothing was made or changed outside.
    EXPECT_FALSE(fs::exists(root / "outside/new.txt"));
    EXPECT_FALSE(fs::exists(root / "outside/made"));
    EXPECT_EQ(read_file(root / "outside/secret.txt"), "secret");
}

TEST_F(Services, RefusedServicesChangeNothing) {
    const std::vector<std::pair<const char*, json>> cases = {
        {"fs.remove", {{"path", docs + "/a.txt"}}},
        {"fs.rename", {{"from", docs + "/a.txt"}, {"to", docs + "/b.txt"}}},
        {"fs.copy_file", {{"from", docs + "/a.txt"}, {"to", docs + "/c.txt"}}},
        {"fs.read_dir", {{"path", docs}}},
        {"window.maximize", json::object()},
        {"window.set_icon", json::object()},
        {"dialog.confirm", {{"message", "?"}}},
        {"app.hide", json::object()},
        {"shell.execute", {{"program", "sh"}}},
        {"notification.send", {{"title", "t"}}},
    };
    for (const auto& [name, args] : cases) {
        Answer got = call(bridge, name, args);
        ASSERT_FALSE(got.ok()) << name;
        EXPECT_EQ(got.error(), std::string(name) + " not allowed");
    }
    EXPECT_EQ(read_file(docs + "/a.txt"), "in documents");
    EXPECT_FALSE(fs::exists(docs + "/b.txt"));
    EXPECT_FALSE(fs::exists(docs + "/c.txt"));
}

TEST_F(Services, FilesWithinTheScopeAreReadWrittenAndMade) {
    ASSERT_TRUE(
        call(bridge, "fs.mkdir", {{"path", "tavuro2/logs"}, {"recursive", true}, {"base", "document"}}).ok());
    EXPECT_TRUE(fs::is_directory(docs + "/tavuro2/logs"));
    Answer again =
        call(bridge, "fs.mkdir", {{"path", "tavuro2"}, {"recursive", false}, {"base", "document"}});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().rfind("fs.mkdir|AlreadyExists|", 0), 0u) << again.error();

    ASSERT_TRUE(
        call(bridge, "fs.write_text_file",
             {{"path", "tavuro2/logs/x_display.log"}, {"text", "caption \xE3\x81\x82"}, {"base", "document"}})
            .ok());
    EXPECT_EQ(read_file(docs + "/tavuro2/logs/x_display.log"), "caption \xE3\x81\x82");
    EXPECT_EQ(call(bridge, "fs.read_text_file", {{"path", docs + "/tavuro2/logs/x_display.log"}}).value(),
              "caption \xE3\x81\x82");

    ASSERT_TRUE(
        call(bridge, "fs.write_file", {{"path", "bin"}, {"data", "AP8A"}, {"base", "document"}}).ok());
    EXPECT_EQ(read_file(docs + "/bin"), std::string("\x00\xFF\x00", 3));
    EXPECT_EQ(call(bridge, "fs.read_file", {{"path", "bin"}, {"base", "document"}}).value(), "AP8A");
    EXPECT_EQ(call(bridge, "fs.read_text_file", {{"path", "bin"}, {"base", "document"}}).value(),
              std::string("\x00\xEF\xBF\xBD\x00", 5));

    EXPECT_EQ(call(bridge, "fs.exists", {{"path", "nothing"}, {"base", "document"}}).value(), false);
    Answer missing = call(bridge, "fs.read_text_file", {{"path", "nothing"}, {"base", "document"}});
    EXPECT_EQ(missing.error(), "fs.read_text_file|NotFound|No such file or directory (os error 2)");
    EXPECT_EQ(call(bridge, "fs.exists", {{"path", "a.txt"}, {"base", "home"}}).error(),
              "invalid args `base` for command `fs.exists`: unknown base folder \"home\"");
    EXPECT_EQ(call(bridge, "fs.write_file", {{"path", "bin"}, {"data", "!!"}, {"base", "document"}}).error(),
              "invalid args `data` for command `fs.write_file`: not base64");
}

TEST_F(Services, PathsCommandLineAndApplication) {
    struct Row {
        const char* service;
        json args;
        ordered_json expected;
    };
    const std::vector<Row> rows = {
        {"path.document_dir", json::object(), docs},
        {"path.resource_dir", json::object(), res},
        {"path.resolve_resource", {{"path", "rsrc/index.html"}}, res + "/rsrc/index.html"},
        {"path.join", {{"paths", {"/a", "b/", "../c", "d.txt"}}}, "/a/c/d.txt"},
        {"path.dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
        {"path.dirname", {{"path", "c.txt"}}, "."},
        {"path.basename", {{"path", "/a/b/c.txt"}}, "c.txt"},
        {"path.basename", {{"path", "/a/b/"}}, "b"},
        {"path.extname", {{"path", "/a/b/c.tv2"}}, "tv2"},
        {"path.extname", {{"path", "/a/b/c"}}, ""},
        {"path.normalize", {{"path", "/a/./b/../c/"}}, "/a/c"},
        {"path.is_absolute", {{"path", "a/b"}}, false},
        {"path.sep", json::object(), "/"},
        {"cli.arguments", json::object(), ordered_json::array({"one.tv2", "two"})},
        {"app.name", json::object(), "tavuro2"},
        {"app.version", json::object(), "0.29.0"},
        {"app.framework_version", json::object(), "WebKitGTK 2.50.6"},
    };
    for (const auto& row : rows) {
        Answer got = call(bridge, row.service, row.args);
        ASSERT_TRUE(got.ok()) << row.service << ": " << got.error();
        EXPECT_EQ(got.value(), row.expected) << row.service << " " << row.args.dump();
    }
}

TEST(ShellOpen, AdmitsOnlyMailTelephoneAndWebAddresses) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://example.org/x", true},
        {"http://a.b", true},
        {"mailto:someone@example.org", true},
        {"tel:0123", true},
        {"https://", false},
        {"https://a", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"ftp://host/file", false},
        {" https://x.y", false},
        {"mailto:", false},
    };
    for (const auto& [target, ok] : cases) EXPECT_EQ(is_openable_target(target), ok) << target;
}

TEST(Base64, RoundTripsAndRefusesBadText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xFF", 2), "AP8="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "=AAA"})
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

}  // namespace
