/*
 * Implements the manual-reset event as a flag guarded by a mutex; waiters test the flag itself, so
 * a Set made before the wait still releases them.
 */
#include "net/COSDMutex.h"

void COSDEvent::Set()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_signalled = true;
    }
    // Notified after unlocking.
    m_changed.notify_all();
}

void COSDEvent::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = false;
}

void COSDEvent::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_signalled; });
}

bool COSDEvent::WaitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_until(lock, deadline, [this] { return m_signalled; });
}
