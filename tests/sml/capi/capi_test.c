/* The public header used from C: records, enumerations and a run of the
 * library against fake hosts. Exits 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#include "qvsml.h"
#include "tests/sml/capi/capi_host.h"

/* Counts failed checks; main turns any nonzero count into exit status 1. */
static int g_failures = 0;

/* A failed check is printed and counted but does not stop the run, so one run reports every
   failing check. */
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++g_failures;                                             \
        }                                                             \
    } while (0)

static void TestErrorTexts(void) {
    int code;
    /* Every code of the enumeration has a text of its own. */
    for (code = QV_SML_SUCCESS; code <= QV_SML_LOAD_LIBRARY_FAILED; ++code) {
        const char* text = qvSmlGetErrorString((QvSmlReturn)code);
        CHECK(text != NULL && text[0] != '\0' && strcmp(text, "Unknown error") != 0);
    }
    CHECK(strcmp(qvSmlGetErrorString(QV_SML_INPUT_TOO_SMALL), "An input argument is not large enough") == 0);
    CHECK(strcmp(qvSmlGetErrorString(QV_SML_SUCCESS), "Done") == 0);
    CHECK(strcmp(qvSmlGetErrorString(QV_SML_NO_DEVICES), "No available devices were discovered") == 0);
    CHECK(strcmp(qvSmlGetErrorString(QV_SML_LOAD_LIBRARY_FAILED), "Load dynamic library failed") == 0);
    /* Any 32-bit value may come from C. */
    CHECK(strcmp(qvSmlGetErrorString((QvSmlReturn)27), "Unknown error") == 0);
    CHECK(strcmp(qvSmlGetErrorString((QvSmlReturn)0xFFFFFFFFu), "Unknown error") == 0);
    CHECK(strcmp(qvSmlGetErrorString((QvSmlReturn)-5), "Unknown error") == 0);
}

static void TestRecordLayout(void) {
    /* Fixed sizes and offsets pin the record layout a C caller compiles against; any change to
       field order or padding fails here. */
    CHECK(sizeof(QvSmlDeviceInfo) == 184);
    CHECK(offsetof(QvSmlDeviceInfo, name) == 152);
    CHECK(sizeof(QvSmlProcessInfo_v3) == 3656);
    CHECK(sizeof(QvSmlGpuTopologyLevel) == 4);
    CHECK(QV_SML_TOPOLOGY_LINK_TYPE5 == QV_SML_TOPOLOGY_DRIVER_LINK5);
    CHECK(QV_SML_TOPOLOGY_UNKNOWN == 8);
}

/* Before any discovery, and after one that found nothing, no object exists:
 * counts are 0 and functions that need the topology or the process list say so. */
static void TestWithoutDevices(void) {
    /* Outputs start at recognisable values; for the calls shown, only the result code is checked. */
    QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_UNKNOWN;
    unsigned int count = 7;
    QvSmlDeviceInfo info;
    unsigned int mask[2];

    CHECK(qvSmlGetDeviceCount() == 0);
    CHECK(qvSmlGetPfDeviceCount() == 0);
    CHECK(qvSmlGetTargetNiCount() == 0);
    /* Functions that need the topology or process list say QV_SML_NO_DEVICES, while a lookup of
       one device says QV_SML_DEVICE_NOT_AVAILABLE. */
    CHECK(qvSmlGetDeviceTopology(0, 0, &level) == QV_SML_NO_DEVICES);
    CHECK(qvSmlGetCpuAffinity(0, 2, mask) == QV_SML_NO_DEVICES);
    CHECK(qvSmlSetCpuAffinity(0) == QV_SML_NO_DEVICES);
    CHECK(qvSmlGetNumberOfProcess(&count) == QV_SML_NO_DEVICES);
    CHECK(qvSmlGetDeviceInfo(0, &info) == QV_SML_DEVICE_NOT_AVAILABLE);
    /* A null output is reported as invalid input even though device 0 is absent as well. */
    CHECK(qvSmlGetDeviceInfo(0, NULL) == QV_SML_INVALID_INPUT);
    /* A missing device's board id reads as all bits set. */
    CHECK(qvSmlGetDeviceBoardId(0) == 0xFFFFFFFFu);
}

/* A run on the standard host: counts, identity, state, dies, ISA version,
 * limited devices, topology levels, CPU affinity and interconnect peers. */
static void TestStandardHost(void) {
    QvSmlDeviceInfo info;
    QvSmlVirtualDeviceIds limited;
    QvSmlGpuTopologyLevel level = QV_SML_TOPOLOGY_UNKNOWN;
    QvSmlMcmSelvoLinkRemoteInfo peer;
    unsigned int dies = 0;
    /* One 32-bit word holds CPUs 4-7: bits 4 through 7 give 0xF0. */
    unsigned int mask[1] = {0};
    char cpus[16];
    int state = -1;
    int isa = 0;

    /* Init runs discovery on the standard host, which must succeed before any counts are read. */
    CHECK(qvSmlInit() == QV_SML_SUCCESS);
    CHECK(qvSmlGetDeviceCount() == 2);
    CHECK(qvSmlGetPfDeviceCount() == 1);

    /* Zeroed first, so any field the call leaves unwritten reads as zero rather than stack
       garbage. */
    memset(&info, 0, sizeof info);
    CHECK(qvSmlGetDeviceInfo(0, &info) == QV_SML_SUCCESS);
    CHECK(info.deviceId == 0);
    CHECK(strcmp(info.bdfId, "0000:03:00.0") == 0);
    CHECK(info.gpuId == 0x11);
    CHECK(info.brand == QV_SML_BRAND_QVR);
    CHECK(info.virtualizationMode == QV_SML_VIRTUALIZATION_NONE);

    CHECK(qvSmlGetDeviceState(1, &state) == QV_SML_SUCCESS);
    CHECK(state == 1);
    CHECK(qvSmlGetDeviceDieCount(0, &dies) == QV_SML_SUCCESS);
    CHECK(dies == 2);
    CHECK(qvSmlGetDeviceIsaVersion(1, &isa) == QV_SML_SUCCESS);
    CHECK(isa == 10);

    /* The standard host's limited devices are 2 and 3, hence a count of 2; they are then looked up
       by id 2. */
    CHECK(qvSmlGetAllLimitedDevices(&limited) == QV_SML_SUCCESS);
    CHECK(limited.count == 2);
    CHECK(qvSmlGetLimitedDeviceInfo(2, &info) == QV_SML_SUCCESS);
    CHECK(strcmp(info.bdfId, "0000:13:00.0") == 0);

    CHECK(qvSmlGetDeviceTopology(0, 1, &level) == QV_SML_SUCCESS);
    CHECK(level == QV_SML_TOPOLOGY_SELVOLINK);
    /* The second argument is the number of mask words passed, here the single element of mask. */
    CHECK(qvSmlGetCpuAffinity(1, 1, mask) == QV_SML_SUCCESS);
    CHECK(mask[0] == 0xF0u);
    CHECK(qvSmlGetCpuAffinityStr(1, sizeof cpus, cpus) == QV_SML_SUCCESS);
    CHECK(strcmp(cpus, "4-7") == 0);

    /* Link 4 of device 1, die 0, leads back to device 0, die 0 at 0000:03:00.0. */
    CHECK(qvSmlGetDieSelvoLinkRemoteInfo(1, 0, 4, &peer) == QV_SML_SUCCESS);
    CHECK(peer.peerDeviceId == 0);
    CHECK(strcmp(peer.peerBdfId, "0000:03:00.0") == 0);
    CHECK(peer.peerDieId == 0);
    /* Device 1 has no die 1, so the same link query on die 1 is refused. */
    CHECK(qvSmlGetDieSelvoLinkRemoteInfo(1, 1, 4, &peer) == QV_SML_INVALID_DIE_ID);
}

int main(void) {
    TestErrorTexts();
    TestRecordLayout();

    CapiMakeEmptyHost();
    TestWithoutDevices();
    /* Initialising on the empty host fails, and the following pass shows that the failed discovery
       left no objects behind. */
    CHECK(qvSmlInit() == QV_SML_NO_DEVICES);
    TestWithoutDevices();
    /* A second init after a failed one discovers again instead of keeping the earlier result. */
    CHECK(qvSmlInit() == QV_SML_NO_DEVICES); /* discovers again, still nothing */

    CapiMakeStandardHost(); /* the library is still uninitialised: discovers */
    TestStandardHost();
    CapiDropHost();

    /* Success is printed only when every check held. */
    if (g_failures) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    printf("C API checks passed\n");
    return 0;
}
