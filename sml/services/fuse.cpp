/*
 * Reads a die's fuse-derived data. The showfuseinfo text is flattened into "tag:value;" items with
 * the chip serial decoded. Bit ranges come from the fusedump file through m_files in pieces of at
 * most 64 bits. Curve coefficients are read from fixed fuse words and divided by fixed or
 * fuse-chosen scales. The compute-core configuration id is read by writing a register address into
 * a register-dump file and reading the answer back. Virtual functions are refused for the fuse
 * text, serial and bit dumps; coefficients need a non-VF QVR or QVW device. Each die-less method
 * passes die 0.
 */
#include "sml/services/fuse.h"

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qvsml/host_root.h"
#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/host_listing.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/text_copy.h"
#include "sml/services/tag_text.h"

namespace qvsml {
namespace {

constexpr const char* c_sysfsFuse = "showfuseinfo";
constexpr const char* c_sysfsFuseDump = "fusedump";
constexpr const char* c_vfRegDumpFile = "regdump";  // a function of the virtualization driver has its own
constexpr std::string_view c_chipSerialTag = "chip serial:";
// The register address of the compute-core configuration id, as it is written.
constexpr const char* c_xcoreConfigIdInputAddr = "0x00400be0";
constexpr std::string_view c_registerValueWord = "val";

constexpr std::size_t c_chipSerialFields = 9;
constexpr std::size_t c_fuseInfoChars = QV_SML_FUSE_INFO_SIZE - 1;
constexpr unsigned c_maxBit = 31;
constexpr unsigned long c_signBit = 0x80000000ul;

// Fuse positions of the curve coefficients.
constexpr int c_coefFirstWord = 774;
constexpr int c_coefSecondRunWord = 798;
constexpr int c_scaleFactorWord = 764;
constexpr int c_qvr410CoefFirstWord = 858;
constexpr int c_qvr410CoefFirstBit = 20;
constexpr int c_qvr410CoefLastBit = 19;

using QvDivisors = float[QV_SML_CURVE_COEFS];

// Both triples of a curve divided by a, b, c in position order.
void ScaleRingosc(QvSmlCurveCoef& curve, float a, float b, float c) {
    const float divisors[3] = {a, b, c};
    for (int i = 0; i < QV_SML_CURVE_COEFS; ++i) curve.coef[i] /= divisors[i % 3];
}

void ScaleLeakage(QvSmlCurveCoef& curve, unsigned factor) {
    for (int i = 0; i < QV_SML_CURVE_COEFS; ++i) curve.coef[i] /= static_cast<float>(i < 3 ? factor : 1000u);
}

void ScaleQvr410Leakage(QvSmlCurveCoef& curve, const QvDivisors& divisors) {
    for (int i = 0; i < QV_SML_CURVE_COEFS; ++i) curve.coef[i] /= divisors[i];
}

// A 16-bit coefficient above 0x7FFF, negated in 32 bits with bit 15 then
// inverted: 0x8001 .. 0xFFFF become -(value - 0x8000), 0x8000 becomes -65536.
void FixSign16(float& coef) {
    if (!(coef > 32767.0f && coef < 2147483648.0f)) return;  // also a coefficient left unread
    const int32_t value = static_cast<int32_t>(coef);
    coef = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(-value) ^ 0x8000u));
}

bool ServesCoef(const IQvDevice& device) {
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    return (brand == QV_SML_BRAND_QVR || brand == QV_SML_BRAND_QVW) && !device.IsVf();
}

}  // namespace

// Any text with fewer than nine dash-separated fields, or with one of the first nine not
// hexadecimal, is returned unchanged; fields after the ninth are ignored.
std::string QvFuse::ParseChipSerial(const std::string& text) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t dash = text.find('-', start);
        fields.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (fields.size() < c_chipSerialFields) return text;
    int values[c_chipSerialFields];
    for (std::size_t i = 0; i < c_chipSerialFields; ++i)
        if (!stoi_nt(fields[i], values[i], 16)) return text;
    std::string decoded(6, '0');
    // The first six values are written in reverse order, each as '0' plus its low byte. For
    // example, "1-2-3-4-5-6-7-85-3" becomes "654321_7_-5_3".
    for (int i = 0; i < 6; ++i) decoded[5 - i] = static_cast<char>('0' + (values[i] & 0xFF));
    // Bit 7 is read as a sign over a 7-bit magnitude, so 0x85 becomes -5.
    const auto signMagnitude = [](int value) { return (value & 0x80) ? -(value & 0x7F) : value; };
    return decoded + "_" + std::to_string(values[6]) + "_" + std::to_string(signMagnitude(values[7])) + "_" +
           std::to_string(signMagnitude(values[8]));
}

QvSmlReturn QvFuse::GetDieFuseInfo(IQvDevice& device, unsigned die, QvSmlFuseInfo* info) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string text;
    const QvSmlReturn rc = QvAttributes::OfDie(device, die).Read(c_sysfsFuse, text);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string flat;
    // Every line must contain a colon, or the whole reading fails with QV_SML_SYSFS_ERROR.
    for (QvLines lines(text); const std::string_view* line = lines.Next();) {
        const auto colon = line->find(':');
        if (colon == std::string_view::npos) return QV_SML_SYSFS_ERROR;
        // The tag keeps its colon, so items read as "tag:value;".
        const std::string_view tag = line->substr(0, colon + 1);
        std::string value(TrimBlanksTabs(line->substr(colon + 1)));
        if (tag == c_chipSerialTag) value = ParseChipSerial(value);
        flat.append(tag).append(value) += ';';
    }
    // Cut to one character less than the field size, leaving room for the terminator.
    CopyTruncated(info->text, flat.substr(0, c_fuseInfoChars));
    return QV_SML_SUCCESS;
}

QvSmlReturn QvFuse::GetFuseInfo(IQvDevice& device, QvSmlFuseInfo* info) { return GetDieFuseInfo(device, 0, info); }

QvSmlReturn QvFuse::GetDieChipSerial(IQvDevice& device, unsigned die, char* buffer, unsigned* length) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return FetchAndParse(device, die, SELVO_SMI_SHOWFUSEINFO, [&](std::string_view text) {
        for (QvLines lines(text); const std::string_view* line = lines.Next();) {
            const auto tag = line->find(c_chipSerialTag);
            if (tag == std::string_view::npos) continue;
            // Only the first line containing the tag is used; the text after the tag is trimmed of
            // blanks and tabs, then decoded.
            const std::string serial =
                ParseChipSerial(std::string(TrimBlanksTabs(line->substr(tag + c_chipSerialTag.size()))));
            return CopySerial(serial, buffer, length);
        }
        return QV_SML_SYSFS_ERROR;
    });
}

QvSmlReturn QvFuse::GetChipSerial(IQvDevice& device, char* buffer, unsigned* length) {
    return GetDieChipSerial(device, 0, buffer, length);
}

template <typename T>
QvSmlReturn QvFuse::DumpFuseSingle(const std::string& path, int startWord, int startBit, int endWord, int endBit,
                                   T& result, bool sign) {
    std::string line;
    // One exchange on the fusedump path: the formatted range goes in, and one line of answer comes
    // back.
    const QvSmlReturn rc = m_files->Ask(path, FormatLine(startWord, startBit, endWord, endBit), line);
    if (rc != QV_SML_SUCCESS) return rc;
    unsigned long value = 0;
    // Base 0 accepts "0x" hexadecimal as well as decimal.
    if (!stoul_nt(line, value, 0)) return QV_SML_SYSFS_ERROR;
    // 0x80000005 becomes -5; 0x80000000 itself is not above the sign bit and stays 2147483648.
    if (sign && value > c_signBit) {
        // Sign and magnitude: the magnitude is exact before it becomes a float.
        const long long negative = -static_cast<long long>(value - c_signBit);
        result = static_cast<T>(negative);
    } else {
        result = static_cast<T>(value);
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvFuse::DumpDieFuse(IQvDevice& device, unsigned die, int startWord, int startBit, int endWord,
                                int endBit, QvSmlFuseData* data) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The unsigned casts turn negative bit numbers into large values, so they fail the 31 limit as
    // well.
    if (startWord < 0 || endWord < 0 || static_cast<unsigned>(startBit) > c_maxBit ||
        static_cast<unsigned>(endBit) > c_maxBit || startWord > endWord ||
        (startWord == endWord && startBit > endBit))
        return QV_SML_INVALID_INPUT;
    const std::string path = QvAttributes::OfDie(device, die).Path(c_sysfsFuseDump);
    const long long last = static_cast<long long>(endWord) * 32 + endBit;
    data->count = 0;
    // Each piece begins at startBit of its word and spans 64 bits, so the word advances by two per
    // piece.
    for (long long w = startWord; w < endWord || (w == endWord && startBit <= endBit); w += 2) {
        unsigned long long& value = data->values[data->count];
        // For words 10 bit 4 to 13 bit 0, last is 416. The first piece starts at 324; 92 is above
        // 63, so it reads word 10 bit 4 to word 12 bit 3. The next starts at 388; 28 fits, so it
        // ends the range and count is 2.
        if (last - (w * 32 + startBit) <= 63) {
            const QvSmlReturn rc = DumpFuseSingle(path, static_cast<int>(w), startBit, endWord, endBit, value);
            ++data->count;  // the last piece counts even when its reading failed
            return rc;
        }
        const QvSmlReturn rc = DumpFuseSingle(path, static_cast<int>(w), startBit,
                                              static_cast<int>(w + (startBit + 63) / 32), (startBit + 63) % 32, value);
        if (rc != QV_SML_SUCCESS) return rc;
        // Reading stops once the values array is full, even when more of the range remains.
        if (++data->count == QV_SML_FUSE_DATA_VALUES) return QV_SML_SUCCESS;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvFuse::DumpFuse(IQvDevice& device, int startWord, int startBit, int endWord, int endBit,
                             QvSmlFuseData* data) {
    return DumpDieFuse(device, 0, startWord, startBit, endWord, endBit, data);
}

void QvFuse::DumpSingleCurveCoef(const std::string& path, int& w, QvSmlCurveCoef& curve) {
    // Failed readings leave their coefficients as they were.
    for (int i = 0; i < QV_SML_CURVE_COEFS; ++i) {
        // Each word holds two coefficients, low half first, so six coefficients take three words
        // and w moves on by 3.
        const int word = w + i / 2;
        const int low = (i % 2) * 16;
        (void)DumpFuseSingle(path, word, low, word, low + 15, curve.coef[i]);
    }
    // Only positions 1 and 4 are treated as signed 16-bit values.
    FixSign16(curve.coef[1]);
    FixSign16(curve.coef[4]);
    w += 3;
}

void QvFuse::DumpQvr410SingleCurveCoef(const std::string& path, int& w, QvSmlCurveCoef& curve) {
    for (float& coef : curve.coef) {
        (void)DumpFuseSingle(path, w, c_qvr410CoefFirstBit, w + 1, c_qvr410CoefLastBit, coef, true);
        ++w;
    }
}

void QvFuse::GetScaleFactor(const std::string& path, unsigned& first, unsigned& second) {
    unsigned v = 0;  // kept when a reading fails
    (void)DumpFuseSingle(path, c_scaleFactorWord, 14, c_scaleFactorWord, 15, v);
    // A reading of 1 gives 10, 16 gives 1 and anything else gives 100; the second pair maps to
    // 100, 10 and 1000.
    first = v == 1 ? 10 : v == 16 ? 1 : 100;
    (void)DumpFuseSingle(path, c_scaleFactorWord, 16, c_scaleFactorWord, 17, v);
    second = v == 1 ? 100 : v == 16 ? 10 : 1000;
}

QvSmlReturn QvFuse::GetDieCoef(IQvDevice& device, unsigned die, QvSmlAllCoef* coef) {
    if (!ServesCoef(device)) return QV_SML_NOT_SUPPORTED;
    if (device.IsQvr410Series()) return GetQvr410DieCoef(device, die, coef);
    const std::string path = QvAttributes::OfDie(device, die).Path(c_sysfsFuseDump);
    coef->ringoscCount = QV_SML_RINGOSC_CURVES;
    const QvSmlReturn rc =
        DumpFuseSingle(path, c_coefFirstWord, 0, c_coefFirstWord, 15, coef->ringoscCoef[0].coef[0]);
    if (rc != QV_SML_SUCCESS) return rc;
    int w = c_coefFirstWord;
    // w runs on across the calls, so the ringosc curves from word 774 are followed directly by the
    // first leakage curve. The second run restarts at word 798.
    for (auto& curve : coef->ringoscCoef) DumpSingleCurveCoef(path, w, curve);
    DumpSingleCurveCoef(path, w, coef->leakageCoef0);
    w = c_coefSecondRunWord;
    DumpSingleCurveCoef(path, w, coef->leakageCoef1);
    DumpSingleCurveCoef(path, w, coef->ringoscCoefExtra);
    // The divisors repeat by position modulo 3, so coefficients 0 and 3 are divided by 1e9, 1 and
    // 4 by 1e7, and 2 and 5 by 1e4.
    for (auto& curve : coef->ringoscCoef) ScaleRingosc(curve, 1e9f, 1e7f, 1e4f);
    ScaleRingosc(coef->ringoscCoefExtra, 1e9f, 1e7f, 1e4f);
    // The divisors are the call's own: two readings at once cannot mix them up.
    unsigned first = 0;
    unsigned second = 0;
    GetScaleFactor(path, first, second);
    // The first three coefficients are divided by the fuse-chosen factor and the last three by
    // 1000.
    ScaleLeakage(coef->leakageCoef0, first);
    ScaleLeakage(coef->leakageCoef1, second);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvFuse::GetQvr410DieCoef(IQvDevice& device, unsigned die, QvSmlAllCoef* coef) {
    if (!ServesCoef(device)) return QV_SML_NOT_SUPPORTED;
    const std::string path = QvAttributes::OfDie(device, die).Path(c_sysfsFuseDump);
    constexpr unsigned c_qvr410RingoscCurves = 3;
    coef->ringoscCount = c_qvr410RingoscCurves;
    const QvSmlReturn rc = DumpFuseSingle(path, c_qvr410CoefFirstWord, c_qvr410CoefFirstBit, c_qvr410CoefFirstWord + 1,
                                          c_qvr410CoefLastBit, coef->ringoscCoef[0].coef[0]);
    if (rc != QV_SML_SUCCESS) return rc;
    int w = c_qvr410CoefFirstWord;
    // Starting at word 858, each curve takes six words, and every curve follows on from the one
    // before.
    for (unsigned i = 0; i < c_qvr410RingoscCurves; ++i) DumpQvr410SingleCurveCoef(path, w, coef->ringoscCoef[i]);
    DumpQvr410SingleCurveCoef(path, w, coef->leakageCoef0);
    DumpQvr410SingleCurveCoef(path, w, coef->leakageCoef1);
    DumpQvr410SingleCurveCoef(path, w, coef->ringoscCoefExtra);
    for (unsigned i = 0; i < c_qvr410RingoscCurves; ++i) ScaleRingosc(coef->ringoscCoef[i], 1e12f, 1e8f, 1e6f);
    ScaleRingosc(coef->ringoscCoefExtra, 1e12f, 1e10f, 1e6f);
    static constexpr QvDivisors c_leakage0 = {1e4f, 1e4f, 1e4f, 1e5f, 1e6f, 1e5f};
    static constexpr QvDivisors c_leakage1 = {1e4f, 1e4f, 1e4f, 1e6f, 1e6f, 1e6f};
    ScaleQvr410Leakage(coef->leakageCoef0, c_leakage0);
    ScaleQvr410Leakage(coef->leakageCoef1, c_leakage1);
    return QV_SML_SUCCESS;
}

QvSmlReturn QvFuse::GetCoef(IQvDevice& device, QvSmlAllCoef* coef) { return GetDieCoef(device, 0, coef); }

QvSmlReturn QvFuse::GetRegDumpFile(IQvDevice& device, unsigned die, std::string& path) {
    QvSmlDeviceInfo info{};
    const QvSmlReturn rc = device.GetDeviceInfo(&info);
    if (rc != QV_SML_SUCCESS) return rc;
    if (info.virtualizationMode != QV_SML_VIRTUALIZATION_NONE) {
        path = QvAttributes::OfDevice(device).Path(c_vfRegDumpFile);
        return QV_SML_SUCCESS;
    }
    // The die goes into the upper 16 bits, so die 1 with GPU id 5 gives 65541.
    const unsigned selector = die * 65536u + info.gpuId;
    const QvSmlReturn selected =
        m_files->Write(HostPath(GetEnv(c_regDumpRootEnv, "/select_gpu_id", c_regDumpDefaultRoot)),
                       FormatLine(selector));
    if (selected != QV_SML_SUCCESS) return selected;
    path = HostPath(GetEnv(c_regDumpRootEnv, c_regDumpSuffix, c_regDumpDefaultRoot));
    return QV_SML_SUCCESS;
}

QvSmlReturn QvFuse::GetDieXcoreConfigId(IQvDevice& device, unsigned die, unsigned* id) {
    const QvSmlDeviceBrand brand = device.GetDeviceBrand();
    if (brand != QV_SML_BRAND_QVR && brand != QV_SML_BRAND_QVW) return QV_SML_NOT_SUPPORTED;
    std::string path;
    QvSmlReturn rc = GetRegDumpFile(device, die, path);
    if (rc != QV_SML_SUCCESS) return rc;
    // The address goes in, then the answer is read back from the same path.
    rc = m_files->Write(path, FormatLine(c_xcoreConfigIdInputAddr));
    if (rc != QV_SML_SUCCESS) return rc;
    std::string answer;
    rc = m_files->Read(path, answer);
    if (rc != QV_SML_SUCCESS) return rc;
    for (QvLines lines(answer); const std::string_view* line = lines.Next();) {
        const auto val = line->find(c_registerValueWord);
        if (val == std::string_view::npos) continue;
        unsigned long value = 0;
        // The number is taken from four characters after "val"; a line shorter than that gives an
        // empty number, which fails the conversion.
        const std::string_view number = val + 4 <= line->size() ? line->substr(val + 4) : std::string_view{};
        // Values that are not hexadecimal or do not fit 32 bits fail with QV_SML_SYSFS_ERROR
        // rather than being truncated.
        if (!stoul_nt(std::string(number), value, 16) || value > 0xFFFFFFFFul) return QV_SML_SYSFS_ERROR;
        *id = static_cast<unsigned>(value);
        return QV_SML_SUCCESS;
    }
    return QV_SML_SYSFS_ERROR;
}

QvSmlReturn QvFuse::GetXcoreConfigId(IQvDevice& device, unsigned* id) { return GetDieXcoreConfigId(device, 0, id); }

}  // namespace qvsml
