// Level descriptions through the look-ups and evaluations the level loader makes, in its order.
#include "fuzz_support.h"
#include "world/level_description.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The size is passed along because the input has no terminating zero and may hold zero bytes,
    // which stay part of the text.
    LevelDescription d(std::string(reinterpret_cast<const char*>(data), size));
    EvaluateLevelSettings(d);
    std::string value;
    // A path value is formed just for a key that is found; its result is dropped, since running
    // the evaluation is enough.
    for (const char* key : { "MAPD", "MAPN", "VIEWMAP", "SCREEN" })
        if (d.FindString(key, &value))
            (void)LevelPathValue(value);
    if (d.FindString("SCENED", &value))
        (void)LevelPathValue(value);
    EvaluateLevelFog(d);
    EvaluateLevelMusicAndWeapons(d, true);
    return 0;
}
