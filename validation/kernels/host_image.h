// The bytes of a host module image: the standard bitcode wrapper whose payload
// names the module (see zr/zr_host_kernel.h). The image is padded
// with zeros to imageBytes, the size of the module the platform's kernel
// compiler makes, so that the carried arrays keep their known lengths; the
// wrapper's size field covers everything after the 20-byte header.
#ifndef QV_VALIDATION_KERNELS_HOST_IMAGE_H
#define QV_VALIDATION_KERNELS_HOST_IMAGE_H

#define QV_HOST_IMAGE_HEADER(imageBytes)                                                               \
    0xDE, 0xC0, 0x17, 0x0B, 0, 0, 0, 0, 20, 0, 0, 0, ((imageBytes) - 20) & 0xFF, ((imageBytes) - 20) >> 8, 0, 0, \
        0, 0, 0, 0, 'Q', 'V', 'H', 'O', 'S', 'T', 'K', 0

#endif
