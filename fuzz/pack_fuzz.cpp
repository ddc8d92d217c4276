// The resource pack index, the missing list and pack entries, read the way the game opens its file system
// at start-up: the first input byte chooses which file the rest becomes.
#include "core/file_system.h"
#include "fuzz_support.h"
#include "platform/os/paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t which = data[0] % 3;
    ++data, --size;
    std::remove("Resourses/Resourse.info");
    std::remove("Resourses/NotExist.info");
    std::remove("Resourses/Resourse.pak0");
    const char* name = which == 0 ? "Resourses/Resourse.info"
        : which == 1              ? "Resourses/NotExist.info"
                                  : "Resourses/Resourse.pak0";
    if (!fuzz::WriteFile(name, data, size))
        return 0;
    if (which == 2) {
        // An index of two entries into the fuzzed part: one stored, one packed.
        // Records: name length, name, unpacked size, packed size, offset.
        const uint8_t index[] = { 2, 0, 0, 0, //
            5, 0, 0, 0, 'a', '.', 't', 'x', 't', 16, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, //
            5, 0, 0, 0, 'b', '.', 't', 'x', 't', 200, 0, 0, 0, 64, 0, 0, 0, 16, 0, 0, 0 };
        fuzz::WriteFile("Resourses/Resourse.info", index, sizeof index);
    }
    os::RefreshPathIndex();
    DestroyFileSystem();
    FileSystem* fs = GetFileSystem();
    for (const char* file : { "a.txt", "b.txt", "missing.txt" }) {
        FsFile* f = fs->Open(file);
        if (f) {
            char line[64];
            while (f->GetLine(line, sizeof line)) { }
        }
        fs->Close(f);
    }
    DestroyFileSystem();
    return 0;
}
