#pragma once
// The one road from a service to a driver attribute.
//
//  - A driver interface file (an opcode of a die): FetchAndParse, which fetches
//    the text through the device's driver channel and hands it to one parser.
//  - Any other attribute: a QvAttributes directory (the device's PCI directory,
//    a die's interface directory, or one below them) and its Read/Write with the
//    attribute's name, relative and without a leading slash ("model",
//    "sgpu/create", "max_link_speed"). The directory is joined and passed
//    through the host root once; the file is read whole with open/read/close
//    and parsed in memory.
//
// A file that opens but whose read then fails is 4, never a success with the
// part read so far; so no reading can end early on an I/O error and look
// complete. Names of attributes live with the service that owns them.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qvsml/return.h"
#include "sml/core/device_interface.h"
#include "sml/core/line_values.h"

namespace qvsml {

// A directory of attributes. Cheap to build; build it where it is used.
class QvAttributes {
public:
    // Any host directory (a bridge, a layout node).
    explicit QvAttributes(std::string_view hostDir);
    // The device's PCI directory.
    static QvAttributes OfDevice(const IQvDevice& device);
    // A die's interface directory ("smi/" for die 0, "smi1/" for any other).
    static QvAttributes OfDie(const IQvDevice& device, unsigned die);
    // The directory of a PCI function below the device search path; nothing
    // when bdf is not a PCI address (IsPciAddress), so that no text from
    // outside can name another file.
    static std::optional<QvAttributes> OfPciAddress(std::string_view bdf);
    // The same directory as a host path, before the host root is applied
    // ("/sys/bus/pci/devices/0000:01:00.0"), for the helpers that take one.
    static std::optional<std::string> PciAddressDir(std::string_view bdf);

    // The directory below this one.
    QvAttributes Below(std::string_view name) const;

    // The attribute exists (any kind of entry).
    bool Exists(std::string_view name) const;
    // The whole text: 4 when it does not open or a read fails.
    QvSmlReturn Read(std::string_view name, std::string& text) const;

    // The first lines, one per output, through a filter or a line processor:
    // the rules of ReadSysfs in line_values.h.
    template <typename... Ts>
    QvSmlReturn Read(std::string_view name, const QvLineFilter& filter, Ts&... outs) const {
        return ReadFileLines(Path(name), filter, outs...);
    }
    template <typename T, typename... Ts>
        requires(std::is_same_v<Ts, T> && ...)
    QvSmlReturn Read(std::string_view name, QvLineProcessor<std::type_identity_t<T>> processor, T* out,
                     Ts*... outs) const {
        return ReadFileLines<T>(Path(name), processor, out, outs...);
    }

    // The values on one line (WriteSysfs's format and codes).
    template <typename T, typename... Ts>
    QvSmlReturn Write(std::string_view name, const T& first, const Ts&... rest) const {
        return WriteWholeFile(Path(name), FormatLine(first, rest...));
    }

    // The real path of an attribute on this machine.
    std::string Path(std::string_view name) const;

private:
    struct Joined {};
    QvAttributes(Joined, std::string dir) : m_dir(std::move(dir)) {}

    std::string m_dir;  // HostPath applied, ends in '/'
};

// Fetches the opcode's text of the die through the device's driver channel and
// returns parse(std::string_view text); the fetch's code when it fails.
template <typename Parse>
QvSmlReturn FetchAndParse(const IQvDevice& device, unsigned die, selvo_smi_opcode opcode, Parse&& parse) {
    std::string text;
    const QvSmlReturn rc = device.FetchDriverData(die, opcode, text);
    if (rc != QV_SML_SUCCESS) return rc;
    return std::forward<Parse>(parse)(std::string_view(text));
}

}  // namespace qvsml
