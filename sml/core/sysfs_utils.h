#pragma once
// Every family of the text helpers at once, for sources not yet moved onto the
// one they use: host files and listings (host_listing.h), number conversions
// (number_text.h), one value per line (line_values.h), stream readers
// (stream_readers.h), tagged and key-value text (key_value_text.h), device id
// lists (device_ids.h). A new source includes the family it needs.

#include "sml/core/device_ids.h"
#include "sml/core/host_listing.h"
#include "sml/core/key_value_text.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/stream_readers.h"
