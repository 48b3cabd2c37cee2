/*
 * Tests the headless services on a CommandBridge. These are the file services, which FileScope
 * confines to a Documents folder and a resource folder, the services that are always refused, the
 * path, command-line and application services, and the helpers is_openable_target and base64. The
 * Services fixture builds a temporary tree with a sibling folder and links that lead out, then
 * registers the services. ScopedFiles reruns the file tests with each way of resolving paths.
 * Every call goes through `call`, and error texts are compared in full.
 */
#include "main/services.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/version.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tavuro;
using namespace tavuro::main;
using filesystem::FileScope;
using nlohmann::json;
using nlohmann::ordered_json;
using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// The callback stores the answer in `got`. If it never ran, the test records a failure and gets
// back an error Answer, so it can go on.
Answer call(CommandBridge& bridge, std::string_view name, const json& args) {
    std::optional<Answer> got;
    bridge.dispatch(name, args, [&](Answer a) { got.emplace(std::move(a)); });
    EXPECT_TRUE(got.has_value()) << name;  // every service here answers on the calling thread
    return got ? std::move(*got) : Answer(make_error("no answer"));
}

// Documents and resource folders beside a folder the page must never reach.
class Services : public ::testing::Test {
protected:
    // TEST_F cases use the Kernel resolver by default; ScopedFiles passes its parameter.
    explicit Services(FileScope::Resolver resolver = FileScope::Resolver::Kernel) {
        // Documents2 shares its name's start with Documents; it is there to test prefix matching.
        fs::create_directories(docs + "/sub");
        fs::create_directories(res + "/rsrc");
        fs::create_directories(root / "outside");
        fs::create_directories(root / "Documents2");
        write_file(docs + "/a.txt", "in documents");
        write_file(docs + "/sub/b.txt", "below");
        write_file(res + "/rsrc/index.html", "<p>page</p>");
        write_file(root / "outside/secret.txt", "secret");
        write_file(root / "Documents2/x.txt", "neighbour");
        // link_out is an absolute link to the outside folder, link_in a relative link to sub,
        // dangling points at a file outside that does not exist yet, and secret_link at the secret
        // file.
        fs::create_symlink(root / "outside", docs + "/link_out");
        fs::create_symlink("sub", docs + "/link_in");
        fs::create_symlink(root / "outside/new.txt", docs + "/dangling");
        fs::create_symlink(root / "outside/secret.txt", docs + "/secret_link");
        // The context holds the scope, the program arguments and the framework text that 714
        // expects back from cli.arguments and app.framework_version.
        add_headless_services(
            bridge, ServiceContext{FileScope(docs, res, resolver), {"one.tv2", "two"}, "WebKitGTK 2.50.6"});
    }

    // Members are built in declaration order, so root exists before docs and res are derived from
    // it.
    TempDir root;
    const std::string docs = root / "Documents";
    const std::string res = root / "res";
    CommandBridge bridge;
};

// The file services with each way of resolving a path: the kernel's
// (openat2) and the walk that stands in for it on kernels without it.
class ScopedFiles : public Services, public ::testing::WithParamInterface<FileScope::Resolver> {
protected:
    // GetParam picks the resolver before the base fixture builds the scope.
    ScopedFiles() : Services(GetParam()) {}
};

// The parameter's name becomes the test name's suffix, Kernel or Walk.
INSTANTIATE_TEST_SUITE_P(Resolvers, ScopedFiles,
                         testing::Values(FileScope::Resolver::Kernel, FileScope::Resolver::Walk),
                         [](const auto& info) {
                             return info.param == FileScope::Resolver::Kernel ? "Kernel" : "Walk";
                         });

struct ScopeCase {
    const char* name;
    const char* service;
    json args;
    // True when the call must succeed; false when it must fail with the scope error.
    bool allowed;
};

TEST_P(ScopedFiles, FileScopeRefusesEveryWayOut) {
    // A path is either absolute with no base, or relative to the "document" or "resource" base. An
    // absolute path with a base, or a relative path without one, is refused. Inside paths may use
    // ".." or links as long as they end inside.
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
            // ASSERT stops the test before error() is read from a successful answer.
            ASSERT_FALSE(got.ok()) << c.name;
            // Every refusal has the same text, prefixed with the service name.
            EXPECT_EQ(got.error(), std::string(c.service) + " not allowed: path outside the file scope")
                << c.name;
        }
    }
    // Nothing was made or changed outside.
    EXPECT_FALSE(fs::exists(root / "outside/new.txt"));
    EXPECT_FALSE(fs::exists(root / "outside/made"));
    EXPECT_EQ(read_file(root / "outside/secret.txt"), "secret");
}

// The tricks that once led outside: a missing folder followed by ".." and a
// link, chains of links, links to links, links that climb out, each in the
// form relative to Documents and in the absolute form, for every service that
// takes a path. What is opened, written or made is what was checked.
TEST_P(ScopedFiles, LinksLeadNowhereOutsideWhateverTheWayThere) {
    // chain1 leads through chain2 to link_out and out of the folder. to_secret_link is a link to
    // secret_link, and sub/up climbs two levels out. abs_in, in_chain and to_res stay inside the
    // two folders.
    fs::create_symlink("chain2", docs + "/chain1");
    fs::create_symlink("link_out", docs + "/chain2");
    fs::create_symlink("secret_link", docs + "/to_secret_link");
    fs::create_symlink("../../outside", docs + "/sub/up");
    fs::create_symlink(docs + "/sub", docs + "/abs_in");
    fs::create_symlink("link_in", docs + "/in_chain");
    fs::create_symlink(res + "/rsrc", docs + "/to_res");
    fs::create_symlink("sub/b.txt", docs + "/b_link");

    // Refused is the scope error, NotFound is os error 2, Yes and No are the answers of fs.exists,
    // and Done is success.
    enum class Want { Refused, NotFound, Yes, No, Done };
    struct Row {
        const char* service;
        const char* path;  // below Documents
        Want want;
        const char* read = "";  // what a read gives when it succeeds
    };
    // With a missing folder before "..", reads and writes give NotFound and exists answers false.
    // The mkdir of that row is refused instead.
    const std::vector<Row> rows = {
        {"fs.read_text_file", "nosuch/../link_out/secret.txt", Want::NotFound},
        {"fs.read_file", "nosuch/../secret_link", Want::NotFound},
        {"fs.exists", "nosuch/../link_out/secret.txt", Want::No},
        {"fs.write_text_file", "nosuch/../link_out/new.txt", Want::NotFound},
        {"fs.mkdir", "nosuch/../link_out/made", Want::Refused},
        {"fs.read_text_file", "chain1/secret.txt", Want::Refused},
        {"fs.exists", "chain1/secret.txt", Want::Refused},
        {"fs.write_text_file", "chain1/new.txt", Want::Refused},
        {"fs.mkdir", "chain1/made", Want::Refused},
        {"fs.read_text_file", "to_secret_link", Want::Refused},
        {"fs.exists", "to_secret_link", Want::Refused},
        {"fs.write_text_file", "to_secret_link", Want::Refused},
        {"fs.read_text_file", "sub/up/secret.txt", Want::Refused},
        {"fs.exists", "sub/up", Want::Refused},
        {"fs.write_text_file", "sub/up/new.txt", Want::Refused},
        {"fs.mkdir", "sub/up/made", Want::Refused},
        {"fs.read_text_file", "link_in/../../outside/secret.txt", Want::Refused},
        {"fs.mkdir", "sub/../../outside/made", Want::Refused},
        // Links that stay inside the two folders keep working.
        {"fs.read_text_file", "abs_in/b.txt", Want::Done, "below"},
        {"fs.read_text_file", "in_chain/b.txt", Want::Done, "below"},
        {"fs.read_text_file", "link_in/../a.txt", Want::Done, "in documents"},
        {"fs.read_text_file", "sub/../../Documents/a.txt", Want::Done, "in documents"},
        {"fs.read_text_file", "to_res/index.html", Want::Done, "<p>page</p>"},
        {"fs.exists", "abs_in", Want::Yes},
        {"fs.exists", "in_chain/b.txt", Want::Yes},
        {"fs.write_text_file", "abs_in/new.txt", Want::Done},
        {"fs.mkdir", "in_chain/made/deeper", Want::Done},
    };
    // Each row runs twice: relative to the document base, then as an absolute path under Documents
    // with no base.
    for (bool absolute : {false, true}) {
        for (const auto& row : rows) {
            json args = absolute ? json{{"path", docs + "/" + row.path}}
                                 : json{{"path", row.path}, {"base", "document"}};
            // Writes and mkdir get the extra arguments those services need.
            if (std::string_view(row.service) == "fs.write_text_file") args["text"] = "written";
            if (std::string_view(row.service) == "fs.mkdir") args["recursive"] = true;
            const std::string name = std::string(row.service) + " " + args["path"].get<std::string>();
            Answer got = call(bridge, row.service, args);
            const std::string error = got.ok() ? "(succeeded)" : got.error();
            switch (row.want) {
                case Want::Refused:
                    EXPECT_EQ(error, std::string(row.service) + " not allowed: path outside the file scope")
                        << name;
                    break;
                case Want::NotFound:
                    EXPECT_EQ(error,
                              std::string(row.service) + "|NotFound|No such file or directory (os error 2)")
                        << name;
                    break;
                case Want::Yes:
                case Want::No:
                    // On an error the error text is compared with a bool and fails, which prints
                    // it.
                    EXPECT_EQ(got.ok() ? got.value() : ordered_json(error), row.want == Want::Yes) << name;
                    break;
                case Want::Done:
                    EXPECT_TRUE(got.ok()) << name << ": " << error;
                    // `read` is empty for rows that do not read, so only read rows compare
                    // content.
                    if (got.ok() && *row.read) {
                        EXPECT_EQ(got.value(), row.read) << name;
                    }
                    break;
            }
        }
    }
    EXPECT_EQ(read_file(root / "outside/secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(root / "outside/new.txt"));
    EXPECT_FALSE(fs::exists(root / "outside/made"));
    // Even the recursive mkdir through "nosuch" must not leave that folder.
    EXPECT_FALSE(fs::exists(docs + "/nosuch"));  // a refused mkdir leaves nothing behind
    // The write through abs_in lands in sub, and in_chain/made/deeper lands in sub/made/deeper.
    EXPECT_EQ(read_file(docs + "/sub/new.txt"), "written");
    EXPECT_TRUE(fs::is_directory(docs + "/sub/made/deeper"));
}

// The Documents folder as the user's settings name it may itself be a link,
// and may not exist yet when the first log folder is made in it.
TEST_P(ScopedFiles, TheFolderIsNamedByItsGivenOrItsRealPathAndMadeOnDemand) {
    // A Documents setting given as a link to the real folder.
    fs::create_symlink(docs, root / "DocsLink");
    const FileScope linked(root / "DocsLink", res, GetParam());
    // Both the link's path and the real path are inside the scope.
    for (const std::string& path : {root / "DocsLink/a.txt", docs + "/a.txt"}) {
        auto fd = linked.open("fs.read_file", path, FileScope::Base::None, O_RDONLY);
        ASSERT_TRUE(fd) << path << ": " << fd.error();
        // read_all reads the whole file through the returned descriptor.
        EXPECT_EQ(read_all(fd.value(), "read").value(), "in documents");
    }
    EXPECT_EQ(linked.exists("fs.exists", "sub/b.txt", FileScope::Base::Document).value(), true);
    // ".." after the link's name climbs out of the folder, which is refused.
    EXPECT_EQ(
        linked.exists("fs.exists", root / "DocsLink/../outside/secret.txt", FileScope::Base::None).error(),
        "fs.exists not allowed: path outside the file scope");

    // NewDocs does not exist yet; the recursive make_folder must create it along with the log
    // folders.
    const FileScope fresh(root / "NewDocs", res, GetParam());
    ASSERT_TRUE(fresh.make_folder("fs.mkdir", "tavuro2/logs", FileScope::Base::Document, true));
    EXPECT_TRUE(fs::is_directory(root / "NewDocs/tavuro2/logs"));
}

TEST_F(Services, RefusedServicesChangeNothing) {
    // These services fail with just "<name> not allowed", without the scope wording, and 670 to
    // 672 check that nothing changed.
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

TEST_P(ScopedFiles, FilesWithinTheScopeAreReadWrittenAndMade) {
    ASSERT_TRUE(
        call(bridge, "fs.mkdir", {{"path", "tavuro2/logs"}, {"recursive", true}, {"base", "document"}}).ok());
    EXPECT_TRUE(fs::is_directory(docs + "/tavuro2/logs"));
    Answer again =
        call(bridge, "fs.mkdir", {{"path", "tavuro2"}, {"recursive", false}, {"base", "document"}});
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().rfind("fs.mkdir|AlreadyExists|", 0), 0u) << again.error();

    // Multi-byte UTF-8 text must be written and read back unchanged.
    ASSERT_TRUE(
        call(bridge, "fs.write_text_file",
             {{"path", "tavuro2/logs/x_display.log"}, {"text", "caption \xE3\x81\x82"}, {"base", "document"}})
            .ok());
    EXPECT_EQ(read_file(docs + "/tavuro2/logs/x_display.log"), "caption \xE3\x81\x82");
    EXPECT_EQ(call(bridge, "fs.read_text_file", {{"path", docs + "/tavuro2/logs/x_display.log"}}).value(),
              "caption \xE3\x81\x82");

    // "AP8A" is base64 for the bytes 00 FF 00. read_file answers in base64, while read_text_file
    // replaces the invalid FF byte with U+FFFD (EF BF BD).
    ASSERT_TRUE(
        call(bridge, "fs.write_file", {{"path", "bin"}, {"data", "AP8A"}, {"base", "document"}}).ok());
    EXPECT_EQ(read_file(docs + "/bin"), std::string("\x00\xFF\x00", 3));
    EXPECT_EQ(call(bridge, "fs.read_file", {{"path", "bin"}, {"base", "document"}}).value(), "AP8A");
    EXPECT_EQ(call(bridge, "fs.read_text_file", {{"path", "bin"}, {"base", "document"}}).value(),
              std::string("\x00\xEF\xBF\xBD\x00", 5));

    // exists answers false for a missing file rather than failing, while a read of it gives
    // NotFound.
    EXPECT_EQ(call(bridge, "fs.exists", {{"path", "nothing"}, {"base", "document"}}).value(), false);
    Answer missing = call(bridge, "fs.read_text_file", {{"path", "nothing"}, {"base", "document"}});
    EXPECT_EQ(missing.error(), "fs.read_text_file|NotFound|No such file or directory (os error 2)");
    // An unknown base name is an argument error, not a scope refusal.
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
    // path.join resolves ".." as text: "/a", "b/", "../c" and "d.txt" give /a/c/d.txt. dirname of
    // a bare name is ".", basename ignores a trailing slash, extname has no dot, and normalize
    // drops ".", ".." and the trailing slash.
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
        {"app.version", json::object(), std::string(tavuro::VERSION)},
        {"app.framework_version", json::object(), "WebKitGTK 2.50.6"},
    };
    for (const auto& row : rows) {
        Answer got = call(bridge, row.service, row.args);
        ASSERT_TRUE(got.ok()) << row.service << ": " << got.error();
        EXPECT_EQ(got.value(), row.expected) << row.service << " " << row.args.dump();
    }
}

TEST(ShellOpen, AdmitsOnlyMailTelephoneAndWebAddresses) {
    // Only http and https with a dotted host, or mailto and tel with something after the colon,
    // pass. Other schemes, bare paths and a leading space are refused.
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
    // Padded base64; a NUL byte and a 0xFF byte round-trip like any other.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xFF", 2), "AP8="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
    // Wrong padding length, data after padding, a character outside the alphabet and padding at
    // the start all decode to nullopt.
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "=AAA"})
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

}  // namespace
