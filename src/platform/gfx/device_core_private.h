// Helpers shared by the files of the device core (state keeping, creation, copies and draws).
#pragma once

#include "platform/gfx/device_core.h"

#include <cstdio>
#include <string>

namespace gfx::core_detail {

// Points a binding slot at value, taking a reference on the new object and dropping the old one.
template <class T> void Rebind(T*& slot, T* value)
{
    if (slot == value)
        return;
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

inline std::string Hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

inline CoreSurface* AsSurface(Surface* s)
{
    return static_cast<CoreSurface*>(s);
}

} // namespace gfx::core_detail
