#ifndef QVSML_TESTS_CAPI_HOST_H
#define QVSML_TESTS_CAPI_HOST_H
/* Fake hosts for the C program, built by the C++ test support. */
#ifdef __cplusplus
extern "C" {
#endif

/* A host with the driver loaded and no GPU. */
void CapiMakeEmptyHost(void);
/* The standard GPU host of the test support (devices 0 and 1, limited devices
 * 2 and 3, device 100, one NIC) on a kind-1 board (device 0 at position 0,
 * device 1 at position 1), device 1 on NUMA node 1 with CPUs 4-7. */
void CapiMakeStandardHost(void);
/* Removes the current fake host and restores QV_HOST_ROOT. */
void CapiDropHost(void);

#ifdef __cplusplus
}
#endif
#endif
