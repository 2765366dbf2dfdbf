/*
 * Reads description JSON from outside with two bounds, total size and depth of nesting, and
 * reports any violation as a QvSimDescriptionError. ReadBounded collects a file's bytes in chunks
 * and stops as soon as they exceed the room given. ParseJson runs RapidJSON's iterative reader,
 * which does not recurse, through a NestingGuard that forwards each event to the document. The
 * guard refuses to open a level beyond c_maxNesting and records the key path that reached it.
 * ReadJsonFile chains the two.
 */
#include "sim/host/bounded_json.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "sim/host/host_plan.h"

namespace qvsim::desc {

// Every failure in this code goes through Fail; callers catch the error and add their own context
// in front.
void Fail(const std::string& what) { throw QvSimDescriptionError(what); }

namespace {

// The iterative flag parses without recursion, so stack use does not grow with the nesting; the
// guard's limit then bounds the document that is built.
constexpr unsigned c_parseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;

// Hands the reader's events to the document, and stops the reading where the
// nesting goes deeper than c_maxNesting, keeping the path of keys to it.
class NestingGuard {
public:
    // The guard keeps only a reference to the document it fills, so it must not outlive the
    // Populate call.
    explicit NestingGuard(rapidjson::Document& doc) : m_doc(doc) {}

    // Each value first counts as an element of an enclosing list, so Path can give its index;
    // returning false would stop the reader.
    bool Null() { return Scalar() && m_doc.Null(); }
    bool Bool(bool b) { return Scalar() && m_doc.Bool(b); }
    bool Int(int i) { return Scalar() && m_doc.Int(i); }
    bool Uint(unsigned i) { return Scalar() && m_doc.Uint(i); }
    bool Int64(int64_t i) { return Scalar() && m_doc.Int64(i); }
    bool Uint64(uint64_t i) { return Scalar() && m_doc.Uint64(i); }
    bool Double(double d) { return Scalar() && m_doc.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return Scalar() && m_doc.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return Scalar() && m_doc.String(s, n, copy); }
    // The reader calls Key only inside an object, so the frame stack is not empty here; each new
    // key overwrites the last.
    bool Key(const char* s, rapidjson::SizeType n, bool copy) {
        m_frames.back().key.assign(s, n);
        return m_doc.Key(s, n, copy);
    }
    bool StartObject() { return Open(false) && m_doc.StartObject(); }
    // The reader ends only what it opened, so the frame popped is the one that StartObject pushed.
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

    // Scalar never refuses; it exists only for the element count.
    bool Scalar() {
        if (!m_frames.empty() && m_frames.back().array) ++m_frames.back().count;
        return true;
    }

    // The new container first counts as an element of its parent list. With c_maxNesting at 64, 64
    // open frames are allowed and the 65th open fails, and the path of those 64 frames is kept.
    // The fallback text covers a path that comes out empty.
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

    // For {"devices":[{"smi":[...]}]}, the frames are an object at "devices", a list with count 1,
    // and an object at "smi", which gives "devices[0].smi".
    std::string Path() const {
        // Keys are shortened: the message names a place, it does not repeat the file.
        constexpr std::size_t c_keyShown = 64;
        std::string path;
        for (const auto& f : m_frames) {
            if (f.array) {
                path += '[';
                // count is raised when an element begins, so the element being read has index
                // count − 1.
                path += std::to_string(f.count - 1);
                path += ']';
            } else {
                if (!path.empty()) path += ".";
                // A key longer than 64 characters shows as its first 64 and "...".
                path += f.key.size() > c_keyShown ? f.key.substr(0, c_keyShown) + "..." : f.key;
            }
        }
        return path;
    }

    rapidjson::Document& m_doc;
    std::vector<Frame> m_frames;
    std::string m_tooDeep;
};

}  // namespace

// At most room bytes plus one 64 KiB chunk are held before a file that never ends is refused. The
// message always names the overall limit, even when room is smaller.
std::string ReadBounded(const std::string& path, std::size_t room) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot be read");
    std::string text;
    char buffer[65536];
    // The stream turns false once a read hits the end; gcount still appends the short last chunk.
    while (in) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > room) {
            Fail("larger than " + std::to_string(c_maxDescriptionBytes >> 20) + " MiB (a description with its includes)");
        }
    }
    // bad tells a real read error apart from the normal end of the file.
    if (in.bad()) Fail("cannot be read");
    return text;
}

void ParseJson(const std::string& text, rapidjson::Document& doc) {
    if (text.size() > c_maxDescriptionBytes) {
        Fail("the description is larger than " + std::to_string(c_maxDescriptionBytes >> 20) + " MiB");
    }
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    rapidjson::Reader reader;
    std::string tooDeep;
    // Document::Populate hands this callback the document to fill, and the guard wraps it.
    auto generate = [&](rapidjson::Document& target) {
        NestingGuard guard(target);
        bool ok = !reader.Parse<c_parseFlags>(input, guard).IsError();
        // The path is copied out before the guard goes out of scope.
        tooDeep = guard.TooDeep();
        return ok;
    };
    doc.Populate(generate);
    // Stopping for depth also leaves a reader error, a termination, so the depth is checked first
    // to give the clearer message.
    if (!tooDeep.empty()) Fail(tooDeep + ": nested deeper than " + std::to_string(c_maxNesting) + " levels");
    if (reader.HasParseError()) {
        // The offset is counted in bytes into text.
        Fail(std::string("not valid JSON at offset ") + std::to_string(reader.GetErrorOffset()) + ": " +
             rapidjson::GetParseError_En(reader.GetParseErrorCode()));
    }
}

void ReadJsonFile(const std::string& path, rapidjson::Document& doc) {
    ParseJson(ReadBounded(path, c_maxDescriptionBytes), doc);
}

}  // namespace qvsim::desc
