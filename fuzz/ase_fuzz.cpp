// Scene exports (ASE text) through the level compiler's import passes and the polygon merge that follows them.
#include "core/file_system.h"
#include "devtools/map_build.h"
#include "devtools/map_compiler.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Wraps each input in an in-memory stream and imports it into a scene and context made afresh for
// that call.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    GetFileSystem()->UsePacks() = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Mode "rb" only reads, so the const_cast never leads to a write into the fuzzer's buffer.
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    devtools::MapBuildScene scene;
    devtools::MapBuildContext ctx;
    ctx.scene = &scene;
    devtools::BuildLog log;
    if (log.Open("build.txt")) {
        ctx.log = &log;
        // The reader's scope ends before fclose below, so it never outlives its stream.
        devtools::AseReader in(file);
        if (devtools::ImportScene(ctx, in))
            devtools::FindNGons(ctx);
    }
    std::fclose(file);
    return 0;
}
