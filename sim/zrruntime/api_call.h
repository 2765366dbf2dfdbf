// The frame every runtime call of the stand-in goes through: start the
// runtime on first use, apply the failing-call knob, keep a non-zero result
// as the calling thread's last error.
#ifndef QV_SIM_ZRRUNTIME_API_CALL_H
#define QV_SIM_ZRRUNTIME_API_CALL_H

#include "sim/zrruntime/runtime.h"

namespace qvsim {

inline QvSimRuntime& Rt() { return QvSimRuntime::Get(); }

// The calling thread's current device.
int& CurrentDevice();

// The thread's last error, cleared.
_zrError_t TakeLastError();

// Keeps a non-zero e as the thread's last error; returns e.
_zrError_t Done(_zrError_t e);

// True when the call must end now with *result: the runtime could not start,
// or the failing-call knob picked this call. device is the device the call
// acts on (the current one unless the call names another), kernel the kernel
// it names, if any.
bool Enter(const char* function, _zrError_t* result, int device = CurrentDevice(), const char* kernel = nullptr);

// Whether a location is memory a device reaches: device or managed memory.
inline bool DeviceReachable(const QvSimLocation& at) {
    return at.kind == QvSimMemKind::Device || at.kind == QvSimMemKind::Managed;
}

}  // namespace qvsim

// The runtime's C entry points, in the global namespace, use these names plainly.
using qvsim::CurrentDevice;
using qvsim::DeviceReachable;
using qvsim::Done;
using qvsim::Enter;
using qvsim::QvSimClock;
using qvsim::QvSimLocation;
using qvsim::QvSimMemKind;
using qvsim::Rt;

#endif
