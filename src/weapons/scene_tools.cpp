/*
 * Fills the world tool table from a scene's raw records: each is copied over a cleared entry, its
 * pointer, path and angles are put in order, and its tool file is loaded. Null records or a
 * negative size leave the table empty.
 */
#include "weapons/scene_tools.h"

#include "core/LogMgr.h"
#include "weapons/tool_desc.h"
#include "weapons/world_tools.h"

#include <algorithm>
#include <cstring>

void LoadSceneTools(const uint8_t* records, uint32_t count, int32_t recordSize)
{
    NumTools = 0;
    if (records == nullptr || recordSize < 0)
        return;
    if (count > uint32_t(kMaxWorldTools)) {
        LOG_ERROR("Scene tools: %u records, only the first %d are taken", count, kMaxWorldTools);
        count = uint32_t(kMaxWorldTools);
    }
    const size_t copied = std::min(size_t(recordSize), sizeof(Tool));
    for (uint32_t i = 0; i < count; ++i) {
        Tool& e = Tools[i];
        std::memset(&e, 0, sizeof e);
        std::memcpy(&e, records + size_t(i) * size_t(recordSize), copied);
        e.actor = nullptr; // the file's bytes of the pointer mean nothing here
        // Must come before LoadToolFile, since a record can fill the whole path without a
        // terminator.
        e.path[kToolPathSize - 1] = 0;
        for (float& a : e.angles)
            a *= 0.017453292f;
        e.toolId = LoadToolFile(e.path, false);
        if (e.toolId == 0)
            e.invalid = 1;
    }
    NumTools = int32_t(count);
}
