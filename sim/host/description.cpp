#include "sim/host/description.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

#include <sys/stat.h>

#include "sim/host/json_access.h"

namespace qvsim::desc {
namespace {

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


void ReadDescription(const std::string& path, rapidjson::Document& doc) {
    try {
        IncludeReader reader(path, doc);
        reader.ReadTop(path);
    } catch (const QvSimDescriptionError& e) {
        Fail(path + ": " + e.what());
    }
}

}  // namespace qvsim::desc
