/*
 * Holds the one installed back end and implements the snapshot one, whose reads and acquires are
 * counted and then answer with a preset result. A failed read returns before copying, so the
 * caller's buffer stays untouched.
 */
#include "platform/input/input.h"

#include <cstring>

namespace input {

namespace {
std::unique_ptr<Backend> g_backend;
}

Backend* GetBackend()
{
    return g_backend.get();
}

void SetBackend(std::unique_ptr<Backend> backend)
{
    g_backend = std::move(backend);
}

void SnapshotBackend::ClearKeys()
{
    std::memset(m_keys, 0, sizeof(m_keys));
}

DeviceResult SnapshotBackend::ReadKeyboard(uint8_t (&keys)[kKeyCount])
{
    ++readCalls;
    if (m_readResult != DeviceResult::kOk)
        return m_readResult;
    std::memcpy(keys, m_keys, sizeof(m_keys));
    return DeviceResult::kOk;
}

DeviceResult SnapshotBackend::ReadMouse(MouseSnapshot& mouse)
{
    ++readCalls;
    if (m_readResult != DeviceResult::kOk)
        return m_readResult;
    mouse = m_mouse;
    return DeviceResult::kOk;
}

DeviceResult SnapshotBackend::AcquireKeyboard()
{
    ++acquireCalls;
    if (m_acquireResult == DeviceResult::kOk)
        acquired = true;
    return m_acquireResult;
}

DeviceResult SnapshotBackend::AcquireMouse()
{
    // Both devices share one acquired flag and one call counter, so acquiring keyboard and mouse
    // adds 2.
    return AcquireKeyboard();
}

} // namespace input
