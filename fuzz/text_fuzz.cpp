// Text files: UTF-16 text tables (both readers), narrow key/value files, the game flag files and the game
// material tables (the material list and the texture list), each read by the loader the game uses.
#include "core/file_system.h"
#include "core/key_value.h"
#include "core/text_tables.h"
#include "fuzz_support.h"
#include "platform/os/paths.h"
#include "world/material_table.h"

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
    for (const char* name :
        { "text/t.txt", "flags/local.txt", "flags/global.txt", "txt/materialnum.txt", "txt/total.txt" })
        if (!fuzz::WriteFile(name, data, size))
            return 0;
    os::RefreshPathIndex();

    std::vector<std::u16string> lines;
    ReadUnicodeTextFile("text/t.txt", lines);
    // One buffer as large as callers give it; the entry numbers around the first lines.
    std::vector<char16_t> out(kUniTextLength);
    for (int entry : { 0, 1, 2, -1 })
        textFromUniFile("text/t.txt", entry, out.data());

    ConfigSections sections;
    ParseConfigFile(sections, "text/t.txt", "=", true);
    ParseConfigFile(sections, "text/t.txt", " \t", false);
    for (const auto& [name, keys] : sections)
        for (const auto& [key, value] : keys) {
            StringToFloat(value, 0.0f);
            StringToInt(value, 0);
            StringToFloat2(value);
            StringToVec3(value);
            std::vector<std::string> items;
            SplitList(key, value, items);
        }

    LoadGameFlags();
    Materials.Reset();
    Materials.LoadMaterialNum();
    Materials.LoadTotal();
    Materials.Reset();
    return 0;
}
