// Parts of a saved game through the readers that restore them; the first input byte picks the part, the rest
// is its bytes: 0 the main-hero controller, 1 the level music tracks, 2 the alarm music, 3 a path object (as a
// behaviour's archive holds it), 4 the physics archive (restored into a physics manager without bodies, as a
// restored game does, with the XML file of a scene without saved actors; the target appends the archive's
// checksum so that the fuzzer reaches the archive reader, and releases the restored bodies afterwards). What was
// restored is used once, as the next game frame would.
#include "Entity/Behavior/PathTraking.h"
#include "Entity/saved_records.h"
#include "PhysX/Physics.h"
#include "PhysX/PhysicsSave.h"
#include "core/file_system.h"
#include "core/guarded_archive.h"
#include "fuzz_support.h"
#include "persons/hero_controller.h"
#include "sound/AlarmMusic.h"
#include "sound/music.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <zlib.h>

namespace {

FILE* OpenBytes(const uint8_t* data, size_t size)
{
    // fmemopen refuses an empty buffer: an empty part is an empty temporary file.
    if (size == 0)
        return std::tmpfile();
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

} // namespace

// One physics manager for the process: making one costs more than most inputs.
Physics* g_physics = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    GetFileSystem()->UsePacks() = 0;
    g_physics = new Physics();
    // The XML file the archives name: the seed's archive carries the checksum of the same file.
    SavePhysXScene(g_physics->m_scene, "physics.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t part = data[0] % 5;
    ++data, --size;
    if (part == 0 || part == 1) {
        FILE* file = OpenBytes(data, size);
        if (!file)
            return 0;
        if (part == 0) {
            MainHeroController controller;
            controller.LoadState(file);
        } else {
            if (LoadLevelMusic(file))
                ResumeLevelMusic();
            ReleaseLevelMusic();
        }
        std::fclose(file);
    } else if (part == 2) {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
        AlarmMusic* alarm = AlarmMusic::Get();
        if (alarm->Load(in))
            alarm->Update();
        AlarmMusic::Destroy();
        ReleaseLevelMusic();
    } else if (part == 4) {
        std::string bytes(reinterpret_cast<const char*>(data), size);
        const uint32_t crc = uint32_t(crc32(crc32(0L, Z_NULL, 0), data, uInt(size)));
        for (int i = 0; i < 4; ++i)
            bytes += char((crc >> (8 * i)) & 0xFF);
        std::istringstream in(bytes, std::ios::binary);
        if (g_physics->load(in, "physics.xml")) {
            g_physics->simulate(1.0f / 60.0f);
            g_physics->fetchResults();
        }
        g_physics->releaseGameDynBodies();
        g_physics->m_attachedMeshes.clear();
    } else {
        CPathTraking path;
        try {
            std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
            GuardedInputArchive ar(in, size);
            ar >> path;
        } catch (const std::exception&) {
            return 0;
        }
        vector3 next;
        for (int i = 0; i < 64 && path.GetNextPoint(&next); ++i) {
            (void)path.Length();
            path.PopPoint();
        }
    }
    return 0;
}
