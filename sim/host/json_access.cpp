/*
 * Reads typed members from rapidjson values and reports a wrong kind through Fail, naming the
 * place as "where.key". Member is the base of every accessor and treats a null member as absent,
 * so each *Or accessor also falls back on null. Number accepts unsigned or non-negative JSON
 * integers and texts in any base. SignedOr, TextOr and NumberOr build on it. MergeInto deep-merges
 * one object over another using the target document's allocator.
 */
#include "sim/host/json_access.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qvsim::desc {

const JsonValue* Member(const JsonValue& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    // Writing null in a description therefore selects the fallback, just as leaving the key out
    // does.
    if (it == object.MemberEnd() || it->value.IsNull()) return nullptr;
    return &it->value;
}

const JsonValue* ArrayMember(const JsonValue& object, const char* key, const std::string& where) {
    const JsonValue* v = Member(object, key);
    if (v && !v->IsArray()) Fail((where.empty() ? "" : where + ".") + key + ": a list");
    return v;
}

const JsonValue* ObjectMember(const JsonValue& object, const char* key, const std::string& where) {
    const JsonValue* v = Member(object, key);
    if (v && !v->IsObject()) Fail((where.empty() ? "" : where + ".") + key + ": an object");
    return v;
}

const JsonValue& Required(const JsonValue& object, const char* key, const std::string& where) {
    const JsonValue* v = Member(object, key);
    if (!v) Fail(where + "." + key + ": required");
    return *v;
}

const JsonValue& SectionOrEmpty(const JsonValue& object, const char* key) {
    // The object is static, so the returned reference stays valid after the call; every caller
    // shares it.
    static const JsonValue empty(rapidjson::kObjectType);
    const JsonValue* v = Member(object, key);
    return v ? *v : empty;
}

unsigned long long Number(const JsonValue& value, const std::string& where) {
    if (value.IsUint64()) return value.GetUint64();
    // A negative integer falls past both checks and is not a text, so it fails below.
    if (value.IsInt64() && value.GetInt64() >= 0) return static_cast<unsigned long long>(value.GetInt64());
    if (value.IsString()) {
        std::string text = value.GetString();
        errno = 0;
        char* end = nullptr;
        // Base 0 reads "0x4180" as hex, "017" as octal and "17" as decimal. The end check rejects
        // trailing text such as "12abc", and errno rejects overflow.
        unsigned long long n = std::strtoull(text.c_str(), &end, 0);
        if (!text.empty() && errno == 0 && end && *end == '\0') return n;
    }
    Fail(where + ": expected a non-negative number");
}

unsigned long long NumberOr(const JsonValue& object, const char* key, unsigned long long fallback,
                            const std::string& where) {
    const JsonValue* v = Member(object, key);
    return v ? Number(*v, where + "." + key) : fallback;
}

long long SignedOr(const JsonValue& object, const char* key, long long fallback, const std::string& where) {
    const JsonValue* v = Member(object, key);
    if (!v) return fallback;
    // Negative JSON integers are taken here; anything else must pass Number.
    if (v->IsInt64()) return v->GetInt64();
    return static_cast<long long>(Number(*v, where + "." + key));
}

double DoubleOr(const JsonValue& object, const char* key, double fallback, const std::string& where) {
    const JsonValue* v = Member(object, key);
    if (!v) return fallback;
    // Integers are accepted too and converted to double.
    if (v->IsNumber()) return v->GetDouble();
    Fail(where + "." + key + ": expected a number");
}

std::string TextOr(const JsonValue& object, const char* key, const std::string& fallback, const std::string& where) {
    const JsonValue* v = Member(object, key);
    if (!v) return fallback;
    if (v->IsString()) return v->GetString();
    // A JSON number 17 becomes "17"; a negative or fractional number fails inside Number.
    if (v->IsNumber()) return std::to_string(Number(*v, where + "." + key));
    Fail(where + "." + key + ": expected a text");
}

bool BoolOr(const JsonValue& object, const char* key, bool fallback, const std::string& where) {
    const JsonValue* v = Member(object, key);
    if (!v) return fallback;
    if (v->IsBool()) return v->GetBool();
    Fail(where + "." + key + ": expected true or false");
}

std::string Lines(const JsonValue& array, const std::string& where) {
    std::string out;
    for (const auto& line : array.GetArray()) {
        if (!line.IsString()) Fail(where + ": every line must be a text");
        // Each text gets its own newline, so ["a","b"] gives "a\nb\n", and an empty list gives "".
        out += line.GetString();
        out += '\n';
    }
    return out;
}

std::string Hex(unsigned long long value, int width) {
    char buffer[32];
    // Width is a minimum: Hex(5) gives "0x0005", and Hex(0x12345) keeps all five digits.
    std::snprintf(buffer, sizeof buffer, "0x%0*llx", width, value);
    return buffer;
}

void MergeInto(JsonValue& target, const JsonValue& source, JsonAllocator& alloc) {
    for (const auto& item : source.GetObject()) {
        auto it = target.FindMember(item.name);
        // For example, target {a:{x:1,y:2}} merged with {a:{y:3},b:4} becomes {a:{x:1,y:3},b:4}.
        if (it != target.MemberEnd() && it->value.IsObject() && item.value.IsObject()) {
            MergeInto(it->value, item.value, alloc);
        } else if (it != target.MemberEnd()) {
            it->value.CopyFrom(item.value, alloc);
        } else {
            // The name and value are copied into the target's allocator, so the result does not
            // depend on the source document's memory.
            JsonValue name(item.name, alloc);
            JsonValue copy(item.value, alloc);
            target.AddMember(name, copy, alloc);
        }
    }
}

}  // namespace qvsim::desc
