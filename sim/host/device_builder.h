#pragma once
// One GPU function of a description: its templates merged under its own
// keys, then its PCI attributes, the driver's interface folder of each die,
// its layout node, GPU slices, DRM nodes and virtual functions.

#include <string>

#include <rapidjson/document.h>

#include "sim/host/file_spec.h"
#include "sim/host/plan_builder.h"

namespace qvsim::desc {

class QvSimDeviceBuilder {
public:
    QvSimDeviceBuilder(QvSimBuildState& state, const JsonValue& device, unsigned index);
    // Lays the device out and adds it to the state's devices.
    void Build();

private:
    void MergeTemplates(const JsonValue& raw);
    void Identity();
    void Placeholders();
    void PciAttributes();
    void InterfaceDir(unsigned die);
    void LayoutNode();
    std::string NodeProperties() const;
    void NodeLinks();
    void Slices();
    void DrmNodes();
    void VirtualFunctions();
    void Vf(const JsonValue& vf, const std::string& where);

    QvSimBuildState& m_state;
    const unsigned m_index;
    const std::string m_where;        // "devices[<index>]"
    rapidjson::Document m_device;     // the device with its templates merged
    QvSimDeviceInfo m_info;
    Vars m_vars;
    unsigned m_dies = 1;
    bool m_limited = false;
    bool m_qvgvm = false;
    unsigned m_vendor = 0, m_deviceId = 0, m_isaMajor = 15, m_isaMinor = 2;
    bool m_drm = false;
    unsigned m_card = 0, m_renderMinor = 0;
};

}  // namespace qvsim::desc
