#pragma once
// Reading the members of a description: each accessor names the key it found
// wrong (as "devices[0].smi.x: ...") instead of letting the JSON reader abort
// on the wrong kind of value.

#include <string>

#include <rapidjson/document.h>

#include "sim/host/bounded_json.h"
#include "sim/host/host_plan.h"

// The description's reader and plan builder, internal to the simulated host.
namespace qvsim::desc {

using JsonValue = rapidjson::Value;
using JsonAllocator = rapidjson::Document::AllocatorType;

// The member, or nullptr when it is absent or null.
const JsonValue* Member(const JsonValue& object, const char* key);
// A member that must be a list (or an object) when present.
const JsonValue* ArrayMember(const JsonValue& object, const char* key, const std::string& where);
const JsonValue* ObjectMember(const JsonValue& object, const char* key, const std::string& where);
const JsonValue& Required(const JsonValue& object, const char* key, const std::string& where);
// The member when present, else an empty object, so optional sections read alike.
const JsonValue& SectionOrEmpty(const JsonValue& object, const char* key);

// Numbers may be written as JSON numbers or as texts in any base ("0x4180", "17").
unsigned long long Number(const JsonValue& value, const std::string& where);
unsigned long long NumberOr(const JsonValue& object, const char* key, unsigned long long fallback,
                            const std::string& where);
long long SignedOr(const JsonValue& object, const char* key, long long fallback, const std::string& where);
double DoubleOr(const JsonValue& object, const char* key, double fallback, const std::string& where);
std::string TextOr(const JsonValue& object, const char* key, const std::string& fallback, const std::string& where);
bool BoolOr(const JsonValue& object, const char* key, bool fallback, const std::string& where);
// A list of texts, each ending in a newline.
std::string Lines(const JsonValue& array, const std::string& where);

// "0x" and at least `width` lower-case hexadecimal digits.
std::string Hex(unsigned long long value, int width = 4);

// Deep merge of `source` over `target`: objects merge member by member (in the
// target's order, new members after), everything else replaces.
void MergeInto(JsonValue& target, const JsonValue& source, JsonAllocator& alloc);

}  // namespace qvsim::desc
