/* qvsml/layout_check.h: the layout checks every topic header states for its
 * records and enumerations (sizes and field offsets of the C API). */
#ifndef QVSML_LAYOUT_CHECK_H
#define QVSML_LAYOUT_CHECK_H

#include <stddef.h>

/* static_assert in C++; in C99 an array type whose size is negative when the
 * check fails. */
#ifdef __cplusplus
#define QVSML_CHECK_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), #type " size")
#define QVSML_CHECK_OFFSET(type, field, bytes) \
    static_assert(offsetof(type, field) == (bytes), #type "." #field " offset")
#else
#define QVSML_CHECK_SIZE(type, bytes) \
    typedef char QvSmlSizeCheck_##type[(sizeof(type) == (bytes)) ? 1 : -1]
#define QVSML_CHECK_OFFSET(type, field, bytes) \
    typedef char QvSmlOffsetCheck_##type##_##field[(offsetof(type, field) == (bytes)) ? 1 : -1]
#endif

#endif /* QVSML_LAYOUT_CHECK_H */
