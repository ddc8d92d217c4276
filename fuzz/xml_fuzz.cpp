// XML files as every XML reader of the program loads them (GUI layouts, entity descriptions, music lists).
#include "core/file_system.h"
#include "core/xml_tree.h"
#include "fuzz_support.h"
#include "platform/os/paths.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    GetFileSystem()->UsePacks() = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz::WriteFile("scripts/f.xml", data, size))
        return 0;
    os::RefreshPathIndex();
    if (std::unique_ptr<XmlNode> root = LoadXmlFile("scripts/f.xml"))
        CloneXmlNode(root.get());
    return 0;
}
