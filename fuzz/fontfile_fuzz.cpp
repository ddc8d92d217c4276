// Font files (the game's "font.ttf") through the font back end: the file is registered as a private font, a
// face is made from it plain and synthesised bold italic, and a few characters are measured, kerned and drawn
// into a small surface, as the game font does when it builds its atlas.
#include "fuzz_support.h"
#include "platform/font/font.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    font::RemovePrivateFonts();
    if (!fuzz::WriteFile("f.ttf", data, size) || !font::AddPrivateFont(fuzz::PrivateWorkDir() + "f.ttf"))
        return 0;
    std::vector<uint32_t> pixels(64 * 32);
    const font::Surface surface { pixels.data(), 64, 32, 64 };
    const std::u16string text = u"AV\u0416 ?";
    for (const auto& [weight, italic] :
        { std::pair { font::kWeightNormal, false }, std::pair { font::kWeightBold, true } }) {
        auto face = font::Font::Create("f", 16, weight, italic);
        if (!face)
            continue;
        for (char16_t c : text)
            face->GlyphIndex(c);
        face->TextExtent(text);
        face->Kerning(u'A', u'V');
        face->DrawText(surface, 2, 1, text, 0xFFFFFF, 0);
    }
    return 0;
}
