#pragma once
// Memory-controller load: sustained reads of a 10 GiB pitched buffer on one
// die while the power and temperature modules watch the board.

namespace qvval {

// 0 after all rounds; -1 when the buffer or kernel cannot be set up, or when a
// launch or the device fails (the die is then reset).
int QvBwtDeviceHbm(unsigned deviceId, unsigned die, unsigned runtimeIndex, unsigned rounds);

}  // namespace qvval
