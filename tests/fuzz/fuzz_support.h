#pragma once
// Small pieces the service fuzz targets share: a reader that takes values off
// the front of the input (zeros once it runs out, so every input is complete),
// and a caller's file (an image path handed to the library) written by the
// target into a temporary directory made once per process.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "qvsml/return.h"
#include "tests/support/fake_host.h"

namespace qvfuzz {

// The codes the library knows; any other is a fault.
inline bool KnownCode(QvSmlReturn ret) { return ret >= QV_SML_SUCCESS && ret <= QV_SML_LOAD_LIBRARY_FAILED; }

// The little-endian 32-bit word at a byte offset (the caller keeps it inside).
inline std::uint32_t WordAt(std::string_view bytes, std::uint64_t at) {
    std::uint32_t word = 0;
    for (unsigned i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return word;
}

// Takes values off the front of the fuzz input.
class QvFuzzInput {
public:
    QvFuzzInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_at >= m_size; }
    std::uint8_t Byte() { return Empty() ? 0 : m_data[m_at++]; }
    std::uint16_t Half() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::uint32_t Word() { return Half() | static_cast<std::uint32_t>(Half()) << 16; }
    // Up to n bytes (fewer at the end of the input).
    std::string_view Bytes(std::size_t n) {
        const std::size_t take = Empty() ? 0 : std::min(n, m_size - m_at);
        const std::string_view bytes(reinterpret_cast<const char*>(m_data) + m_at, take);
        m_at += take;
        return bytes;
    }
    std::string_view Rest() { return Bytes(m_size); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// A file the caller names (an image): a real file in a temporary directory,
// and the same path inside the fake host is a link to it. So the target holds
// whether the library reads the caller's path as given or below the host root.
class QvCallerFile {
public:
    QvCallerFile(qvtest::QvFakeHost& host, const std::string& name) {
        namespace fs = std::filesystem;
        std::string dir = (fs::temp_directory_path() / "qv-fuzz-XXXXXX").string();
        if (!::mkdtemp(dir.data())) std::abort();
        m_dir = dir;
        m_path = m_dir + "/" + name;
        Write("");
        const fs::path inHost = host.Real(m_path);
        host.Link(m_path, fs::relative(m_path, inHost.parent_path()).string());
    }
    ~QvCallerFile() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    QvCallerFile(const QvCallerFile&) = delete;
    QvCallerFile& operator=(const QvCallerFile&) = delete;

    const std::string& Path() const { return m_path; }
    void Write(std::string_view bytes) const {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }

private:
    std::string m_dir;
    std::string m_path;
};

}  // namespace qvfuzz
