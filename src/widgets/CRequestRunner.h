#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Runs a window's requests to the endpoint on a thread of its own, one at a time, and hands each
// result back to the toolkit's thread through Fl::awake, so the window keeps repainting and taking
// input while the server is slow. 300 ms after a request starts, while it is still outstanding, the
// window is told to show that it is busy; it can cancel the request.
class CRequestRunner {
public:
    CRequestRunner();
    // Cancels the outstanding request and waits for the thread (an aborted transfer ends within a
    // second).
    ~CRequestRunner();
    CRequestRunner(const CRequestRunner&) = delete;
    CRequestRunner& operator=(const CRequestRunner&) = delete;

    // Runs work on the runner's thread; done runs on the toolkit's thread once work has finished,
    // unless the request was cancelled first. Work is told through its argument when that happens,
    // so that it sends nothing more. False (nothing runs) while a request is outstanding.
    using Work = std::function<void(const std::atomic<bool>& cancelled)>;
    bool Start(Work work, std::function<void()> done);
    bool Busy() const { return m_outstanding != 0; }
    // No request runs on the thread, not even a cancelled one that is still ending.
    bool Idle() const { return m_outstanding == 0 && !m_working; }
    // Stops waiting for the outstanding request: its done never runs, and the cancel hook (which
    // ends its transfer) is called. Nothing happens without an outstanding request.
    void Cancel();

    // Called on the toolkit's thread to end the transfers of a cancelled request.
    void SetCancelHook(std::function<void()> hook) { m_cancelHook = std::move(hook); }
    // Called with true when the busy indicator should show (300 ms into a request) and with false
    // when it should go (the request ended or was cancelled).
    void SetBusyHook(std::function<void(bool)> hook) { m_busyHook = std::move(hook); }
    static constexpr double kBusyDelaySeconds = 0.3;

    // What a message from the request thread refers to: the runner while it lives.
    struct Shared;

private:
    struct Job {
        uint64_t id;
        Work work;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    static void Deliver(void* data);
    static void ShowBusy(void* data);
    void Loop();
    void EndBusy();

    std::shared_ptr<Shared> m_shared;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::atomic<bool> m_working{false};
    std::thread m_thread;

    uint64_t m_nextId = 0;
    uint64_t m_outstanding = 0;  // the id of the request whose done is awaited; 0: none
    std::function<void()> m_done;
    std::shared_ptr<std::atomic<bool>> m_cancelled;  // the outstanding request's
    bool m_busyShown = false;
    std::function<void()> m_cancelHook;
    std::function<void(bool)> m_busyHook;
};
