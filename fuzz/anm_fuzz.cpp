// ".anm" animation sets through the parser the animation loader uses, with the per-frame look-ups of a set.
#include "fuzz_support.h"
#include "persons/anim_files.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<AnimationFileSet> set(ParseAnimationFile(data, size, "models/animation/f/00.anm"));
    if (!set)
        return 0;
    size_t total = 0;
    for (uint32_t frame = 0; frame <= set->frameCount; ++frame)
        if (const char* text = set->FrameText(frame))
            total += std::strlen(text);
    (void)total;
    return 0;
}
