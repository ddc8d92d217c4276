// ".msh" meshes through the loader the game uses, on the recording device; the first input byte picks the
// renderer mode and the positions-only load (collision meshes).
#include "core/file_system.h"
#include "fuzz_support.h"
#include "platform/os/paths.h"
#include "recording_device.h"
#include "render/mesh.h"
#include "render/mesh_stream.h"

#include <cstddef>
#include <cstdint>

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
    if (!fuzz::WriteFile("meshes/f.msh", data + 1, size - 1))
        return 0;
    os::RefreshPathIndex();
    RendererMode = flags & 1;
    BumpEnabled = (flags >> 1) & 1;
    Mesh mesh;
    LoadMeshFile(mesh, "meshes/f.msh", (flags >> 2) & 1, (flags >> 3) & 1, 0, (flags >> 4) & 1);
    return 0;
}
