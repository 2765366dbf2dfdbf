#pragma once
// The driver's "tag: value" texts handed to callers as one line of items:
// every line that holds a colon becomes the tag with its colon, the value
// trimmed of blanks and tabs at both ends, and ";". Lines without a colon are
// left out (GetKVData of key_value_text.h is the form that refuses them).

#include <string>
#include <string_view>

#include "qvsml/return.h"

namespace qvsml {

enum class QvTagCase { Keep, Lower };

std::string FlattenTagLines(std::string_view text, QvTagCase letters = QvTagCase::Keep);

// Blanks and tabs trimmed from both ends.
std::string_view TrimBlanksTabs(std::string_view text);

// A serial number (board or chip) into a caller's buffer: *length in is the
// room, out the serial's length + 1; 10 when the room is smaller, else at most
// 31 characters and a NUL are copied (a longer serial is cut, its full length
// reported) and 0.
QvSmlReturn CopySerial(const std::string& serial, char* buffer, unsigned* length);

}  // namespace qvsml
