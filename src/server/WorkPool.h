#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <algorithm>
#include <vector>

namespace server {

// A few threads of their own for slow work (password hashing), so that the threads that answer
// requests never wait on it. The threads run at a lower priority than the rest of the process:
// while the machine is busy, pages are answered first. At most a fixed number of jobs wait.
class CWorkPool {
public:
    CWorkPool(size_t threads, size_t mostWaiting);
    ~CWorkPool();
    CWorkPool(const CWorkPool&) = delete;
    CWorkPool& operator=(const CWorkPool&) = delete;

    // Queues a job; false when mostWaiting jobs wait already or the pool has stopped.
    [[nodiscard]] bool Post(std::function<void()> job);
    // Drops the jobs that wait and ends the threads once their running jobs are done.
    void Stop();

    // The nice value the threads take (higher runs later).
    static constexpr int kNiceness = 5;

private:
    void Run();

    const size_t m_mostWaiting;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace server
