#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The program's lock class: a plain mutual-exclusion lock, constructed unlocked.
class COSDMutex {
public:
    COSDMutex() = default;
    COSDMutex(const COSDMutex&) = delete;
    COSDMutex& operator=(const COSDMutex&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

    // Scoped holder for a COSDMutex.
    class CGuard {
    public:
        explicit CGuard(COSDMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
        ~CGuard() { m_mutex.Unlock(); }
        CGuard(const CGuard&) = delete;
        CGuard& operator=(const CGuard&) = delete;

    private:
        COSDMutex& m_mutex;
    };

private:
    std::mutex m_mutex;
};

// A manual-reset event: once set it stays signalled, releasing every waiter, until it is reset.
class COSDEvent {
public:
    COSDEvent() = default;
    COSDEvent(const COSDEvent&) = delete;
    COSDEvent& operator=(const COSDEvent&) = delete;

    void Set();
    void Reset();
    // Waits until the event is signalled.
    void Wait();
    // Waits until the event is signalled or the deadline passes; true when it was signalled.
    [[nodiscard]] bool WaitUntil(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled = false;
};
