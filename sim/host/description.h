#pragma once
// Reading a description into one JSON document. A description is outside
// input: its size and its nesting are bounded (bounded_json.h). A description
// file may include others (shared templates under sim/hosts/templates/);
// sim/README.md, "Includes", gives the rules.

#include <string>

#include <rapidjson/document.h>

#include "sim/host/bounded_json.h"

namespace qvsim::desc {

// Files included in all, and includes inside includes.
inline constexpr unsigned c_maxIncludes = 64;
inline constexpr unsigned c_maxIncludeDepth = 8;

// Reads the description file at `path` with its includes merged in; the
// result has no "include" member. Messages start with the path, and name
// the chain of includes that led to a faulty file.
void ReadDescription(const std::string& path, rapidjson::Document& doc);

}  // namespace qvsim::desc
