#pragma once
// A simulated host as a list of host paths: directories, files with their
// text, symbolic links, and files with a dynamic behaviour. Built from the JSON
// description (sim/README.md documents the format); laid out on disk by
// QvSimLayOut, and the dynamic entries are then served through FUSE.
//
// The description is read by description.h (bounds, includes) and built by
// plan_builder.h, with device_builder.h (GPU functions), pci_tree.h (PCI
// folders, bridges, driver links) and file_spec.h (files and behaviours) over
// the accessors of json_access.h.

#include <map>
#include <stdexcept>
#include <string>

#include "sim/host/dynamic_file.h"

namespace qvsim {

// A description that cannot be used; the text says which key and why.
class QvSimDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct QvSimEntry {
    enum class Type { Dir, File, Link };
    Type type = Type::File;
    std::string content;   // file text (may be binary)
    unsigned mode = 0644;
    std::string target;    // link target: a host path ("/sys/...") or a relative text
    bool dynamic = false;  // served through FUSE with `spec`
    QvSimFileSpec spec;
};

struct QvSimPlan {
    std::string name;
    std::map<std::string, QvSimEntry> entries;   // host path -> entry
    std::string journal;                          // host path of the write journal, "" for none

    void Dir(const std::string& path, unsigned mode = 0755);
    void File(const std::string& path, std::string content, unsigned mode = 0644);
    void Link(const std::string& path, const std::string& target);
    void Spec(const std::string& path, const QvSimFileSpec& spec, unsigned mode = 0644);
    void Remove(const std::string& path);
    bool Has(const std::string& path) const { return entries.count(path) != 0; }

private:
    // Every entry is at a host path of names ("/sys/bus/pci"): one entry per
    // file, none that the layout would refuse or a lookup could not reach.
    // Throws QvSimDescriptionError naming the path otherwise.
    void Put(const std::string& path, QvSimEntry entry);
};

// Parses a description (JSON text) into a plan. Throws QvSimDescriptionError.
QvSimPlan QvSimBuildPlan(const std::string& json);

// Reads the description file and builds its plan. Throws QvSimDescriptionError.
QvSimPlan QvSimLoadPlan(const std::string& path);

// The relative link text that leads from the link at `linkPath` to `target`,
// both host paths ("/sys/bus/pci/devices/x" -> "../../../devices/...").
std::string QvSimRelativeLink(const std::string& linkPath, const std::string& target);

// True when every '/'-separated component of `path` is a name: not empty, "." or "..".
bool QvSimPlainNames(const std::string& path);

// True when `path` is a host path of names ("/sys/bus/pci"): absolute, at least
// one component, each a name. Such a path stays inside the host tree.
bool QvSimPlainHostPath(const std::string& path);

}  // namespace qvsim
