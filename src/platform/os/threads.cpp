/*
 * Implements an auto-reset event on a mutex and condition variable, and a named thread that uses
 * one such event to make joining bounded in time. A Thread signals its event when its body
 * returns, and Join waits on that event before joining. An unbounded wait that runs out goes to
 * the shared stall reporter, or to standard error when none is set.
 */
#include "platform/os/threads.h"

#include <chrono>
#include <iostream>

namespace os {

namespace {
std::mutex g_reporterMutex;
std::function<void(const std::string&)> g_stallReporter;

void ReportStall(const std::string& text)
{
    // Calling a copy outside the lock lets a reporter call SetStallReporter without deadlocking.
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> lock(g_reporterMutex);
        reporter = g_stallReporter;
    }
    if (reporter)
        reporter(text);
    else
        std::cerr << text << std::endl;
}
} // namespace

void SetStallReporter(std::function<void(const std::string&)> reporter)
{
    std::lock_guard<std::mutex> lock(g_reporterMutex);
    g_stallReporter = std::move(reporter);
}

void AutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_cond.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool AutoResetEvent::Wait(uint32_t timeoutMs, const char* what)
{
    const bool unbounded = timeoutMs == kWaitInfinite;
    const uint32_t limit = unbounded ? kGenerousWaitMs : timeoutMs;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate absorbs spurious wake-ups and returns at once if Set came before the wait.
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(limit), [this] { return m_signalled; })) {
        if (unbounded)
            ReportStall(
                std::string("Wait timed out after ") + std::to_string(limit) + " ms: " + (what ? what : "event"));
        return false;
    }
    m_signalled = false;
    return true;
}

Thread::~Thread()
{
    if (m_thread.joinable())
        Join();
}

bool Thread::Start(const std::string& name, std::function<void()> body)
{
    if (m_thread.joinable())
        return false;
    m_name = name;
    m_finished = std::make_shared<AutoResetEvent>();
    // The lambda shares ownership of the event, so a detached thread can still signal after its
    // Thread object is gone.
    auto finished = m_finished;
    m_thread = std::thread([body = std::move(body), finished] {
        body();
        finished->Set();
    });
    return true;
}

bool Thread::Join(uint32_t timeoutMs)
{
    if (!m_thread.joinable())
        return true;
    if (!m_finished->Wait(timeoutMs, ("end of thread " + m_name).c_str())) {
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

} // namespace os
