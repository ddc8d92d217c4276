/*
 * Turns a person's nine tool file names into loaded tools, models hung on bones, and the record of
 * what is held. SetupPersonBoneTools walks the slots in the order of kBoneToolBones, and
 * AttachBoneTool handles one slot: it checks the file, takes the id from its name, loads the tool,
 * then looks for the bone and reads the model name. The returned id alone decides what a slot
 * records, whether or not a model could be hung. Slot order matters, because the left hand is
 * judged against what the earlier slots stored.
 */
#include "persons/bone_tools.h"

#include "core/file_system.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "weapons/tool_loading.h"

#include <cstdlib>
#include <cstring>
#include <string>

const char* const kBoneToolBones[9] = {
    "Bip01",
    "Bip01 R Hand",
    "Bip01 L Hand",
    "Bip01 R Forearm",
    "Bip01 L Forearm",
    "Bip01 R Foot",
    "Bip01 L Foot",
    "Bip01 Head",
    "Bip01 Neck",
};

void SetupPersonBoneTools(int person, bool persistent)
{
    Person* p = GetPerson(person);
    if (!p)
        return;
    PersonToolState& s = p->toolState;
    s.toolCount = 0;
    s.toolId = 0;
    s.hasSecondTool = 0;
    s.secondToolId = 0;
    p->handedness = 0;
    for (int slot = 0; slot < kBoneToolSlotCount; ++slot) {
        // The names come from the file: cut at the field's end when no terminating zero was stored.
        char file[sizeof p->boneToolFiles[0] + 1] = {};
        std::memcpy(file, p->boneToolFiles[slot], sizeof p->boneToolFiles[0]);
        const int id = AttachBoneTool(kBoneToolBones[slot], file, person, persistent);
        // For the first three slots an id of 0 does not count as held; atol also gives 0 when the
        // characters before the dot are no number.
        const bool held = id != 0 && id != -1;
        switch (slot) {
        case 0:
            if (held) {
                p->handedness = 2;
                s.toolCount = 1;
                s.toolId = id;
            }
            break;
        case 1:
            if (held) {
                s.toolCount = 1;
                s.toolId = id;
            }
            break;
        case 2:
            if (held) {
                p->handedness = 1;
                // The count is already 1 when slot 0 or the right hand holds a tool. With id 12 in
                // the right hand and 15 in the left, toolId stays 12, secondToolId becomes 15 and
                // handedness 3; a left tool alone gives 1.
                if (s.toolCount) {
                    p->handedness = 3;
                    s.hasSecondTool = 1;
                    s.secondToolId = id;
                } else {
                    s.toolCount = 1;
                    s.toolId = id;
                }
            }
            break;
        case 7:
            if (id != -1) {
                s.hasHeadTool = 1;
                s.headToolId = id;
            }
            break;
        case 8:
            if (id != -1) {
                s.hasNeckTool = 1;
                s.neckToolId = id;
            }
            break;
        default:
            break; // forearms and feet: the model is attached only
        }
    }
}

int AttachBoneTool(const char* boneName, const char* toolFile, int person, bool persistent)
{
    Person* p = GetPerson(person);
    if (!p || !boneName || !toolFile || std::strlen(toolFile) < 10)
        return -1;
    FileSystem* fs = GetFileSystem();
    if (!fs || !fs->Exists(toolFile))
        return -1;
    // The id is read from the four characters before the extension of the file's own name; the first dot
    // of the whole path could sit in a folder or at its very start, and the read must not go before it.
    const std::string path = toolFile;
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find('.', nameStart);
    if (dot == std::string::npos)
        return -1;
    // For "tools/0123.itm" nameStart is 6 and the dot is at 10, so "0123" is read and the id is
    // 123. With fewer than four characters before the dot, the read starts at the name itself.
    const size_t from = dot >= nameStart + 4 ? dot - 4 : nameStart;
    const int id = int(std::atol(path.substr(from, dot - from).c_str()));
    LoadTool(id, persistent);
    const Mesh* mesh = p->meshIndex >= 0 && p->meshIndex < kMeshSlots ? Meshes[p->meshIndex] : nullptr;
    const int32_t bone = FindMeshBone(boneName, mesh);
    if (bone < 0 || bone >= kPersonBoneTableSize)
        return id;
    FsFile* file = fs->Open(toolFile);
    if (!file)
        return id;
    uint32_t size = 0;
    // One byte longer than the 128 that are read, so the name stays terminated even when the file
    // fills them all.
    char model[129] = {};
    const bool read = file->Read(&size, 4, 1) == 1 && file->Read(model, 128, 1) == 1;
    fs->Close(file);
    if (read)
        p->boneAttachedMesh[bone] = LoadMesh(model, persistent ? 1 : 0);
    return id;
}
