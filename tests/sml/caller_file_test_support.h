#pragma once
// Files of a library caller's own (a firmware image, a table to install), for
// the tests of what takes a caller's path: a temporary directory of this
// machine, apart from any fake host root, holding regular files and FIFOs.
//
// A call that regresses into a blocking open or read of a FIFO must fail its
// test, not hang it: ReturnsWithoutBlocking runs the call in a thread and,
// should it still run after a generous time, opens the FIFO's writing end
// (and closes it again) until the call returns, then answers false.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>

namespace qvtest {

class QvCallerFiles {
public:
    QvCallerFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvcaller-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
    }
    ~QvCallerFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    QvCallerFiles(const QvCallerFiles&) = delete;
    QvCallerFiles& operator=(const QvCallerFiles&) = delete;

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // A regular file with these bytes; returns its path.
    std::string File(const std::string& name, const std::string& bytes) const {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
    // A FIFO nobody writes to; returns its path.
    std::string Fifo(const std::string& name) const {
        const std::string path = Path(name);
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        return path;
    }

private:
    std::string m_dir;
};

// Runs call on a thread of its own; true when it returned within `limit`.
template <typename Call>
bool ReturnsWithoutBlocking(const std::string& fifo, Call&& call,
                            std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto done = std::async(std::launch::async, std::forward<Call>(call));
    if (done.wait_for(limit) == std::future_status::ready) {
        done.get();
        return true;
    }
    // A reader blocked in open() or read() wakes when a writer comes and goes.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    done.get();
    return false;
}

}  // namespace qvtest
