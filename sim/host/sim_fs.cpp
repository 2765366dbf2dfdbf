// Serves a FUSE mount laid over the planned tree. Every operation except those on dynamic files is
// forwarded with *at calls to a directory descriptor opened before mounting, so the tree
// underneath stays reachable. QvSimServe builds one QvSimDynamicFile for each dynamic plan entry,
// shares a QvSimMailbox among entries of one folder whose spec names a mailbox, and hands FsState
// to fuse_new, and each callback fetches it through State(). Each open allocates a Handle that
// holds either the forwarded descriptor or the dynamic file. A dynamic file's reads slice one
// snapshot rendered per open, and every write is first appended to the journal when one is set.
#define FUSE_USE_VERSION 31
#include "sim/host/sim_fs.h"

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "sim/host/mounts.h"

namespace qvsim {
namespace {

// Shared by all FUSE worker threads. QvSimServe fills root and dynamic before the loop starts, and
// the callbacks only look them up afterwards; journalMutex serializes the appends.
struct FsState {
    // Opened with O_PATH before the mount, so the *at calls reach the underlying directory instead
    // of entering this mount again.
    int root = -1;   // the laid-out tree under the mount
    // Keyed by the absolute mount path with its leading slash, as FUSE passes it, so Dynamic and
    // ReadText look up callback paths directly.
    std::map<std::string, std::unique_ptr<QvSimDynamicFile>> dynamic;
    // Kept without the leading slash (QvSimServe strips it), so it compares equal to the output of
    // Rel.
    std::string journal;   // relative path below root, "" for none
    std::mutex journalMutex;
};

// Exactly one of fd (a forwarded file, >= 0) or file (a dynamic file) is set, and OpRead and
// OpWrite branch on fd >= 0. It lives in fi->fh from open until OpRelease deletes it.
struct Handle {
    int fd = -1;
    QvSimDynamicFile* file = nullptr;
    // Taken from ReadFails at open, so every read through this handle fails with EIO.
    bool readError = false;
    // Reads of one open file may come on several threads at once (pread on a
    // shared descriptor): they render one snapshot between them.
    std::mutex mutex;
    // Set by the first read, so later reads at other offsets slice the same text instead of
    // rendering again.
    bool generated = false;
    std::string snapshot;
};

// Only valid inside a FUSE callback, where private_data is the FsState given to fuse_new (OpInit
// hands it back unchanged).
FsState& State() { return *static_cast<FsState*>(fuse_get_context()->private_data); }

// FUSE hands absolute paths of the mount; the tree below takes relative ones.
const char* Rel(const char* path) { return path[1] ? path + 1 : "."; }

// Null for any path without a dynamic entry; callers use this to choose between forwarding and the
// dynamic file.
QvSimDynamicFile* Dynamic(const char* path) {
    auto& map = State().dynamic;
    auto it = map.find(path);
    return it == map.end() ? nullptr : it->second.get();
}

// fh holds the Handle pointer that OpenStatic or OpOpen stored.
Handle* HandleOf(fuse_file_info* fi) { return reinterpret_cast<Handle*>(fi->fh); }

// Current text of a host path, for files selected by another file.
std::string ReadText(const std::string& hostPath) {
    // Passed to Snapshot and Write so that a dynamic file can look up other host paths.
    FsState& state = State();
    // A dynamic path answers with its LastRequest text; no snapshot is rendered for it.
    if (auto it = state.dynamic.find(hostPath); it != state.dynamic.end()) return it->second->LastRequest();
    // Skipping the leading slash makes the path relative to root. A file that cannot be opened
    // yields an empty string.
    int fd = openat(state.root, hostPath.c_str() + 1, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Appends one line of the form path, tab, data. Newline, tab and backslash in the data become a
// backslash followed by n, t or a second backslash, so each write stays on one line: writing "1"
// plus a newline to /a/b gives "/a/b", a tab, "1", a backslash and an n.
void Journal(const char* path, const char* data, size_t size) {
    FsState& state = State();
    // Does nothing when no journal is set. Writes to the journal itself are skipped, or each of
    // them would journal itself.
    if (state.journal.empty() || state.journal == Rel(path)) return;
    std::string line = std::string(path) + "\t";
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (c == '\n') line += "\\n";
        else if (c == '\t') line += "\\t";
        else if (c == '\\') line += "\\\\";
        else line += c;
    }
    line += "\n";
    // Only the append is locked, so lines from concurrent writers cannot interleave; the line is
    // built before the lock is taken.
    std::lock_guard lock(state.journalMutex);
    // The journal is opened again for every line and created with mode 0644 on first use. If the
    // open fails, the line is dropped without an error.
    int fd = openat(state.root, state.journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // A short or failed append is ignored, and the write it records goes on.
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

// Returns the private data unchanged so that State() keeps finding the FsState.
void* OpInit(fuse_conn_info* conn, fuse_config* cfg) {
    // The links of the tree (sysfs's device links) never change once it is laid
    // out: the kernel may keep their targets instead of asking on every lookup.
    if (conn->capable & FUSE_CAP_CACHE_SYMLINKS) conn->want |= FUSE_CAP_CACHE_SYMLINKS;
    // Names only change through this mount (the kernel then updates its cache
    // itself): a lookup need not be asked again every second.
    cfg->entry_timeout = 60.0;
    // Attributes are cached for one second only, because file sizes in the tree can change.
    cfg->attr_timeout = 1.0;
    // A failed lookup is never cached, so a name that appears later is found on its next lookup.
    cfg->negative_timeout = 0;
    // An unlink removes the entry at once, even while it is open, instead of hiding it under a
    // temporary name. Open handles keep their own descriptors.
    cfg->hard_remove = 1;
    return fuse_get_context()->private_data;
}

int OpGetattr(const char* path, struct stat* st, fuse_file_info*) {
    // AT_SYMLINK_NOFOLLOW reports links as links, which keeps readlink and realpath working as on
    // a real host.
    if (fstatat(State().root, Rel(path), st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
    // Attribute files report a page, whatever they hold, as sysfs does.
    if (Dynamic(path)) st->st_size = 4096;
    return 0;
}

int OpReadlink(const char* path, char* buffer, size_t size) {
    // FUSE wants a NUL-terminated target. Reading at most size - 1 bytes leaves room for the NUL,
    // so a longer target is cut short.
    if (size == 0) return -EINVAL;
    ssize_t n = readlinkat(State().root, Rel(path), buffer, size - 1);
    if (n < 0) return -errno;
    buffer[n] = '\0';
    return 0;
}

// The offset is ignored and fill gets offset 0, so the whole listing goes out in one call. A
// nonzero return from fill (buffer full) stops early. Only the inode and the file type from d_type
// are filled in.
int OpReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    int fd = openat(State().root, Rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* dir = fdopendir(fd);
    // On success fdopendir owns fd and closedir closes it. On failure fd is closed here, with
    // errno saved first because close may change it.
    if (!dir) {
        int saved = errno;
        close(fd);
        return -saved;
    }
    while (dirent* entry = readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    closedir(dir);
    return 0;
}

int OpenStatic(const char* path, fuse_file_info* fi, bool create, mode_t mode) {
    // The caller's flags (O_TRUNC, O_APPEND and so on) pass through. O_NOCTTY is dropped, and
    // O_NOFOLLOW makes a final link component fail instead of being followed.
    int flags = (fi->flags & ~(O_NOCTTY)) | O_CLOEXEC | O_NOFOLLOW;
    if (create) flags |= O_CREAT;
    int fd = openat(State().root, Rel(path), flags, mode);
    if (fd < 0) return -errno;
    // The Handle is allocated only after the open succeeds, so a failure leaves nothing behind.
    auto* handle = new Handle;
    handle->fd = fd;
    fi->fh = reinterpret_cast<uint64_t>(handle);
    return 0;
}

int OpOpen(const char* path, fuse_file_info* fi) {
    QvSimDynamicFile* file = Dynamic(path);
    if (!file) {
        int rc = OpenStatic(path, fi, false, 0);
        // The journal grows behind the kernel's back (written straight into the
        // tree), so its reads must not come from the page cache either.
        if (rc == 0 && !State().journal.empty() && State().journal == Rel(path)) fi->direct_io = 1;
        return rc;
    }
    // Maps the access mode to read and write wishes: O_RDONLY gives (true, false), O_WRONLY gives
    // (false, true), O_RDWR gives both. A nonzero result from Open is returned as it is.
    int access = fi->flags & O_ACCMODE;
    int rc = file->Open(access != O_WRONLY, access != O_RDONLY);
    if (rc != 0) return rc;
    auto* handle = new Handle;
    handle->file = file;
    handle->readError = file->ReadFails();
    fi->fh = reinterpret_cast<uint64_t>(handle);
    // Every open renders anew; nothing may come from the page cache.
    fi->direct_io = 1;
    return 0;
}

int OpCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    // Creating a dynamic path opens the existing dynamic file. Any other path is created in the
    // tree with the given mode.
    if (Dynamic(path)) return OpOpen(path, fi);
    return OpenStatic(path, fi, true, mode);
}

int OpRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Handle* handle = HandleOf(fi);
    // Forwarded handles read straight from the tree at the requested offset.
    if (handle->fd >= 0) {
        ssize_t n = pread(handle->fd, buffer, size, offset);
        return n < 0 ? -errno : static_cast<int>(n);
    }
    if (handle->readError) return -EIO;
    // One lock covers both rendering and copying, so concurrent reads of one open never see a
    // half-built snapshot.
    std::lock_guard lock(handle->mutex);
    // The first read of this open renders the text. For example, a 6000-byte snapshot read in
    // 4096-byte chunks yields 4096 bytes, then 1904, then 0.
    if (!handle->generated) {
        handle->snapshot = handle->file->Snapshot(ReadText);
        handle->generated = true;
    }
    // An offset at or past the end returns 0, which readers take as end of file.
    if (offset < 0 || static_cast<size_t>(offset) >= handle->snapshot.size()) return 0;
    size_t n = std::min(size, handle->snapshot.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, handle->snapshot.data() + offset, n);
    return static_cast<int>(n);
}

int OpWrite(const char* path, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
    Handle* handle = HandleOf(fi);
    // Journaling happens before the write, so even a refused write is recorded.
    Journal(path, data, size);
    if (handle->fd >= 0) {
        ssize_t n = pwrite(handle->fd, data, size, offset);
        return n < 0 ? -errno : static_cast<int>(n);
    }
    // The dynamic file gets the whole buffer whatever the offset is. A nonnegative result reports
    // all size bytes as written, and a negative errno is passed on.
    int rc = handle->file->Write(std::string(data, size), ReadText);
    return rc < 0 ? rc : static_cast<int>(size);
}

int OpTruncate(const char* path, off_t size, fuse_file_info* fi) {
    if (Dynamic(path)) return 0;   // a store replaces the value; there is nothing to cut
    // With an open forwarded handle its descriptor is truncated. Otherwise the path is opened
    // without following a final link.
    if (fi && HandleOf(fi) && HandleOf(fi)->fd >= 0) return ftruncate(HandleOf(fi)->fd, size) == 0 ? 0 : -errno;
    int fd = openat(State().root, Rel(path), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -errno;
    int rc = ftruncate(fd, size) == 0 ? 0 : -errno;
    close(fd);
    return rc;
}

int OpRelease(const char*, fuse_file_info* fi) {
    Handle* handle = HandleOf(fi);
    // Dynamic handles have fd -1, so only forwarded handles close a descriptor. fi->fh dangles
    // after the delete.
    if (handle->fd >= 0) close(handle->fd);
    delete handle;
    return 0;
}

int OpAccess(const char* path, int mask) {
    // Dynamic files decide on the mask themselves. For any other path only existence is checked
    // and the mask is ignored.
    if (QvSimDynamicFile* file = Dynamic(path)) return file->Access(mask);
    struct stat st {};
    if (fstatat(State().root, Rel(path), &st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
    return 0;
}

// These forward unchanged to the tree below root and turn a failure into -errno.
int OpMkdir(const char* path, mode_t mode) { return mkdirat(State().root, Rel(path), mode) == 0 ? 0 : -errno; }
int OpUnlink(const char* path) { return unlinkat(State().root, Rel(path), 0) == 0 ? 0 : -errno; }
int OpRmdir(const char* path) { return unlinkat(State().root, Rel(path), AT_REMOVEDIR) == 0 ? 0 : -errno; }
int OpSymlink(const char* target, const char* path) {
    return symlinkat(target, State().root, Rel(path)) == 0 ? 0 : -errno;
}
int OpRename(const char* from, const char* to, unsigned int flags) {
    // Any rename flag (no-replace, exchange) is refused, because renameat takes none.
    if (flags) return -EINVAL;
    return renameat(State().root, Rel(from), State().root, Rel(to)) == 0 ? 0 : -errno;
}
int OpChmod(const char* path, mode_t mode, fuse_file_info*) {
    return fchmodat(State().root, Rel(path), mode, 0) == 0 ? 0 : -errno;
}
int OpChown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    return fchownat(State().root, Rel(path), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}
int OpUtimens(const char* path, const timespec tv[2], fuse_file_info*) {
    return utimensat(State().root, Rel(path), tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}
int OpStatfs(const char*, struct statvfs* st) { return fstatvfs(State().root, st) == 0 ? 0 : -errno; }
// Answers success without syncing anything in the tree.
int OpFsync(const char*, int, fuse_file_info*) { return 0; }

fuse_operations Operations() {
    fuse_operations ops {};
    ops.init = OpInit;
    ops.getattr = OpGetattr;
    ops.readlink = OpReadlink;
    ops.readdir = OpReaddir;
    ops.open = OpOpen;
    ops.create = OpCreate;
    ops.read = OpRead;
    ops.write = OpWrite;
    ops.truncate = OpTruncate;
    ops.release = OpRelease;
    ops.access = OpAccess;
    ops.mkdir = OpMkdir;
    ops.unlink = OpUnlink;
    ops.rmdir = OpRmdir;
    ops.symlink = OpSymlink;
    ops.rename = OpRename;
    ops.chmod = OpChmod;
    ops.chown = OpChown;
    ops.utimens = OpUtimens;
    ops.statfs = OpStatfs;
    // No flush: every write is answered when it is made, so a close has nothing
    // to hand over, and the kernel stops asking after the first refusal.
    ops.fsync = OpFsync;
    return ops;
}

// A negative fd means there is no reader, and a failed write is ignored.
void Report(int fd, const std::string& line) {
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
}

}  // namespace

int QvSimServe(const QvSimPlan& plan, const QvSimServeOptions& options) {
    FsState state;
    // Opened before fuse_mount so that it names the underlying directory. O_PATH is enough for the
    // *at calls.
    state.root = open(options.mountPoint.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (state.root < 0) {
        Report(options.readyFd, "error: cannot open " + options.mountPoint + ": " + std::strerror(errno));
        return 1;
    }
    // Every dynamic file gets this same epoch.
    auto epoch = std::chrono::steady_clock::now();
    std::map<std::string, std::shared_ptr<QvSimMailbox>> mailboxes;  // by folder
    for (const auto& [path, entry] : plan.entries) {
        if (!entry.dynamic) continue;
        auto file = std::make_unique<QvSimDynamicFile>(path, entry.spec, epoch);
        if (!entry.spec.mailbox.empty()) {
            // Files are grouped by the folder part of their path: /a/b/c and /a/b/d share one
            // mailbox under /a/b. Files whose spec has an empty mailbox get none.
            auto& mailbox = mailboxes[path.substr(0, path.rfind('/'))];
            if (!mailbox) mailbox = std::make_shared<QvSimMailbox>();
            file->AttachMailbox(mailbox);
        }
        state.dynamic[path] = std::move(file);
    }
    // The leading slash is dropped so the name matches the output of Rel.
    if (!plan.journal.empty()) state.journal = plan.journal.substr(1);

    // For example, process 1234 with owner 0 gets the prefix followed by "1234:0".
    std::string fsname = std::string(c_simFsNamePrefix) + std::to_string(getpid()) + ":" + std::to_string(options.owner);
    std::string mountOptions = "fsname=" + fsname + ",subtype=qv-simhost";
    const char* argv[] = {"qv-simhost", "-o", mountOptions.c_str()};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    fuse_operations ops = Operations();
    fuse* f = fuse_new(&args, &ops, sizeof ops, &state);
    // fuse_new has finished parsing the options, so the argument copy is freed whether or not it
    // succeeded.
    fuse_opt_free_args(&args);
    if (!f) {
        Report(options.readyFd, "error: fuse_new failed");
        close(state.root);
        return 1;
    }
    // Each failure path sends one error line to readyFd, releases what was acquired so far, and
    // returns 1.
    if (fuse_mount(f, options.mountPoint.c_str()) != 0) {
        Report(options.readyFd, "error: cannot mount on " + options.mountPoint + " (is /dev/fuse usable?)");
        fuse_destroy(f);
        close(state.root);
        return 1;
    }
    fuse_session* session = fuse_get_session(f);
    // SIGTERM and SIGINT then end the loop, so the teardown below still runs.
    fuse_set_signal_handlers(session);
    Report(options.readyFd, "ok");
    // Closing the pipe after "ok" gives the reader end-of-file right after that line.
    if (options.readyFd >= 0) close(options.readyFd);

    // The owner's end (a test that crashed, a demo that was interrupted)
    // takes the mount with it.
    std::atomic<bool> done {false};
    std::thread watcher;
    // Owner 0 means no watcher, and the mount lasts until it is unmounted or signalled.
    if (options.owner > 0) {
        watcher = std::thread([&] {
            while (!done.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (!QvSimProcessAlive(options.owner)) {
                    // A lazy detach removes the mount even while it is busy. fuse_session_exit
                    // stops the loop, and SIGTERM wakes a main thread that is blocked on a read.
                    umount2(options.mountPoint.c_str(), MNT_DETACH);
                    fuse_session_exit(session);
                    kill(getpid(), SIGTERM);   // wakes the loop's main thread
                    return;
                }
            }
        });
    }
    // A multi-threaded loop, so callbacks run at the same time; this is why Handle and FsState
    // carry mutexes.
    int rc = fuse_loop_mt(f, 0);
    // Setting done before the join lets the watcher leave within one 100 ms poll when the loop
    // ended for another reason.
    done.store(true);
    if (watcher.joinable()) watcher.join();
    fuse_remove_signal_handlers(session);
    fuse_unmount(f);
    fuse_destroy(f);
    close(state.root);
    return rc == 0 ? 0 : 1;
}

}  // namespace qvsim
