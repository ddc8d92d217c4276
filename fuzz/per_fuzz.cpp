// ".per" person files through the person loader the level load uses (reading the file, loading the meshes it
// names and creating the person), on the recording device. The working folder holds a skinned person mesh at
// the path the sample persons name, so that creation runs past the mesh load.
#include "core/file_system.h"
#include "fuzz_support.h"
#include "msh_writer.h"
#include "persons/anim_files.h"
#include "persons/person.h"
#include "persons/person_files.h"
#include "persons/persons.h"
#include "platform/os/paths.h"
#include "recording_device.h"
#include "render/mesh.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    GetFileSystem()->UsePacks() = 0;
    fuzz::InstallRecordingDevice();
    meshgen::MeshFile mesh = meshgen::SampleFigure();
    const char* names[4] = { "Bip01", "Bip01 Pelvis", "Bip01 R Hand", "Bip01 L Hand" };
    for (size_t b = 0; b < 4 && b < mesh.bones.size(); ++b) {
        mesh.bones[b].name = names[b];
        mesh.bones[b].parent = b == 0 ? "Scene Root" : names[b - 1];
    }
    const std::vector<uint8_t> bytes = meshgen::Write(mesh);
    for (const char* path :
        { "models/persons/hero/hero.msh", "models/persons/soldier/soldier.msh", "models/persons/worker/worker.msh" })
        fuzz::WriteFile(path, bytes.data(), bytes.size());
    ResetPersonTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz::WriteFile("persons/f.per", data, size))
        return 0;
    os::RefreshPathIndex();
    LoadPerson("persons/f.per", vector3(), 0.0f, false, false);
    ReleasePersons();
    // Persistent meshes outlive ReleasePersons; a record shared by several entries is freed once.
    std::set<Mesh*> meshes(std::begin(Meshes), std::end(Meshes));
    for (Mesh* m : meshes)
        delete m;
    ResetPersonTables();
    ReleaseAnimations();
    MainHeroIndex = -1;
    HeroAuxIndex = -1;
    return 0;
}
