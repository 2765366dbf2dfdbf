#pragma once
// Small helpers the device tests share: the runtime's text for a code, a
// module loaded for one use, and a cleanup that runs on every way out.

#include <functional>
#include <utility>

#include "zr/zr_runtime.h"

namespace qvval {

inline const char* QvZrText(_zrError_t e) { return zrGetErrorString(e); }

// Runs its action when the scope ends, unless dismissed.
class QvScopeExit {
public:
    explicit QvScopeExit(std::function<void()> action) : m_action(std::move(action)) {}
    ~QvScopeExit() {
        if (m_action) m_action();
    }
    QvScopeExit(const QvScopeExit&) = delete;
    QvScopeExit& operator=(const QvScopeExit&) = delete;
    void Dismiss() { m_action = nullptr; }

private:
    std::function<void()> m_action;
};

// Launches f with the arguments' addresses as its parameters (one pointer per
// kernel argument, in order); returns the launch's code.
template <class... A>
_zrError_t QvLaunch(ZRfunction f, unsigned grid, unsigned block, zrStream_t stream, A&... args) {
    void* params[] = {static_cast<void*>(&args)..., nullptr};
    return zrModuleLaunchKernel(f, grid, 1, 1, block, 1, 1, 0, stream, params, nullptr);
}

}  // namespace qvval
