#pragma once
// QvFuse: the chip's one-time-programmable fuses through the driver: the fuse
// information text with the decoded chip serial, the chip serial alone, raw
// bit ranges of the fuse array, the compute-core configuration id (a chip
// register) and the silicon curve coefficients burned into fuse words.
//
// Fuse words are numbered from 0, bits 0 to 31 within a word; a bit range runs
// from (start word, start bit) to (end word, end bit), both ends included. A
// reading of a range is one request "<sw> <sb> <ew> <eb>" written to the die's
// "fusedump" and the number read back (request_file.h).

#include <memory>
#include <string>

#include "qvsml.h"
#include "sml/core/device_interface.h"
#include "sml/services/request_file.h"

namespace qvsml {

class QvFuse {
public:
    explicit QvFuse(std::shared_ptr<QvRequestFiles> files = std::make_shared<QvRequestFiles>())
        : m_files(std::move(files)) {}
    virtual ~QvFuse() = default;

    virtual QvSmlReturn GetFuseInfo(IQvDevice& device, QvSmlFuseInfo* info);
    // 4 for a line without a colon (the record untouched).
    virtual QvSmlReturn GetDieFuseInfo(IQvDevice& device, unsigned die, QvSmlFuseInfo* info);
    // *length in: room; out: the serial's length + 1 (10 when the room is
    // smaller); at most 31 characters are copied.
    virtual QvSmlReturn GetChipSerial(IQvDevice& device, char* buffer, unsigned* length);
    virtual QvSmlReturn GetDieChipSerial(IQvDevice& device, unsigned die, char* buffer, unsigned* length);
    // Pieces of 64 bits (the last one shorter), at most 40; 9 for a bad range.
    virtual QvSmlReturn DumpFuse(IQvDevice& device, int startWord, int startBit, int endWord, int endBit,
                                 QvSmlFuseData* data);
    virtual QvSmlReturn DumpDieFuse(IQvDevice& device, unsigned die, int startWord, int startBit, int endWord,
                                    int endBit, QvSmlFuseData* data);
    // Brand 2 or 4, not a virtual function (3); the R410 series has its own
    // positions (GetQvr410DieCoef).
    virtual QvSmlReturn GetCoef(IQvDevice& device, QvSmlAllCoef* coef);
    virtual QvSmlReturn GetDieCoef(IQvDevice& device, unsigned die, QvSmlAllCoef* coef);
    virtual QvSmlReturn GetQvr410DieCoef(IQvDevice& device, unsigned die, QvSmlAllCoef* coef);
    // Brand 2 or 4 (3).
    virtual QvSmlReturn GetXcoreConfigId(IQvDevice& device, unsigned* id);
    virtual QvSmlReturn GetDieXcoreConfigId(IQvDevice& device, unsigned die, unsigned* id);

    // "11-12-13-14-15-16-05-83-02" as "FEDCBA_5_-3_2"; a text not of nine
    // hexadecimal fields stays as it is.
    static std::string ParseChipSerial(const std::string& text);

private:
    // One range of the die's fuse dump. With `sign`, bit 31 is a sign and the
    // low 31 bits the magnitude.
    template <typename T>
    QvSmlReturn DumpFuseSingle(const std::string& path, int startWord, int startBit, int endWord, int endBit,
                               T& result, bool sign = false);
    // Six 16-bit coefficients of words w to w + 2; w advances by 3.
    void DumpSingleCurveCoef(const std::string& path, int& w, QvSmlCurveCoef& curve);
    // Six 32-bit signed coefficients, each from bit 20 of word w to bit 19 of
    // word w + 1; w advances by 6.
    void DumpQvr410SingleCurveCoef(const std::string& path, int& w, QvSmlCurveCoef& curve);
    // The two leakage divisors that fuse word 764 selects.
    void GetScaleFactor(const std::string& path, unsigned& first, unsigned& second);
    // The register file to ask and, on the bare-metal driver, the die selected in debugfs.
    QvSmlReturn GetRegDumpFile(IQvDevice& device, unsigned die, std::string& path);

    std::shared_ptr<QvRequestFiles> m_files;  // a seam for tests; no state
};

}  // namespace qvsml
