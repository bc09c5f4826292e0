/*
 * Passes one request at a time to a worker thread and brings its completion back to the toolkit's
 * thread. Start queues a job under the lock, Loop runs it unlocked and posts a Delivery, and
 * Deliver calls done if the id still matches the outstanding one. The queue and the stop flag are
 * shared under the lock; the outstanding id, done and the busy state belong to the toolkit's
 * thread and have none.
 */
#include "widgets/CRequestRunner.h"

#include <FL/Fl.H>

// The toolkit's thread clears the pointer when the runner goes.
struct CRequestRunner::Shared {
    CRequestRunner* runner;
};

namespace {

struct Delivery {
    // Weak, because a posted message can outlive the runner.
    std::weak_ptr<CRequestRunner::Shared> shared;
    uint64_t id;
};

} // namespace

CRequestRunner::CRequestRunner() : m_shared(std::make_shared<Shared>(Shared{this}))
{
    // Messages from other threads with Fl::awake need the toolkit's thread support, which the
    // first Fl::lock on the toolkit's thread sets up.
    static const bool threadSupport = [] {
        Fl::lock();
        return true;
    }();
    (void)threadSupport;
    m_thread = std::thread([this] { Loop(); });
}

CRequestRunner::~CRequestRunner()
{
    Fl::remove_timeout(ShowBusy, this);
    if (m_outstanding != 0) {
        *m_cancelled = true;
        if (m_cancelHook)
            m_cancelHook();
    }
    m_shared->runner = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock so that Loop cannot miss it between testing its condition and going
        // to sleep.
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_one();
    m_thread.join();
}

bool CRequestRunner::Start(Work work, std::function<void()> done)
{
    if (m_outstanding != 0)
        return false;
    m_outstanding = ++m_nextId;
    m_done = std::move(done);
    // A new flag for each request: a cancelled job may still be running and must keep seeing its
    // own flag as true.
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_jobs.push_back(Job{m_outstanding, std::move(work), m_cancelled});
    }
    m_wake.notify_one();
    Fl::add_timeout(kBusyDelaySeconds, ShowBusy, this);
    return true;
}

void CRequestRunner::Cancel()
{
    if (m_outstanding == 0)
        return;
    m_outstanding = 0;
    m_done = nullptr;
    *m_cancelled = true;
    {
        // A request that has not started yet never does.
        std::lock_guard<std::mutex> guard(m_lock);
        m_jobs.clear();
    }
    if (m_cancelHook)
        m_cancelHook();
    EndBusy();
}

void CRequestRunner::Loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set before the lock is released, so after Cancel has cleared the queue, Idle still
            // sees a job already taken.
            m_working = true;
        }
        job.work(*job.cancelled);
        // Cleared before the message is posted, so Idle is already true when done runs.
        m_working = false;
        Fl::awake(&CRequestRunner::Deliver, new Delivery{m_shared, job.id});
    }
}

void CRequestRunner::Deliver(void* data)
{
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    const std::shared_ptr<Shared> shared = delivery->shared.lock();
    CRequestRunner* runner = shared ? shared->runner : nullptr;
    // If request 1 is cancelled and 2 started, the late message carries 1, differs from 2 and is
    // dropped.
    if (!runner || runner->m_outstanding != delivery->id)
        return; // cancelled, or its window is gone
    runner->m_outstanding = 0;
    runner->EndBusy();
    // Moved out first, because done may call Start, which sets m_done again.
    std::function<void()> done = std::move(runner->m_done);
    runner->m_done = nullptr;
    if (done)
        done();
}

void CRequestRunner::ShowBusy(void* data)
{
    auto* runner = static_cast<CRequestRunner*>(data);
    if (runner->m_outstanding == 0 || runner->m_busyShown)
        return;
    runner->m_busyShown = true;
    if (runner->m_busyHook)
        runner->m_busyHook(true);
}

void CRequestRunner::EndBusy()
{
    // Otherwise a short request's timer could show the next one as busy too early.
    Fl::remove_timeout(ShowBusy, this);
    if (!m_busyShown)
        return;
    m_busyShown = false;
    if (m_busyHook)
        m_busyHook(false);
}
