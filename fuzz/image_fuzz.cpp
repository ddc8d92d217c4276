// Every image file reader (DDS, BMP, TGA, PNG, JPG) through the entry points the texture loaders use.
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gfx::ImageInfo info;
    const bool known = gfx::GetImageInfoFromMemory(data, size, info);
    gfx::Image image;
    gfx::ImageInfo decodedInfo;
    if (gfx::DecodeImageFile(data, size, image, &decodedInfo) && known) {
        // What the header promised is what was decoded.
        if (image.Width() != info.width || image.Height() != info.height)
            __builtin_trap();
        for (uint32_t face = 0; face < image.Faces(); ++face)
            for (uint32_t level = 0; level < image.Levels(); ++level)
                if (!image.Data(face, level))
                    __builtin_trap();
    }
    return 0;
}
