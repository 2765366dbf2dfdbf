// The GPU kernel modules carried in the executable. The caller passes only the
// address to zrModuleLoadData; the lengths are kept beside them.
#ifndef QV_VALIDATION_KERNELS_KERNEL_IMAGES_H
#define QV_VALIDATION_KERNELS_KERNEL_IMAGES_H

#ifdef __cplusplus
extern "C" {
#endif

extern const unsigned char QvMemoryTest_bc[];        // memory test and memory-controller load
extern const unsigned int QvMemoryTest_bc_len;
extern const unsigned char QvValidationSuite_bc[];   // bandwidth engines
extern const unsigned int QvValidationSuite_bc_len;
extern const unsigned char QvPcieAtomicTest_bc[];    // PCIe atomic tests
extern const unsigned int QvPcieAtomicTest_bc_len;

#ifdef __cplusplus
}
#endif

#endif
