#pragma once
// How the tool opens a file by name. A file it reads must be a regular file: a
// FIFO would hold the open or a read for good and a device such as /dev/zero
// never ends; a name that is no regular file is not even opened, since opening
// some device nodes acts on the device. A file it creates or appends is never
// reached through a symbolic link, nor is it a hard link or another user's
// file: run as root in a directory others can write, a link planted there would
// otherwise send the write to any file of the system.

#include <string>
#include <string_view>

namespace qvdiag {

// Owns a descriptor and closes it.
class QvFd {
public:
    explicit QvFd(int fd = -1) : m_fd(fd) {}
    ~QvFd() { Reset(); }
    QvFd(QvFd&& other) noexcept : m_fd(other.Release()) {}
    QvFd& operator=(QvFd&& other) noexcept;
    QvFd(const QvFd&) = delete;
    QvFd& operator=(const QvFd&) = delete;
    int Get() const { return m_fd; }
    int Release();
    void Reset();

private:
    int m_fd;
};

// Opens a file to read; not valid (why holds the reason) when it cannot be
// opened or is not a regular file. A name that is no regular file is refused
// before any open, and a FIFO does not hold the open.
QvFd OpenRegularFile(const std::string& path, std::string& why);

// Opens a file to append to, creating it (0666 less the umask) when missing;
// not valid, with errno set, when the name is a symbolic link, a file with
// another name as well or another user's file (all ELOOP), or anything but a
// regular file.
QvFd OpenFileToAppend(const std::string& path);

// Writes all of text; false with errno set when a write fails.
bool WriteAll(int fd, std::string_view text);

// Replaces the file `path` by one holding `text`: written beside it under a
// passing name, then renamed over it, so that a symbolic link of that name is
// replaced, never followed. 0 done; otherwise errno and the step that failed:
// 1 the file could not be created or put in place, 2 the text not written.
int ReplaceFile(const std::string& path, std::string_view text);

}  // namespace qvdiag
