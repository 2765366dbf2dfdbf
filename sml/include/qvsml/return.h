/* qvsml/return.h: the result code of every operation of the management
 * library. The library core includes it too: its text parsers throw the bare
 * value (throw QV_SML_SYSFS_ERROR;) for the operation that called them to
 * return. */
#ifndef QVSML_RETURN_H
#define QVSML_RETURN_H

typedef enum QvSmlReturn {
    QV_SML_SUCCESS = 0,
    QV_SML_UNEXPECTED_FAILURE = 1,
    QV_SML_NO_DEVICES = 2,
    QV_SML_NOT_SUPPORTED = 3,
    QV_SML_SYSFS_ERROR = 4,
    QV_SML_SYSFS_WRITE_ERROR = 5,
    QV_SML_DEVICE_NOT_AVAILABLE = 6,
    QV_SML_INVALID_DIE_ID = 7,
    QV_SML_PERMISSION_DENIED = 8,
    QV_SML_INVALID_INPUT = 9,
    QV_SML_INPUT_TOO_SMALL = 10,
    QV_SML_RESERVED3 = 11,
    QV_SML_IOCTL_FAILED = 12,
    QV_SML_MMAP_FAILED = 13,
    QV_SML_UNMAP_FAILED = 14,
    QV_SML_INVALID_MMAP_INPUT = 15,
    QV_SML_RESERVED1 = 16,
    QV_SML_RESERVED2 = 17,
    QV_SML_VF_NOT_FOUND = 18,
    QV_SML_INVALID_FREQUENCY = 19,
    QV_SML_FLR_IN_PROGRESS = 20,
    QV_SML_OPEN_DEVICE_FAILED = 21,
    QV_SML_CLOSE_DEVICE_FAILED = 22,
    QV_SML_DEVICE_BUSY = 23,
    QV_SML_MMIO_SPACE_INSUFFICIENT = 24,
    QV_SML_PCI_BRIDGE_FAILED = 25,
    QV_SML_LOAD_LIBRARY_FAILED = 26,
    QV_SML_RETURN_RANGE_MIN = -0x7FFFFFFF - 1, /* bounds, not values: any 32-bit */
    QV_SML_RETURN_RANGE = 0x7FFFFFFF           /* value a caller passes is valid */
} QvSmlReturn;

#ifdef __cplusplus
static_assert(sizeof(QvSmlReturn) == 4, "QvSmlReturn is a 32-bit value of the C API");
#endif

#endif /* QVSML_RETURN_H */
