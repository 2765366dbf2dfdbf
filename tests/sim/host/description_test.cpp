// Reading a description file: includes merged in order and kept inside the
// description's folder, and the bounds on size and nesting.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/host/host_plan.h"

namespace {

namespace fs = std::filesystem;
using qvsim::QvSimEntry;
using qvsim::QvSimPlan;

// A folder of description files, removed at the end of the test.
class DescriptionFolder {
public:
    DescriptionFolder() {
        std::string pattern = (fs::temp_directory_path() / "qv-description-XXXXXX").string();
        m_root = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~DescriptionFolder() { fs::remove_all(m_root); }
    DescriptionFolder(const DescriptionFolder&) = delete;
    DescriptionFolder& operator=(const DescriptionFolder&) = delete;

    std::string Write(const std::string& name, const std::string& text) const {
        fs::path path = fs::path(m_root) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};

std::string Content(const QvSimPlan& plan, const std::string& path) {
    auto it = plan.entries.find(path);
    return it == plan.entries.end() ? "(none)" : it->second.content;
}

// The description error that `build` throws, or "(accepted)".
std::string ErrorOf(const std::function<void()>& build) {
    try {
        build();
        return "(accepted)";
    } catch (const qvsim::QvSimDescriptionError& e) {
        return e.what();
    }
}

std::string LoadError(const std::string& path) {
    return ErrorOf([&] { qvsim::QvSimLoadPlan(path); });
}

std::string BuildError(const std::string& json) {
    return ErrorOf([&] { qvsim::QvSimBuildPlan(json); });
}

// The order of merging: an included file's own includes before it, the
// listed files in order, the including file last; a file included twice is
// merged once, at its first place; objects merge key by key.
TEST(SimHostDescription, IncludesMergeDepthFirstAndTheHostWins) {
    DescriptionFolder folder;
    folder.Write("templates/base.json", R"({"files": {"/a": "base\n", "/b": "base\n", "/c": "base\n", "/d": "base\n"}})");
    folder.Write("templates/one.json", R"({"include": "base.json", "files": {"/b": "one\n", "/c": "one\n"}})");
    folder.Write("templates/two.json", R"({"include": ["base.json"], "files": {"/a": null, "/c": "two\n"}})");
    std::string host = folder.Write("host.json", R"({
        "include": ["templates/one.json", "templates/two.json"],
        "files": {"/d": "host\n", "/e": "host\n"},
        "templates": {"t": {"card_name": "HOST"}},
        "devices": [{"pci": "0000:03:00.0", "template": "t"}]})");
    QvSimPlan plan = qvsim::QvSimLoadPlan(host);
    const std::pair<const char*, const char*> want[] = {
        {"/a", "(none)"},   // null in a later file removes what an earlier one gave
        {"/b", "one\n"},    // the second include of base.json does not undo one.json
        {"/c", "two\n"},    // the later include wins
        {"/d", "host\n"},   // the including file wins
        {"/e", "host\n"},
    };
    for (const auto& [path, text] : want) EXPECT_EQ(Content(plan, path), text) << path;
    EXPECT_EQ(Content(plan, "/sys/devices/pci0000:03/0000:03:00.0/smi/showcardname"), "HOST\n");
}

TEST(SimHostDescription, IncludesThatLeaveTheFolderLoopOrOverflowAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;   // written before the host
        std::string include;                                       // the host's "include" value
        const char* mentions;
    };
    std::vector<std::pair<std::string, std::string>> deep;
    for (int i = 0; i < 9; ++i) {
        deep.push_back({"d" + std::to_string(i) + ".json", "{\"include\": \"d" + std::to_string(i + 1) + ".json\"}"});
    }
    deep.push_back({"d9.json", "{}"});
    std::vector<std::pair<std::string, std::string>> many;
    std::string manyList;
    for (int i = 0; i < 65; ++i) {
        many.push_back({"m" + std::to_string(i) + ".json", "{}"});
        manyList += std::string(i ? ", " : "") + "\"m" + std::to_string(i) + ".json\"";
    }
    const Case cases[] = {
        {"climbs", {}, R"("../outside.json")", "without '.' or '..'"},
        {"absolute", {}, R"("/etc/hostname")", "without '.' or '..'"},
        {"missing", {}, R"("nope.json")", "include 'nope.json': cannot be read"},
        {"not a path", {}, "7", "include: a path or a list of paths"},
        {"a folder", {{"dir/x.json", "{}"}}, R"("dir")", "include 'dir': not a regular file"},
        {"loop", {{"a.json", R"({"include": "b.json"})"}, {"b.json", R"({"include": "a.json"})"}}, R"("a.json")",
         "include 'a.json': include 'b.json': include 'a.json': a loop: host.json -> a.json -> b.json -> a.json"},
        {"itself", {}, R"("host.json")", "a loop: host.json -> host.json"},
        {"not an object", {{"list.json", "[1]"}}, R"("list.json")", "include 'list.json': an included file is a JSON object"},
        {"bad JSON", {{"bad.json", "{"}}, R"("bad.json")", "include 'bad.json': not valid JSON at offset 1"},
        {"devices", {{"dev.json", R"({"devices": []})"}}, R"("dev.json")", "'devices' is written in the host's own description"},
        {"runtime", {{"rt.json", R"({"runtime": {}})"}}, R"("rt.json")", "'runtime' is written in the host's own description"},
        {"nested too deep", deep, R"("d0.json")", "includes nested deeper than 8 files"},
        {"too many", many, "[" + manyList + "]", "include 'm64.json': more than 64 included files"},
    };
    for (const auto& c : cases) {
        DescriptionFolder folder;
        for (const auto& [name, text] : c.files) folder.Write(name, text);
        std::string host = folder.Write("host.json", "{\"include\": " + c.include + "}");
        std::string error = LoadError(host);
        EXPECT_EQ(error.rfind(host + ": ", 0), 0u) << c.name << ": " << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.name << ": " << error;
    }
}

// A link inside the folder may not lead an include out of it.
TEST(SimHostDescription, IncludeThroughALinkOutOfTheFolderIsRefused) {
    DescriptionFolder outside;
    outside.Write("secret.json", R"({"files": {"/x": "outside\n"}})");
    DescriptionFolder folder;
    fs::create_symlink(outside.Root(), folder.Path("templates"));
    std::string host = folder.Write("host.json", R"({"include": "templates/secret.json"})");
    EXPECT_NE(LoadError(host).find("leads outside the description's folder"), std::string::npos) << LoadError(host);
}

// Description text read without its file has no folder to include from.
TEST(SimHostDescription, TextWithoutAFileCannotInclude) {
    EXPECT_NE(BuildError(R"({"include": "templates/telemetry.json"})").find("include: only a description read from its file"),
              std::string::npos);
}

// Outside input is bounded: nesting that would overflow the reader's stack and
// a file that never ends are refused with the key or the file named.
TEST(SimHostDescription, NestingAndSizeAreBounded) {
    auto nested = [](int lists) { return "{\"future\": " + std::string(lists, '[') + std::string(lists, ']') + "}"; };
    EXPECT_EQ(BuildError(nested(63)), "(accepted)") << "64 levels with the top object";
    const std::string one = BuildError(nested(64));
    std::string path = "future";
    for (int i = 0; i < 63; ++i) path += "[0]";
    EXPECT_EQ(one, path + ": nested deeper than 64 levels");
    std::string keys = "{\"devices\": [{\"smi\": ";
    for (int i = 0; i < 100000; ++i) keys += "{\"k\": ";
    const std::string named = BuildError(keys);
    EXPECT_EQ(named.rfind("devices[0].smi.k.k.k", 0), 0u) << named.substr(0, 80);

    DescriptionFolder folder;
    const std::string deep = folder.Write("deep.json", nested(1000000));
    EXPECT_EQ(LoadError(deep).rfind(deep + ": future[0][0]", 0), 0u);
    EXPECT_EQ(LoadError("/dev/zero"), "/dev/zero: larger than 16 MiB (a description with its includes)");
    folder.Write("big.json", "{\"pad\": \"" + std::string(9u << 20, 'x') + "\"}");
    const std::string host = folder.Write("host.json", R"({"include": ["big.json"], "pad": ")" + std::string(8u << 20, 'y') + "\"}");
    EXPECT_NE(LoadError(host).find("include 'big.json': larger than 16 MiB"), std::string::npos)
        << "the bound holds for the files together";
}

}  // namespace
