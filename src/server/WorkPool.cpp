#include "server/WorkPool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace server {

CWorkPool::CWorkPool(size_t threads, size_t mostWaiting) : m_mostWaiting(mostWaiting)
{
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i)
        m_threads.emplace_back([this] { Run(); });
}

CWorkPool::~CWorkPool()
{
    Stop();
}

bool CWorkPool::Post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping || m_jobs.size() >= m_mostWaiting)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void CWorkPool::Stop()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    // Jobs are released here, outside the lock: they may hold what their completion needed.
    dropped.clear();
}

void CWorkPool::Run()
{
    // On Linux a thread's nice value is its own; a failure leaves the thread at the normal one.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kNiceness);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace server
