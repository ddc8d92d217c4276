// The GUI part of saved games (".sisav") through the GUI's own restore, then one update and one drawing of what
// was restored, on the recording device. The input is the archive without its trailing checksum, which the
// target appends, so that the fuzzer reaches the archive reader rather than the checksum test.
#include "core/file_system.h"
#include "fuzz_support.h"
#include "gui/ScripInterfaceManager.h"
#include "recording_device.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <zlib.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    GetFileSystem()->UsePacks() = 0;
    fuzz::InstallRecordingDevice();
    ScreenWidth = 1024;
    ScreenHeight = 768;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const uint32_t crc = uint32_t(crc32(crc32(0L, Z_NULL, 0), data, uInt(size)));
    for (int i = 0; i < 4; ++i)
        bytes += char((crc >> (8 * i)) & 0xFF);
    auto gui = std::make_unique<ScripInterfaceManager>();
    std::istringstream in(bytes, std::ios::binary);
    if (gui->load(in)) {
        gui->update(0.02f);
        gui->render(0.02f);
    }
    return 0;
}
