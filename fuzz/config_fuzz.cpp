// config.cfg in the user data folder, read as at start-up (defaults first, then the file).
#include "core/config.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz::WriteFile(UserConfigPath(), data, size))
        return 0;
    SetConfigDefaults();
    LoadConfig();
    return 0;
}
