#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace platform {

// The streaming thread of a capture device: runs a loop that polls the stop flag, until Stop.
class CStreamingThread {
public:
    using Loop = std::function<void(const std::atomic<bool>& stop)>;

    CStreamingThread() = default;
    ~CStreamingThread() { Stop(); }
    CStreamingThread(const CStreamingThread&) = delete;
    CStreamingThread& operator=(const CStreamingThread&) = delete;

    // Starts the loop unless it runs already.
    void Start(Loop loop)
    {
        if (m_thread.joinable())
            return;
        m_stop = false;
        m_thread = std::thread([this, loop = std::move(loop)] { loop(m_stop); });
    }

    // Asks the loop to end and waits for it; false when nothing ran.
    bool Stop()
    {
        if (!m_thread.joinable())
            return false;
        m_stop = true;
        m_thread.join();
        return true;
    }

    bool IsRunning() const { return m_thread.joinable(); }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace platform
