#pragma once
// The catalogue of the C API's readings: one row per reading with fixed
// arguments, giving the function, the shape of its arguments (no device, a
// device, a die of a device; the room of a counted output) and the driver files
// it reads. Two harnesses run the rows: the driver-text fuzz target
// (tests/fuzz/driver_text_fuzz.cpp) picks one row per input and hands its files
// the input's texts; the fault sweep (tests/fault_sweep/) calls the rows that
// read a faulted file, and checks that a reading whose file fails its reads
// does not answer 0.
//
// Adding a reading is one row in reading_catalogue.cpp, its files named on it:
//
//     r.Reads({"smi*/showfoo"}).Add("qvSmlGetDieFoo", Scope::Die, [](unsigned
//     id, unsigned die) {
//         return qvSmlGetDieFoo(id, die, Out<QvSmlFoo>().get());
//     });
//
// A file is named as the fault sweep names it: relative to the GPU's PCI
// directory ("smi*/showfoo" is the file of the die's interface directory,
// "smi/" for die 0 and "smi1/" for die 1; "sgpu/sgpu0/alias"), relative to the
// driver's class directory after "driver/" (numbers as "*"), or a host path
// ("/proc/iomem"). Outputs go to buffers of exactly the room the call is told,
// so a store past it is an ASan report.

#include <functional>
#include <string>
#include <vector>

#include "qvsml.h"

namespace qvtest {

struct QvReading {
    enum class Scope {
        System,  // no device
        Device,  // every device id (usable, virtualization-driver and limited)
        Die,     // every die of every device
    };
    std::string api;     // the function's name, e.g. "qvSmlGetDieTemperature"
    std::string detail;  // the fixed arguments, e.g. "sensor 3", "room 1"
    Scope scope;
    unsigned room;  // the room of its counted output, 0 when it has none
    // Files a failed read of which must fail the reading (never 0).
    std::vector<std::string> reads;
    // Other files it reads (or asks: a request written, then its answer read),
    // whose failure it may survive (a part left out, a fallback).
    std::vector<std::string> alsoReads;
    // A setting rather than a reading: the fuzz target calls it, the fault sweep
    // does not (it would change the host for the rounds after it).
    bool setting = false;
    std::function<QvSmlReturn(unsigned id, unsigned die)> call;

    // "api" or "api detail": the row's name in seeds and reports.
    std::string Key() const { return detail.empty() ? api : api + " " + detail; }
    // Every file it reads.
    std::vector<std::string> Files() const;
};

// The rows, built once.
const std::vector<QvReading>& QvReadings();

// The device ids of the initialised library: usable devices, devices of the
// virtualization driver, limited devices.
std::vector<unsigned> QvReadingDeviceIds();

}  // namespace qvtest
