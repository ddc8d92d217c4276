// Threads, auto-reset events and critical sections, standing in for their Win32 namesakes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace os {

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;
// Waits the game leaves unbounded are bounded by this; running out logs loudly.
constexpr uint32_t kGenerousWaitMs = 120000;

// Auto-reset event: Set wakes one waiter (or the next one to wait); the event resets when a wait returns.
class AutoResetEvent {
public:
    void Set();
    void Reset();
    // True when signalled within timeoutMs; kWaitInfinite waits kGenerousWaitMs and reports a stall.
    bool Wait(uint32_t timeoutMs = kWaitInfinite, const char* what = nullptr);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
};

// Critical section with a try that never waits. Recursive.
class CriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }
    // For std::lock_guard / std::unique_lock.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};

// A named joinable thread.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Start(const std::string& name, std::function<void()> body);
    // Waits for the body to end; false when it did not end within timeoutMs (the thread is then detached).
    bool Join(uint32_t timeoutMs = kWaitInfinite);
    bool Running() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
    std::string m_name;
    std::shared_ptr<AutoResetEvent> m_finished;
};

// Sink for stall reports of bounded waits (set by the core to its HTML log); standard error when unset.
void SetStallReporter(std::function<void(const std::string&)> reporter);

} // namespace os
