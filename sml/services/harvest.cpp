/*
 * Reads die 0's "showharvest" file once and stores its "tag: value" lines in the caller's record,
 * flattened into one text; a device without the file is refused before any read, and a failed read
 * returns its code.
 */
#include "sml/services/harvest.h"

#include <string>

#include "sml/core/attributes.h"
#include "sml/core/text_copy.h"
#include "sml/services/tag_text.h"

namespace qvsml {
namespace {

constexpr const char* c_sysfsHarvest = "showharvest";
// The record's size less one: the flattened text is cut to this many characters before the copy.
constexpr std::size_t c_harvestChars = QV_SML_HARVEST_INFO_SIZE - 1;

}  // namespace

QvSmlReturn QvHarvest::GetHarvestInfo(IQvDevice* device, QvSmlHarvestInfo* info) {
    const QvAttributes die0 = QvAttributes::OfDie(*device, 0);
    if (!die0.Exists(c_sysfsHarvest)) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = die0.Read(c_sysfsHarvest, text);
    if (rc != QV_SML_SUCCESS) return rc;
    CopyTruncated(info->text, FlattenTagLines(text).substr(0, c_harvestChars));
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
