/*
 * Runs a caller's range function in parallel on one process-wide set of detached worker threads
 * plus the calling thread. ParallelFor wraps the call in a Job, hands one shared pointer to it per
 * needed helper through the m_jobs queue, and every participant claims grain-sized pieces from the
 * Job's atomic cursor until the range is used up. The caller then sleeps on the Job's condition
 * variable until the finished count reaches count.
 */
#include "sim/zrruntime/pool.h"

#include <algorithm>
#include <atomic>

namespace qvsim {

// Shared by pointer, so a worker that takes it late still has a valid object: its claim lands at
// or past count, and it returns without touching fn.
struct QvSimPool::Job {
    const std::function<void(size_t, size_t)>* fn;
    size_t count;
    size_t grain;
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
    std::mutex mutex;
    std::condition_variable allDone;
};

QvSimPool& QvSimPool::Instance() {
    // Never destroyed: stream workers may still use it while the process exits.
    static QvSimPool* pool = new QvSimPool;
    return *pool;
}

QvSimPool::QvSimPool() {
    // There are n - 1 workers, at least one; the calling thread makes the nth participant.
    unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i + 1 < n; ++i) m_threads.emplace_back([this] { WorkerLoop(); });
    for (auto& t : m_threads) t.detach();
}

void QvSimPool::RunPieces(Job& job) {
    for (;;) {
        // Pieces are claimed lock-free. For example, count 10 and grain 4 give begin values 0, 4
        // and 8, then 12, which ends the loop.
        size_t begin = job.next.fetch_add(job.grain);
        if (begin >= job.count) return;
        size_t end = std::min(job.count, begin + job.grain);
        (*job.fn)(begin, end);
        // fetch_add returns the total before this piece, so exactly one piece sees the sum reach
        // count. It notifies under the job mutex so the waiting caller cannot miss the wake
        // between testing and sleeping.
        if (job.finished.fetch_add(end - begin) + (end - begin) == job.count) {
            std::lock_guard<std::mutex> lock(job.mutex);
            job.allDone.notify_all();
        }
    }
}

void QvSimPool::WorkerLoop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        RunPieces(*job);
    }
}

void QvSimPool::ParallelFor(size_t count, size_t grain, const std::function<void(size_t, size_t)>& fn) {
    if (count == 0) return;
    grain = std::max<size_t>(1, grain);
    // A rounded-up division: count 10 and grain 4 make 3 pieces.
    size_t pieces = (count + grain - 1) / grain;
    if (pieces == 1) {
        fn(0, count);
        return;
    }
    auto job = std::make_shared<Job>();
    job->fn = &fn;
    job->count = count;
    job->grain = grain;
    // The caller takes pieces itself, so at most pieces - 1 helpers are useful, and no more than
    // the workers available.
    size_t helpers = std::min(pieces - 1, m_threads.size());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < helpers; ++i) m_jobs.push_back(job);
    }
    m_wake.notify_all();
    RunPieces(*job);
    std::unique_lock<std::mutex> lock(job->mutex);
    job->allDone.wait(lock, [&] { return job->finished.load() == count; });
}

}  // namespace qvsim
