#include "sim/host/description.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

#include <sys/stat.h>

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "sim/host/json_access.h"

namespace qvsim::desc {
namespace {

constexpr unsigned c_parseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;

// Hands the reader's events to the document, and stops the reading where the
// nesting goes deeper than c_maxNesting, keeping the path of keys to it.
class NestingGuard {
public:
    explicit NestingGuard(rapidjson::Document& doc) : m_doc(doc) {}

    bool Null() { return Scalar() && m_doc.Null(); }
    bool Bool(bool b) { return Scalar() && m_doc.Bool(b); }
    bool Int(int i) { return Scalar() && m_doc.Int(i); }
    bool Uint(unsigned i) { return Scalar() && m_doc.Uint(i); }
    bool Int64(int64_t i) { return Scalar() && m_doc.Int64(i); }
    bool Uint64(uint64_t i) { return Scalar() && m_doc.Uint64(i); }
    bool Double(double d) { return Scalar() && m_doc.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return Scalar() && m_doc.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return Scalar() && m_doc.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) {
        m_frames.back().key.assign(s, n);
        return m_doc.Key(s, n, copy);
    }
    bool StartObject() { return Open(false) && m_doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        m_frames.pop_back();
        return m_doc.EndObject(n);
    }
    bool StartArray() { return Open(true) && m_doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        m_frames.pop_back();
        return m_doc.EndArray(n);
    }

    // The key path ("devices[0].smi") below which the nesting went too deep,
    // or "" when it did not.
    const std::string& TooDeep() const { return m_tooDeep; }

private:
    struct Frame {
        bool array = false;
        std::size_t count = 0;   // elements begun, for a list
        std::string key;         // the current key, for an object
    };

    bool Scalar() {
        if (!m_frames.empty() && m_frames.back().array) ++m_frames.back().count;
        return true;
    }

    bool Open(bool array) {
        Scalar();
        if (m_frames.size() >= c_maxNesting) {
            m_tooDeep = Path();
            if (m_tooDeep.empty()) m_tooDeep = "the description";
            return false;
        }
        m_frames.push_back({array, 0, {}});
        return true;
    }

    std::string Path() const {
        // Keys are shortened: the message names a place, it does not repeat the file.
        constexpr std::size_t c_keyShown = 64;
        std::string path;
        for (const auto& f : m_frames) {
            if (f.array) {
                path += "[" + std::to_string(f.count - 1) + "]";
            } else {
                if (!path.empty()) path += ".";
                path += f.key.size() > c_keyShown ? f.key.substr(0, c_keyShown) + "..." : f.key;
            }
        }
        return path;
    }

    rapidjson::Document& m_doc;
    std::vector<Frame> m_frames;
    std::string m_tooDeep;
};

// The whole file, refused when it holds more than `room` bytes: a device
// such as /dev/zero never ends.
std::string ReadBounded(const std::string& path, std::size_t room) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot be read");
    std::string text;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > room) {
            Fail("larger than " + std::to_string(c_maxDescriptionBytes >> 20) + " MiB (a description with its includes)");
        }
    }
    if (in.bad()) Fail("cannot be read");
    return text;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string Folder(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A relative path of names: no leading '/', no empty, '.' or '..' component.
bool PlainRelative(const std::string& path) { return !path.empty() && path.front() != '/' && QvSimPlainNames(path); }

// Keys that other readers of the description (the compute-runtime stand-in)
// take from the host's own file, which they read without its includes.
const char* const c_hostOnlyKeys[] = {"devices", "numa_nodes", "runtime"};

// Merges a description file and, before it, the files it includes, depth
// first, into one document. Each included file is merged once.
class IncludeReader {
public:
    IncludeReader(const std::string& top, rapidjson::Document& out) : m_out(out) {
        m_root = RealPath(Folder(top));
        m_out.SetObject();
    }

    void ReadTop(const std::string& path) {
        rapidjson::Document file;
        std::string text = ReadBounded(path, c_maxDescriptionBytes);
        m_bytes = text.size();
        ParseJson(text, file);
        if (!file.IsObject()) Fail("the description is a JSON object");
        std::string real = RealPath(path);
        m_chain.push_back(real);
        m_done.insert(real);
        Apply(file, Folder(path));
    }

private:
    // The file's includes, then its own members, over what is merged so far.
    void Apply(rapidjson::Document& file, const std::string& folder) {
        if (const JsonValue* include = Member(file, "include")) {
            std::vector<std::string> paths;
            if (include->IsString()) {
                paths.push_back(include->GetString());
            } else if (include->IsArray()) {
                for (const auto& p : include->GetArray()) {
                    if (!p.IsString()) Fail("include: a path or a list of paths");
                    paths.push_back(p.GetString());
                }
            } else {
                Fail("include: a path or a list of paths");
            }
            for (const auto& p : paths) Include(p, folder);
        }
        if (file.HasMember("include")) file.EraseMember("include");
        MergeInto(m_out, file, m_out.GetAllocator());
    }

    void Include(const std::string& path, const std::string& folder) {
        const std::string where = "include '" + path + "': ";
        if (!PlainRelative(path)) Fail(where + "a relative path of names, without '.' or '..'");
        std::string real = RealPath(folder + "/" + path);
        if (real.empty()) Fail(where + "cannot be read");
        if (m_root.empty() || real.compare(0, m_root.size() + 1, m_root + "/") != 0) {
            Fail(where + "leads outside the description's folder " + m_root);
        }
        for (const auto& on : m_chain) {
            if (on == real) Fail(where + "a loop: " + Chain() + " -> " + real.substr(m_root.size() + 1));
        }
        if (!m_done.insert(real).second) return;
        if (m_done.size() > c_maxIncludes + 1) Fail(where + "more than " + std::to_string(c_maxIncludes) + " included files");
        if (m_chain.size() > c_maxIncludeDepth) {
            Fail(where + "includes nested deeper than " + std::to_string(c_maxIncludeDepth) + " files");
        }
        struct stat st {};
        if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) Fail(where + "not a regular file");
        try {
            rapidjson::Document file;
            std::string text = ReadBounded(real, c_maxDescriptionBytes - m_bytes);
            m_bytes += text.size();
            ParseJson(text, file);
            if (!file.IsObject()) Fail("an included file is a JSON object");
            for (const char* key : c_hostOnlyKeys) {
                if (file.HasMember(key)) {
                    Fail(std::string("'") + key + "' is written in the host's own description (other readers do not follow includes)");
                }
            }
            m_chain.push_back(real);
            Apply(file, Folder(real));
            m_chain.pop_back();
        } catch (const QvSimDescriptionError& e) {
            Fail(where + e.what());
        }
    }

    std::string Chain() const {
        std::string out;
        for (const auto& f : m_chain) out += (out.empty() ? "" : " -> ") + f.substr(m_root.size() + 1);
        return out;
    }

    rapidjson::Document& m_out;
    std::string m_root;                   // real path of the top description's folder
    std::vector<std::string> m_chain;     // real paths of the files being read, the top first
    std::set<std::string> m_done;         // real paths of the files merged (or being merged)
    std::size_t m_bytes = 0;              // bytes read so far
};

}  // namespace

void ParseJson(const std::string& text, rapidjson::Document& doc) {
    if (text.size() > c_maxDescriptionBytes) {
        Fail("the description is larger than " + std::to_string(c_maxDescriptionBytes >> 20) + " MiB");
    }
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    rapidjson::Reader reader;
    std::string tooDeep;
    auto generate = [&](rapidjson::Document& target) {
        NestingGuard guard(target);
        bool ok = !reader.Parse<c_parseFlags>(input, guard).IsError();
        tooDeep = guard.TooDeep();
        return ok;
    };
    doc.Populate(generate);
    if (!tooDeep.empty()) Fail(tooDeep + ": nested deeper than " + std::to_string(c_maxNesting) + " levels");
    if (reader.HasParseError()) {
        Fail(std::string("not valid JSON at offset ") + std::to_string(reader.GetErrorOffset()) + ": " +
             rapidjson::GetParseError_En(reader.GetParseErrorCode()));
    }
}

void ReadDescription(const std::string& path, rapidjson::Document& doc) {
    try {
        IncludeReader reader(path, doc);
        reader.ReadTop(path);
    } catch (const QvSimDescriptionError& e) {
        Fail(path + ": " + e.what());
    }
}

}  // namespace qvsim::desc
