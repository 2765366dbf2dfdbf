#pragma once
// Reading a description into one JSON document. A description is outside
// input: its size and its nesting are bounded, so /dev/zero or a file of a
// million brackets is refused with a message instead of exhausting memory or
// the stack. A description file may include others (shared templates under
// sim/hosts/templates/); sim/README.md, "Includes", gives the rules.

#include <cstddef>
#include <string>

#include <rapidjson/document.h>

namespace qvsim::desc {

// The description and every file it includes, together.
inline constexpr std::size_t c_maxDescriptionBytes = std::size_t{16} << 20;
// Levels of lists and objects inside one another.
inline constexpr unsigned c_maxNesting = 64;
// Files included in all, and includes inside includes.
inline constexpr unsigned c_maxIncludes = 64;
inline constexpr unsigned c_maxIncludeDepth = 8;

// Parses JSON text (comments and trailing commas are accepted) into `doc`.
// Throws QvSimDescriptionError naming the offset of a syntax error, or the key
// below which the nesting goes too deep.
void ParseJson(const std::string& text, rapidjson::Document& doc);

// Reads the description file at `path` with its includes merged in; the
// result has no "include" member. Messages start with the path, and name
// the chain of includes that led to a faulty file.
void ReadDescription(const std::string& path, rapidjson::Document& doc);

}  // namespace qvsim::desc
