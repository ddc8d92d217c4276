// ".map" level maps (with their camera paths) through the level loader's entry, on the recording device.
#include "core/file_system.h"
#include "fuzz_support.h"
#include "platform/os/paths.h"
#include "recording_device.h"
#include "world/level_map.h"
#include "world/material_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    GetFileSystem()->UsePacks() = 0;
    fuzz::InstallRecordingDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    // Bit 1: the bytes are the map's first camera path instead (read before the map, which is then missing).
    const char* name = (flags & 2) ? "maps/f_00.cam" : "maps/f.map";
    std::remove("maps/f.map");
    std::remove("maps/f_00.cam");
    if (!fuzz::WriteFile(name, data + 1, size - 1))
        return 0;
    os::RefreshPathIndex();
    RendererMode = flags & 1;
    CurrentMapSlot = 0;
    LevelMap* slot = &LevelMaps[0];
    ClearMap(slot);
    LoadMap(slot, "maps/f.map", kMapLoadGame);
    ClearMap(slot);
    slot->loaded = 0;
    Materials.Reset();
    return 0;
}
