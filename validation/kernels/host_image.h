// The bytes of a host module image: the standard bitcode wrapper whose payload
// names the module (see validation/zr/zr_host_kernel.h). payloadBytes is 8 for
// the tag plus the module name and its NUL.
#ifndef QV_VALIDATION_KERNELS_HOST_IMAGE_H
#define QV_VALIDATION_KERNELS_HOST_IMAGE_H

#define QV_HOST_IMAGE_HEADER(payloadBytes)                                           \
    0xDE, 0xC0, 0x17, 0x0B, 0, 0, 0, 0, 20, 0, 0, 0, (payloadBytes), 0, 0, 0, 0, 0, 0, 0, \
        'Q', 'V', 'H', 'O', 'S', 'T', 'K', 0

#endif
