/* Stand-ins for the two platform libraries that the version service loads by
 * path: the compute runtime (zrRuntimeGetFullVersion) and the P110 SDK
 * (zrGetVersion). One source, built once per behaviour (see CMakeLists.txt). */
#include <string.h>

#if defined(QV_LIB_RUNTIME_OK)
int zrRuntimeGetFullVersion(int* version, int* patch, int* build) {
    *version = 12345;
    *patch = 0;
    *build = 1;
    return 0;
}
#elif defined(QV_LIB_RUNTIME_FAIL)
int zrRuntimeGetFullVersion(int* version, int* patch, int* build) {
    *version = 2330;
    *patch = 5;
    *build = 7;
    return 3;
}
#elif defined(QV_LIB_SDK_OK)
int zrGetVersion(char* text) {
    strcpy(text, "p110 sdk 3.1.4");
    return 0;
}
#elif defined(QV_LIB_SDK_FAIL)
int zrGetVersion(char* text) {
    strcpy(text, "3.1.4");
    return 1;
}
#elif defined(QV_LIB_SDK_UNTERMINATED)
/* Fills all 32 bytes of its room and leaves no NUL. */
int zrGetVersion(char* text) {
    memset(text, 'A', 32);
    return 0;
}
#else
/* Neither entry point: a library of the right name that lacks the function. */
int zrSomethingElse(void) { return 0; }
#endif
