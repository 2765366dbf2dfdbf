// Worker threads shared by every stream: the blocks of a kernel launch and
// the pieces of a large copy run on them in parallel.
#ifndef QV_SIM_ZRRUNTIME_POOL_H
#define QV_SIM_ZRRUNTIME_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvsim {

class QvSimPool {
public:
    static QvSimPool& Instance();

    // Calls fn(begin, end) over [0, count) in pieces of at most grain items,
    // on the workers and the calling thread; returns when all are done.
    void ParallelFor(size_t count, size_t grain, const std::function<void(size_t, size_t)>& fn);
    size_t Workers() const { return m_threads.size(); }

private:
    struct Job;
    QvSimPool();
    void WorkerLoop();
    static void RunPieces(Job& job);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::vector<std::thread> m_threads;
};

}  // namespace qvsim

#endif
