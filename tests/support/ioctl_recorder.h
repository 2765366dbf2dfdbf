#pragma once
// Stands in for the driver behind the library's ioctl seam (sml/core/ioctl.h)
// for its lifetime: every request is recorded with its descriptor, number and
// record bytes as the library sent them, and answered by `answer`, which may
// write into the record (the driver's out fields) and returns the ioctl's
// result (set errno with -1). Without an answer every request succeeds.
//
//     qvtest::QvIoctlRecorder driver;
//     driver.answer = [](unsigned long, unsigned char* record, std::size_t) {
//         record[24] = 7;  // the event id of a create request
//         return 0;
//     };

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "sml/core/ioctl.h"

namespace qvtest {

class QvIoctlRecorder {
public:
    struct Request {
        int fd = -1;
        unsigned long number = 0;
        std::vector<unsigned char> record;
    };
    using Answer = std::function<int(unsigned long number, unsigned char* record, std::size_t size)>;

    std::vector<Request> requests;
    Answer answer;

    QvIoctlRecorder() {
        m_previous = qvsml::SetIoctlForTesting([this](int fd, unsigned long number, void* record, std::size_t size) {
            auto* bytes = static_cast<unsigned char*>(record);
            requests.push_back({fd, number, std::vector<unsigned char>(bytes, bytes + size)});
            return answer ? answer(number, bytes, size) : 0;
        });
    }
    ~QvIoctlRecorder() { qvsml::SetIoctlForTesting(std::move(m_previous)); }
    QvIoctlRecorder(const QvIoctlRecorder&) = delete;
    QvIoctlRecorder& operator=(const QvIoctlRecorder&) = delete;

    // A record of `size` zero bytes with 32-bit little-endian words set at
    // the given byte offsets.
    static std::vector<unsigned char> Record(std::size_t size,
                                             std::initializer_list<std::pair<std::size_t, std::uint32_t>> words) {
        std::vector<unsigned char> bytes(size, 0);
        for (const auto& [offset, word] : words) SetWord(bytes.data(), offset, word);
        return bytes;
    }
    // The 32-bit little-endian word at a byte offset of a record.
    static std::uint32_t Word(const unsigned char* record, std::size_t offset) {
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(record[offset + i]) << (8 * i);
        return word;
    }
    static void SetWord(unsigned char* record, std::size_t offset, std::uint32_t word) {
        for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<unsigned char>(word >> (8 * i));
    }

private:
    qvsml::QvIoctlCall m_previous;
};

}  // namespace qvtest
