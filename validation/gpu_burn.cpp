/*
 * Runs a timed stress on one GPU die: it fills two host operand arrays, binds a runtime context,
 * loads the GPU BLAS library at run time, and sizes as many result matrices as fit in 70% of free
 * device memory. Each batch then queues one matrix product into every result matrix, until the
 * requested seconds pass. Two events alternate so that at most two batches are queued. While the
 * older batch is awaited, the die's xcore usage and its per-AP usage are checked against
 * c_targetUsage. Destory gives everything back on the normal path, and the destructor's Release
 * quietly frees whatever a failure left held.
 */
#include "validation/gpu_burn.h"

#include <dlfcn.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qvsml.h"
#include "qvsml/host_root.h"
#include "zr/zr_blas.h"
#include "zr/zr_runtime.h"

namespace qvval {

namespace {

constexpr int c_side = 8192;  // M and K
// 0x4000000 is 8192 × 8192, so each host array holds a whole M×K operand; B needs only N×K with N
// ≤ 8192.
constexpr size_t c_hostElements = 0x4000000;
// How many readings, one second apart, CheckApUsage takes before it declares the die not busy
// enough.
constexpr int c_usageReadings = 12;
// Capacity offered to the per-AP usage query; CheckApUsage never reads past this many values.
constexpr unsigned c_apValues = 112;
constexpr unsigned c_apGroups = 8;
constexpr const char* c_defaultZeluRoot = "/opt/zelu/";

using QvClock = std::chrono::steady_clock;

// Euclid's algorithm, e.g. Gcd(256, 120): 256 % 120 = 16, 120 % 16 = 8, 16 % 8 = 0, giving 8.
int Gcd(int a, int b) {
    while (b != 0) {
        int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// In 64 bits, so that a large property cannot overflow.
int64_t Lcm(int a, int b) { return int64_t(a) / Gcd(a, b) * int64_t(b); }

[[noreturn]] void Raise(const std::string& text) { throw std::runtime_error(text); }

// Throws after logging, so every runtime failure unwinds to a catch in StartBurn, which returns 1.
void CheckError(_zrError_t code, const char* label) {
    if (code == zrSuccess) return;
    spdlog::error("{} failed: {}", label, zrGetErrorString(code));
    Raise(label);
}

// The element types: double, float, and binary16 carried as its bits.
template <class T>
T FromDouble(double v) {
    return T(v);
}
template <>
uint16_t FromDouble<uint16_t>(double v) {
    return QvToHalf(v);
}

// The half product's alpha and beta are passed by address; these statics give them an address for
// the program's lifetime and are converted once, on first use.
const uint16_t& HalfOne() {
    static const uint16_t one = QvToHalf(1.0);
    return one;
}
const uint16_t& HalfZero() {
    static const uint16_t zero = QvToHalf(0.0);
    return zero;
}

class QvGpuStress {
public:
    QvGpuStress(unsigned gpu, unsigned die, unsigned runtimeIndex, int burnType)
        : m_gpu(gpu), m_die(die), m_runtimeIndex(runtimeIndex), m_burnType(burnType) {}
    // Release frees only what is still non-null, so after a normal Destory it has almost nothing
    // left to do.
    virtual ~QvGpuStress() { Release(); }
    QvGpuStress(const QvGpuStress&) = delete;
    QvGpuStress& operator=(const QvGpuStress&) = delete;

    int Run(unsigned seconds, bool random) {
        // Zero seconds succeeds without binding a device or allocating anything.
        if (seconds == 0) return 0;
        if (m_burnType == QV_GPU_BURN_DOUBLE) return StartBurn<double>(seconds, random);
        if (m_burnType == QV_GPU_BURN_FLOAT) return StartBurn<float>(seconds, random);
        // Any burn type other than double or float runs half precision.
        return StartBurn<uint16_t>(seconds, random);
    }

private:
    template <class T>
    int StartBurn(unsigned seconds, bool random) {
        // Two arrays of 67,108,864 elements each; for double that is 512 MiB apiece.
        std::vector<T> first, second;
        try {
            first.resize(c_hostElements);
            second.resize(c_hostElements);
        } catch (const std::bad_alloc&) {
            spdlog::error("QvGpuStress::StartBurn host memory for the operands unavailable");
            return 1;
        }
        if (random) {
            // A fixed seed makes the "random" operands identical on every run.
            std::srand(10);
            for (size_t i = 0; i < c_hostElements; ++i) {
                first[i] = FromDouble<T>(std::sin(double(std::rand())));
                second[i] = FromDouble<T>(std::cos(double(std::rand())));
            }
        } else {
            for (size_t i = 0; i < c_hostElements; ++i) {
                first[i] = FromDouble<T>(std::sin(double(i)));
                second[i] = FromDouble<T>(std::cos(double(i)));
            }
        }
        try {
            // False only when the library cannot be loaded; other failures throw and are logged
            // here, and the destructor frees what was already taken.
            if (!InitBuffers<T>(first.data(), second.data())) return 1;
        } catch (const std::exception& e) {
            spdlog::error("QvGpuStress::InitBuffers: {}", e.what());
            return 1;
        }
        try {
            return Burn<T>(seconds);
        } catch (const std::exception& e) {
            spdlog::error("QvGpuStress::StartBurn failure during compute: {}", e.what());
            return 1;
        }
    }

    template <class T>
    int Burn(unsigned seconds) {
        // The events live in members so that Release can still synchronize and destroy them if a
        // throw leaves the burn midway.
        zrEvent_t* events = m_events;
        CheckError(zrEventCreate(&events[0]), "QvGpuStress::StartBurn::zrEventCreate");
        CheckError(zrEventCreate(&events[1]), "QvGpuStress::StartBurn::zrEventCreate");
        const auto start = QvClock::now();
        int index = 0, result = 0;
        bool usageChecked = false, usageFailed = false;
        do {
            if (Compute<T>() != 0) result = 1;  // a product that failed is work the die did not do
            CheckError(zrEventRecord(events[index], nullptr), "QvGpuStress::StartBurn::zrEventRecord");
            // index now names the event recorded one pass earlier, which is the batch awaited
            // below.
            index ^= 1;
            // Waits for the older batch even after a failed usage check, so that
            // never more than two batches are queued.
            for (;;) {
                // zrErrorNotReady means the batch is still running; any other error throws.
                _zrError_t e = zrEventQuery(events[index]);
                if (e == zrSuccess) break;
                if (e != zrErrorNotReady) CheckError(e, "QvGpuStress::StartBurn::zrEventQuery");
                // Usage is sampled only while work is pending, so readings fall while the die is
                // busy. After one failure, sampling stops but the wait continues.
                if (!usageFailed) {
                    usageChecked = true;
                    usageFailed = CheckApUsage() != 0;
                    if (usageFailed) result = 1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } while (std::chrono::duration_cast<std::chrono::seconds>(QvClock::now() - start).count() < int64_t(seconds));
        // Work so short that it never had to be waited for still needs the usage check once.
        if (!usageChecked && CheckApUsage() != 0) result = 1;
        // Drains both queued batches before Destory frees the memory they use.
        for (zrEvent_t e : m_events) {
            if (_zrError_t err = zrEventSynchronize(e)) {
                spdlog::error("QvGpuStress::StartBurn::zrEventSynchronize failed: {}", zrGetErrorString(err));
                result = 1;
            }
        }
        for (zrEvent_t& e : m_events) {
            CheckError(zrEventDestroy(e), "QvGpuStress::StartBurn::zrEventDestroy");
            // Nulled so that Release does not destroy the event a second time.
            e = nullptr;
        }
        Destory();
        return result;
    }

    void Bind() {
        // The context is made current on the calling thread; every later runtime call in this
        // class depends on it.
        CheckError(zrDeviceGet(&m_device, int(m_runtimeIndex)), "QvGpuStress::Bind::zrDeviceGet");
        CheckError(zrCtxCreate(&m_context, 0, m_device), "QvGpuStress::Bind::zrCtxCreate");
        CheckError(zrCtxSetCurrent(m_context), "QvGpuStress::Bind::zrCtxSetCurrent");
    }

    uint64_t AvailMemory() {
        size_t freeBytes = 0, totalBytes = 0;
        CheckError(zrMemGetInfo(&freeBytes, &totalBytes), "QvGpuStress::AvailMemory::zrMemGetInfo");
        // Only the free bytes matter for sizing the result matrices.
        return freeBytes;
    }

    // False (logged) when the library cannot be loaded; raises on runtime failures.
    template <class T>
    bool InitBuffers(const T* first, const T* second) {
        Bind();
        CheckError(zrGetDeviceProperties(&m_properties, int(m_runtimeIndex)),
                   "QvGpuStress::InitBuffers::zrGetDeviceProperties");
        m_m = c_side;
        m_k = c_side;
        // M and K stay fixed at 8192; N follows the compute-unit count, e.g. 120 units gives 7680.
        m_n = QvGpuBurnColumns(m_properties.multiProcessorCount);
        if (m_n == 0) Raise("No product size for compute units " + std::to_string(m_properties.multiProcessorCount));
        if (InitZrblasFunc() != 0) return false;
        CheckBlasError(m_create(&m_blas), "QvGpuStress::InitBuffers::zrblasCreate");
        // Example for float with N = 7680: cSize = 8192 × 7680 × 4 = 240 MiB. With 10240 MiB
        // usable, two result sizes are held back for A and B, leaving (10240 − 480) / 240 = 40
        // result matrices.
        const uint64_t usable = uint64_t(double(AvailMemory()) * 0.7);
        const uint64_t cSize = uint64_t(m_m) * uint64_t(m_n) * sizeof(T);
        if (usable < 3 * cSize) Raise("Low mem for result. aborting.\n");
        m_resultCount = (usable - 2 * cSize) / cSize;
        m_cSize = cSize;
        // All result matrices share one allocation, laid back to back; Compute steps through it by
        // m_cSize.
        CheckError(zrMalloc(&m_c, m_resultCount * cSize), "QvGpuStress::InitBuffers::zrMalloc Cdata");
        CheckError(zrMalloc(&m_a, uint64_t(m_m) * m_k * sizeof(T)), "QvGpuStress::InitBuffers::zrMalloc Adata");
        CheckError(zrMalloc(&m_b, uint64_t(m_n) * m_k * sizeof(T)), "QvGpuStress::InitBuffers::zrMalloc Bdata");
        // Only the first M×K and N×K elements of the host arrays are copied.
        CheckError(zrMemcpyHtoD(m_a, first, uint64_t(m_m) * m_k * sizeof(T)), "QvGpuStress::InitBuffers::zrMemcpyHtoD Adata");
        CheckError(zrMemcpyHtoD(m_b, second, uint64_t(m_n) * m_k * sizeof(T)),
                   "QvGpuStress::InitBuffers::zrMemcpyHtoD Bdata");
        return true;
    }

    int InitZrblasFunc() {
        const char* root = std::getenv("ZELU_PATH");
        // ZELU_PATH wins when set and non-empty; a trailing slash is added below if it lacks one.
        std::string path = std::string(root && *root ? root : c_defaultZeluRoot);
        if (path.back() != '/') path += '/';
        path = qvsml::HostPath(path + "lib/libzrblas.so");
        m_library = dlopen(path.c_str(), RTLD_LAZY);
        if (!m_library) {
            spdlog::error("QvGpuStress::InitBuffers load zrblas.so failed");
            return 1;
        }
        // On a missing symbol, find closes the library and clears the handle; the && chain stops
        // at the first lookup that fails.
        auto find = [this](const char* name, auto* slot) {
            *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(dlsym(m_library, name));
            if (*slot) return true;
            spdlog::error("QvGpuStress::InitBuffers load {} failed", name);
            dlclose(m_library);
            m_library = nullptr;
            return false;
        };
        bool loaded = find("zrblasGetStatusString", &m_status) && find("zrblasCreate", &m_create) &&
                      find("zrblasDgemm", &m_dgemm) && find("zrblasSgemm", &m_sgemm) &&
                      find("zrblasGemmEx", &m_gemmEx) && find("zrblasDestroy", &m_destroy);
        return loaded ? 0 : 1;
    }

    // Logs a failed status; returns whether it failed.
    bool CheckBlasError(zrblasStatus_t status, const char* label) {
        if (status == ZRBLAS_STATUS_SUCCESS) return false;
        spdlog::error("{} failed: {}", label, m_status(status));
        return true;
    }

    // Queues one product into every result matrix; non-zero when one failed.
    template <class T>
    int Compute() {
        int failed = 0;
        for (uint64_t i = 0; i < m_resultCount; ++i) {
            // Result matrix i starts i × m_cSize bytes into m_c.
            void* c = static_cast<char*>(m_c) + i * m_cSize;
            if constexpr (std::is_same_v<T, double>) {
                const double one = 1.0, zero = 0.0;
                failed |= CheckBlasError(m_dgemm(m_blas, ZRBLAS_OP_N, ZRBLAS_OP_N, m_m, m_n, m_k, &one,
                                                 static_cast<double*>(m_a), m_m, static_cast<double*>(m_b), m_k, &zero,
                                                 static_cast<double*>(c), m_m),
                                         "QvGpuBurn::Compute::zrblasDgemm");
            } else if constexpr (std::is_same_v<T, float>) {
                const float one = 1.0f, zero = 0.0f;
                failed |= CheckBlasError(m_sgemm(m_blas, ZRBLAS_OP_N, ZRBLAS_OP_N, m_m, m_n, m_k, &one,
                                                 static_cast<float*>(m_a), m_m, static_cast<float*>(m_b), m_k, &zero,
                                                 static_cast<float*>(c), m_m),
                                         "QvGpuBurn::Compute::zrblasSgemm");
            } else {
                // Half uses transposed A with leading dimension K. Because M equals K (both 8192),
                // this describes the same buffer as the other types' no-transpose layout.
                failed |= CheckBlasError(m_gemmEx(m_blas, ZRBLAS_OP_T, ZRBLAS_OP_N, m_m, m_n, m_k, &HalfOne(), m_a,
                                                  ZR_R_16F, m_k, m_b, ZR_R_16F, m_k, &HalfZero(), c, ZR_R_16F, m_m,
                                                  ZRBLAS_COMPUTE_16F, ZRBLAS_GEMM_DEFAULT_TENSOR_OP),
                                         "QvGpuBurn::Compute::zrblasGemmEx");
            }
        }
        return failed;
    }

    // Polls the die's xcore usage until it reaches c_targetUsage, for up to 12 readings (about 11
    // seconds of sleep). It then requires every reported AP value to reach the same level.
    int CheckApUsage() {
        for (int reading = 1;; ++reading) {
            int usage = 0;
            if (QvSmlReturn r = qvSmlGetDieIpUsage(m_gpu, m_die, QV_SML_USAGE_IP_XCORE, &usage); r != QV_SML_SUCCESS) {
                spdlog::error("QvFieldDiag::CheckApUsage() get GPU#{}-D{} xcore usage failed: {}.", m_gpu, m_die, int(r));
                return 1;
            }
            if (usage >= c_targetUsage) break;
            if (reading == c_usageReadings) {
                spdlog::error("QvFieldDiag::CheckApUsage() get GPU#{}-D{} run gpu stress failed, usage: {}.", m_gpu,
                              m_die, usage);
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        unsigned values[c_apValues] = {};
        // count and groups go in as capacities and come back from the query; the loop below
        // honours the returned count but never exceeds the array.
        unsigned count = c_apValues, groups = c_apGroups;
        if (QvSmlReturn r = qvSmlGetDieXcoreApUsage(m_gpu, m_die, values, &count, &groups); r != QV_SML_SUCCESS) {
            spdlog::error("QvFieldDiag::CheckApUsage() get GPU#{}-D{} ap usage failed: {}.", m_gpu, m_die, int(r));
            return 1;
        }
        for (unsigned i = 0; i < count && i < c_apValues; ++i) {
            if (int(values[i]) < c_targetUsage) {
                spdlog::error("QvFieldDiag::CheckApUsage() GPU#{}-D{} ap {} usage: {} lower than {}.", m_gpu, m_die, i,
                              values[i], c_targetUsage);
                return 1;
            }
        }
        return 0;
    }

    // The normal end: everything given back in order, each step checked.
    void Destory() {
        // Frees act on the current context, so it is made current first. The BLAS handle is
        // destroyed before dlclose because m_destroy lives in the library.
        CheckError(zrCtxSetCurrent(m_context), "QvGpuStress::Destory::zrCtxSetCurrent");
        CheckError(zrFree(std::exchange(m_c, nullptr)), "QvGpuStress::Destory::zrFree Cdata");
        CheckError(zrFree(std::exchange(m_a, nullptr)), "QvGpuStress::Destory::zrFree Adata");
        CheckError(zrFree(std::exchange(m_b, nullptr)), "QvGpuStress::Destory::zrFree Bdata");
        CheckBlasError(m_destroy(std::exchange(m_blas, nullptr)), "QvGpuStress::Destory::zrblasDestroy");
        dlclose(std::exchange(m_library, nullptr));
        CheckError(zrCtxDestroy(std::exchange(m_context, nullptr)), "QvGpuStress::Destory::zrCtxDestroy");
    }

    // After a failure: whatever is still held goes back, quietly.
    void Release() {
        // Return codes are ignored throughout. The final zrGetLastError reads the runtime's last
        // error and discards it.
        if (m_context) zrCtxSetCurrent(m_context);
        for (zrEvent_t e : m_events) {
            if (e) {
                zrEventSynchronize(e);
                zrEventDestroy(e);
            }
        }
        // Waits for any queued work before freeing memory that kernels may still touch.
        if (m_context) zrDeviceSynchronize();
        for (void* p : {m_c, m_a, m_b}) {
            if (p) zrFree(p);
        }
        if (m_blas && m_destroy) m_destroy(m_blas);
        if (m_library) dlclose(m_library);
        if (m_context) zrCtxDestroy(m_context);
        zrGetLastError();
    }

    unsigned m_gpu, m_die, m_runtimeIndex;
    ZRdevice m_device = 0;
    ZRcontext m_context = nullptr;
    // Number of result matrices that Compute fills per batch.
    uint64_t m_resultCount = 0;
    zrDeviceProp m_properties{};
    int m_m = 0, m_n = 0, m_k = 0;
    void *m_c = nullptr, *m_a = nullptr, *m_b = nullptr;
    uint64_t m_cSize = 0;
    zrblasHandle_t m_blas = nullptr;
    void* m_library = nullptr;
    zrblasGetStatusString_fn m_status = nullptr;
    zrblasCreate_fn m_create = nullptr;
    zrblasDgemm_fn m_dgemm = nullptr;
    zrblasSgemm_fn m_sgemm = nullptr;
    zrblasGemmEx_fn m_gemmEx = nullptr;
    zrblasDestroy_fn m_destroy = nullptr;
    int m_burnType;
    zrEvent_t m_events[2] = {nullptr, nullptr};  // the burn's two events while it runs
};

}  // namespace

// The largest multiple of lcm(256, P) not above 8192. P = 120: lcm is 3840, 8192 / 3840 = 2, so N
// = 7680. P = 80: lcm is 1280, giving 6 × 1280 = 7680. P = 33: lcm is 8448 > 8192, giving 0.
int QvGpuBurnColumns(int property) {
    if (property <= 0) return 0;
    int64_t l = Lcm(256, property);
    return l > c_side ? 0 : int(c_side / l * l);
}

uint16_t QvToHalf(double v) {
    // NaN gives 0x7FFF whatever its sign.
    if (std::isnan(v)) return 0x7FFF;
    const uint16_t sign = std::signbit(v) ? 0x8000 : 0;
    const double a = std::fabs(v);
    // 65520 lies exactly between 65504, the largest half, and 65536; ties to even round it up to
    // infinity.
    if (a >= 65520.0) return sign | 0x7C00;
    // For a just below 2^-14 the rounding can give 1024, which is also the bit pattern of the
    // smallest normal, so the result stays correct.
    if (a < 0x1p-14) return sign | uint16_t(std::nearbyint(a * 0x1p24));  // subnormal: units of 2^-24
    int e = 0;
    double m = std::frexp(a, &e);  // a = m x 2^e, m in [0.5, 1)
    // 1.0: frexp gives m = 0.5, e = 1; mantissa 1024, exponent 15, result 0x3C00. 65519: m·2048
    // rounds to 2047, exponent 30, result 0x7BFF (65504).
    double mantissa = std::nearbyint(m * 2048.0);
    int exponent = e - 1 + 15;
    // Rounding m up to 1.0 carries into the exponent.
    if (mantissa == 2048.0) {
        mantissa = 1024.0;
        ++exponent;
    }
    if (exponent >= 31) return sign | 0x7C00;
    return sign | uint16_t(exponent << 10) | uint16_t(int(mantissa) - 1024);
}

int QvRunGpuStress(unsigned gpu, unsigned die, unsigned runtimeIndex, qvdiag::QvDiagStressTarget& target,
                   unsigned seconds) {
    // The stress object lives on this stack, so its destructor releases any leftovers once Run
    // returns.
    QvGpuStress stress(gpu, die, runtimeIndex, target.burn_type);
    return stress.Run(seconds, target.random);
}

}  // namespace qvval
