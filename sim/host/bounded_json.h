#pragma once
// Reading JSON that comes from outside (a host description): its size and its
// nesting are bounded, so /dev/zero or a file of a million brackets is refused
// with a message instead of exhausting memory or the stack. The simulated host
// and the compute-runtime stand-in read descriptions through it alike.

#include <cstddef>
#include <string>

#include <rapidjson/document.h>

namespace qvsim::desc {

// The description and every file it includes, together.
inline constexpr std::size_t c_maxDescriptionBytes = std::size_t{16} << 20;
// Levels of lists and objects inside one another.
inline constexpr unsigned c_maxNesting = 64;

// Throws QvSimDescriptionError with the text.
[[noreturn]] void Fail(const std::string& what);

// Parses JSON text (comments and trailing commas are accepted) into `doc`.
// Throws QvSimDescriptionError naming the offset of a syntax error, or the key
// below which the nesting goes too deep.
void ParseJson(const std::string& text, rapidjson::Document& doc);

// The whole file, refused when it holds more than `room` bytes: a device
// such as /dev/zero never ends.
std::string ReadBounded(const std::string& path, std::size_t room);

// The JSON file at `path` alone (no includes followed), within the bounds above.
void ReadJsonFile(const std::string& path, rapidjson::Document& doc);

}  // namespace qvsim::desc
