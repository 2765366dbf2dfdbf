/*
 * Keeps the plan's map from host path to entry and builds plans from description text or files.
 * Dir, File, Link and Spec each fill a QvSimEntry and pass it to Put, which refuses any path that
 * is not absolute with plain names and otherwise overwrites the entry at that path. Remove drops a
 * path together with its whole subtree. QvSimRelativeLink turns an absolute link target into the
 * relative text the layout writes. QvSimBuildPlan and QvSimLoadPlan both hand a parsed document to
 * the plan builder.
 */
#include "sim/host/host_plan.h"

#include <sstream>
#include <vector>

#include <rapidjson/document.h>

#include "sim/host/description.h"
#include "sim/host/json_access.h"
#include "sim/host/plan_builder.h"

namespace qvsim {

void QvSimPlan::Put(const std::string& path, QvSimEntry entry) {
    if (!QvSimPlainHostPath(path)) {
        throw QvSimDescriptionError("'" + path + "' is not a plain host path (absolute, without empty, '.' or '..' parts)");
    }
    // A second entry at the same path replaces the first whole; nothing is merged.
    entries[path] = std::move(entry);
}

void QvSimPlan::Dir(const std::string& path, unsigned mode) {
    QvSimEntry e;
    e.type = QvSimEntry::Type::Dir;
    e.mode = mode;
    Put(path, std::move(e));
}

void QvSimPlan::File(const std::string& path, std::string content, unsigned mode) {
    QvSimEntry e;
    e.type = QvSimEntry::Type::File;
    e.content = std::move(content);
    e.mode = mode;
    Put(path, std::move(e));
}

void QvSimPlan::Link(const std::string& path, const std::string& target) {
    QvSimEntry e;
    e.type = QvSimEntry::Type::Link;
    e.target = target;
    Put(path, std::move(e));
}

void QvSimPlan::Spec(const std::string& path, const QvSimFileSpec& spec, unsigned mode) {
    QvSimEntry e;
    e.type = QvSimEntry::Type::File;
    e.content = spec.text;
    e.mode = mode;
    // The file starts with the spec's text, and the spec itself decides whether the entry is
    // served dynamically.
    e.dynamic = spec.Dynamic();
    e.spec = spec;
    Put(path, std::move(e));
}

void QvSimPlan::Remove(const std::string& path) {
    entries.erase(path);
    // And everything below it.
    std::string prefix = path + "/";
    // The map is ordered by key, so every path beginning with the prefix follows lower_bound in
    // one run; the trailing "/" keeps "/sys/bus2" when "/sys/bus" is removed.
    for (auto it = entries.lower_bound(prefix); it != entries.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        it = entries.erase(it);
    }
}

std::string QvSimRelativeLink(const std::string& linkPath, const std::string& target) {
    // Relative targets are returned unchanged.
    if (target.empty() || target.front() != '/') return target;
    auto split = [](const std::string& p) {
        std::vector<std::string> parts;
        std::stringstream ss(p);
        std::string part;
        while (std::getline(ss, part, '/')) {
            if (!part.empty()) parts.push_back(part);
        }
        return parts;
    };
    std::vector<std::string> from = split(linkPath);
    from.pop_back();   // the link's own name
    std::vector<std::string> to = split(target);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::string out;
    // For link "/sys/bus/pci/devices/x" to "/sys/devices/p": from is sys,bus,pci,devices, and
    // common is 1. That gives three "../" and then "devices/p".
    for (std::size_t i = common; i < from.size(); ++i) out += "../";
    for (std::size_t i = common; i < to.size(); ++i) {
        out += to[i];
        if (i + 1 < to.size()) out += '/';
    }
    // A target equal to the link's own folder yields ".".
    if (out.empty()) return ".";
    // When the target is an ancestor of the link's folder, only "../" parts were written; the last
    // slash is dropped.
    if (out.back() == '/') out.pop_back();
    return out;
}

bool QvSimPlainNames(const std::string& path) {
    std::size_t start = 0;
    // The loop runs while start <= size, so "" and a trailing "a/" each end in an empty part and
    // fail.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool QvSimPlainHostPath(const std::string& path) {
    // Skipping the leading '/' keeps it from counting as an empty part; "/" alone and "//x" are
    // refused.
    return path.size() >= 2 && path.front() == '/' && QvSimPlainNames(path.substr(1));
}

QvSimPlan QvSimBuildPlan(const std::string& json) {
    rapidjson::Document doc;
    desc::ParseJson(json, doc);
    if (!doc.IsObject()) desc::Fail("the description is a JSON object");
    // JSON text has no file of its own, so an include key is refused here.
    if (desc::Member(doc, "include")) desc::Fail("include: only a description read from its file includes others");
    return desc::QvSimPlanBuilder(doc).Build();
}

QvSimPlan QvSimLoadPlan(const std::string& path) {
    rapidjson::Document doc;
    desc::ReadDescription(path, doc);
    try {
        return desc::QvSimPlanBuilder(doc).Build();
    } catch (const QvSimDescriptionError& e) {
        // Adds the description's path in front of the builder's message.
        desc::Fail(path + ": " + e.what());
    }
}

}  // namespace qvsim
