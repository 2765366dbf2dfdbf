#pragma once
// Whether anything opened a path: an inotify watch for IN_OPEN on it, which
// the kernel reports at the open itself, from any process. Looking the name up
// (stat) is no open. A test of a name the tool must refuse before it opens it
// (a device node, whose open alone may act on the device) watches it.

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qvtest {

class QvOpenWatch {
public:
    explicit QvOpenWatch(const std::string& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd < 0 || inotify_add_watch(m_fd, path.c_str(), IN_OPEN) < 0) {
            if (m_fd >= 0) close(m_fd);
            throw std::runtime_error("cannot watch " + path);
        }
    }
    ~QvOpenWatch() { close(m_fd); }
    QvOpenWatch(const QvOpenWatch&) = delete;
    QvOpenWatch& operator=(const QvOpenWatch&) = delete;

    // True when the path was opened since the watch began.
    bool Opened() const {
        alignas(inotify_event) char events[4096];
        return read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd;
};

// Names in `dir` that are no regular file, made for the test: a FIFO, a
// character device node with the numbers of /dev/null, and a directory.
inline std::vector<std::string> MakeNoRegularFiles(const std::string& dir) {
    const std::vector<std::string> paths = {dir + "/fifo", dir + "/null", dir + "/directory"};
    if (mkfifo(paths[0].c_str(), 0600) != 0 || mknod(paths[1].c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 ||
        mkdir(paths[2].c_str(), 0700) != 0)
        throw std::runtime_error("cannot make the entries in " + dir);
    return paths;
}

}  // namespace qvtest
