// Ragdoll settings files (".rgd") through the reader the ragdoll building uses.
#include "core/file_system.h"
#include "fuzz_support.h"
#include "persons/person_ragdoll.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    GetFileSystem()->UsePacks() = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The same file is overwritten for each input, so a failed write ends the run here rather than
    // reading what an earlier input left.
    if (!fuzz::WriteFile("models/f/f.rgd", data, size))
        return 0;
    // A new list per input, so no settings carry over.
    std::vector<RagdollSetting> settings;
    (void)LoadRagdollSettings(settings, "models/f/f.rgd");
    return 0;
}
