/*
 * Keeps at most one fake GPU host alive for the C test program, owned by a file-scope pointer.
 * Each builder drops the current host first, so the C side can switch hosts between runs of the
 * library.
 */
#include "tests/sml/capi/capi_host.h"

#include <memory>

#include "tests/support/fake_gpu.h"

namespace {
std::unique_ptr<qvtest::QvFakeGpuHost> g_gpus;
}  // namespace

void CapiMakeEmptyHost(void) {
    // The old host is destroyed before the new one is built, so the two never exist at once.
    CapiDropHost();
    g_gpus = std::make_unique<qvtest::QvFakeGpuHost>();
}

void CapiMakeStandardHost(void) {
    using namespace qvtest::stdhost;
    CapiDropHost();
    g_gpus = std::make_unique<qvtest::QvFakeGpuHost>();
    qvtest::BuildStandardHost(*g_gpus);
    // Die 0 of each standard device gets a topology file of kind 1 with its own position: 0 for
    // c_twoDie and 1 for c_oneDie, the board the header describes.
    g_gpus->DieFile(c_twoDie, 0, "showtopology", "topology_type: 1\nposition: 0\ndie_id: 0\n");
    g_gpus->DieFile(c_oneDie, 0, "showtopology", "topology_type: 1\nposition: 1\ndie_id: 0\n");
    g_gpus->AddLink(2, 1, 3, 0);
}

void CapiDropHost(void) {
    // Destroying the only owner ends the fake host; calling this with no host does nothing.
    g_gpus.reset();
}
