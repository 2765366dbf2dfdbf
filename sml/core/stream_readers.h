#pragma once
// Readers of a stream the caller opened, one line per call: a single value,
// an array of values, or every "tag: value" line flattened into one text.
// These throw the bare QvSmlReturn value; the public service operation catches
// it and returns it. A value whose text fails to convert gives
// QV_SML_SYSFS_ERROR (4), except where stoi (number_text.h) answers 3 for a
// text holding "not support". Also the writer of a line's last element into an
// open stream.

#include "qvsml/return.h"

#include <istream>
#include <ostream>
#include <string>

namespace qvsml {

// ---- Single-value stream readers (throwing) -----------------------------------
// Each reads the next line of the stream and throws 4 when there is none (end
// of stream, or a file stream that did not open); then converts the part of the
// line named below and throws what the conversion throws. The output is written
// only on success.

// The text after the first ':' (whole line when none), untrimmed.
void GetValue(std::istream& stream, std::string& value);
// After the first ':' (whole line when none), stoi base 10.
void GetValue(std::istream& stream, int& value);
// After the first ':', stoi in the given base, stored as unsigned; a line
// without ':' throws 4.
void GetValue(std::istream& stream, unsigned& value, int base = 10);
// After the first ':' (whole line when none), stoi base 10; outside 0..65535
// throws 4.
void GetValue(std::istream& stream, unsigned short& value);
// After the first ':' (whole line when none), stol.
void GetValue(std::istream& stream, long& value);
// After the first ':' (whole line when none), stoul base 10.
void GetValue(std::istream& stream, unsigned long& value);
// After the first space (whole line when none), stoi base 10.
void GetValueSpace(std::istream& stream, unsigned& value);
// The whole line, stoi base 0 (decimal, 0x hexadecimal, leading-0 octal).
void GetValueD(std::istream& stream, int& value);
void GetValueD(std::istream& stream, unsigned& value);
// The whole line, stoul base 10 (not base 0: "0x10" gives 0).
void GetValueD(std::istream& stream, unsigned long& value);

// ---- Array readers (throwing) -------------------------------------------------
// Read the next line (throw 4 when none), keep the text after the first ':'
// (whole line when none), set values[0..count-1] to fill, then extract up to
// count values in order, stopping at the first that fails (a malformed value
// leaves 0 in its slot). Missing values are not reported.

void GetArrayValue(std::istream& stream, int* values, unsigned count, int fill);
void GetArrayValue(std::istream& stream, unsigned* values, unsigned count, unsigned fill);
// As GetArrayValue, the values in hexadecimal ("0x" optional).
void GetHexArrayValue(std::istream& stream, unsigned* values, unsigned count, unsigned fill);

// ---- Tag flattening (throwing) ------------------------------------------------
// GetKVData (key_value_text.h) over the stream to its end; throws 4 instead of
// returning it.
void GetData(std::istream& stream, char* buffer, unsigned size);

// ---- Writer ---------------------------------------------------------------------

// Writes one text and "\n" into an open stream: the last element of a line
// whose first elements the caller wrote. 5 when the stream has failed.
QvSmlReturn WriteSysfs(std::ostream& stream, const std::string& text);

}  // namespace qvsml
