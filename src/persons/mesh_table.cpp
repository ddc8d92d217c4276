/*
 * Keeps the shared table of loaded meshes, where a mesh is known by its index and found again by
 * its normalized file name. The public load calls go through one routine, which returns the entry
 * already holding that name or picks a free one, reads the file into it, works out its box centre
 * and then loads its collision mesh by the same path. Attached meshes are loaded by a separate
 * call on a mesh already in the table. Releasing a mesh empties its record, and an emptied record
 * still in the table is taken up by a later load.
 */
#include "persons/mesh_table.h"

#include "core/LogMgr.h"
#include "render/mesh.h"
#include "render/resource_paths.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr int32_t kMeshTableLimit = kMeshSlots - 1; // at most 1023 entries are used
// One byte of the name field is kept for the terminating zero, which is copied along with the
// name.
constexpr size_t kMaxMeshNameLength = sizeof(Mesh::fileName) - 1;

Mesh* LoadedMesh(int32_t index)
{
    if (index < 0 || index >= kMeshSlots)
        return nullptr;
    Mesh* m = Meshes[index];
    return m && m->loaded ? m : nullptr;
}

// Names match without regard to case, and only loaded entries count, so a released record is never
// returned.
int32_t FindLoaded(const std::string& name)
{
    for (int32_t i = 0; i < std::min<int32_t>(MeshCount, kMeshSlots); ++i) {
        const Mesh* m = LoadedMesh(i);
        if (m && std::strlen(m->fileName) == name.size() && strcasecmp(m->fileName, name.c_str()) == 0)
            return i;
    }
    return -1;
}

// The entry a new mesh goes into: the first free one below MeshCount, else the one at MeshCount; -1 when
// that would pass the table's limit. Only a load that needs the entry at the limit is refused: free
// entries below a kept mesh stay usable however high that mesh sits.
int32_t ChooseEntry(const std::string& name, int line)
{
    for (int32_t i = 0; i < std::min<int32_t>(MeshCount, kMeshSlots); ++i)
        if (!Meshes[i] || !Meshes[i]->loaded)
            return i;
    // With 1023 as the limit, a MeshCount of 1022 still hands out entry 1022 and the count becomes
    // 1023; the next load that finds no free entry is refused.
    if (MeshCount >= kMeshTableLimit) {
        LOG_ERROR("To Many Meshes: %s", name.c_str());
        for (int32_t i = 0; i < std::min<int32_t>(MeshCount, kMeshSlots); ++i)
            if (Meshes[i])
                LogWritef(2, "persons", line, true, "mesh [%d] name [%s]", i, Meshes[i]->fileName);
        return -1;
    }
    return MeshCount;
}

// Returns the entry index, or -1 on failure; tableFull tells a full table apart from a bad name or
// a file that did not load. A mesh already in the table is returned as it was first loaded, and
// the flags of the later call have no effect on it.
int32_t FindOrLoad(const char* rawName, uint8_t persistent, uint8_t asCompanion, uint8_t tangentFormat,
    uint8_t keepSystemCopy, int line, bool* tableFull = nullptr)
{
    if (tableFull)
        *tableFull = false;
    if (!rawName || std::strlen(rawName) < 4)
        return -1;
    std::string name = MakeNormalizedPath(rawName);
    if (name.size() > kMaxMeshNameLength) {
        LOG_ERROR("LoadMesh: name too long (%zu characters): %s", name.size(), name.c_str());
        return -1;
    }
    const int32_t found = FindLoaded(name);
    if (found >= 0)
        return found;
    const int32_t entry = ChooseEntry(name, line);
    if (entry < 0) {
        if (tableFull)
            *tableFull = true;
        return -1;
    }
    const bool fresh = !Meshes[entry];
    if (fresh)
        Meshes[entry] = new Mesh();
    Mesh& m = *Meshes[entry];
    LoadMeshFile(m, name.c_str(), asCompanion, tangentFormat, persistent, keepSystemCopy);
    // A reused record that fails to load stays in its slot with loaded at 0, so a later load can
    // take it.
    if (!m.loaded) {
        // A record made for a file that did not load would sit past MeshCount, where no release finds it.
        if (fresh) {
            ReleaseMesh(Meshes[entry]);
            delete Meshes[entry];
            Meshes[entry] = nullptr;
        }
        return -1;
    }
    UpdateMeshBoxCentre(entry);
    // The count grows only when the entry at its end was used; filling a gap lower down leaves it
    // alone.
    if (entry == MeshCount)
        ++MeshCount;
    std::memcpy(m.fileName, name.c_str(), name.size() + 1);
    // This comes last because it enters FindOrLoad again. With entry 5 at a MeshCount of 5, the
    // count is already 6 here, so the nested load cannot choose entry 5 and overwrite this mesh.
    if (m.hasCollisionMesh)
        m.collisionMeshIndex = LoadMeshEx(m.collisionMeshFile, 1, 0, 0);
    return entry;
}

} // namespace

int32_t LoadMesh(const char* name, uint8_t persistent)
{
    return FindOrLoad(name, persistent, 0, 0, 0, 547);
}

int32_t LoadMeshEx(const char* name, uint8_t asCompanion, uint8_t tangentFormat, uint8_t keepSystemCopy)
{
    return FindOrLoad(name, 0, asCompanion, tangentFormat, keepSystemCopy, 1214);
}

int32_t LoadPersonMesh(const char* name, uint8_t persistent, bool* tableFull)
{
    return FindOrLoad(name, persistent, 0, 0, 0, 547, tableFull);
}

void LoadMeshAttachments(int32_t meshIndex)
{
    Mesh* m = LoadedMesh(meshIndex);
    if (!m || !m->attachedSlots)
        return;
    for (uint32_t k = 0; k < m->attachedSlotCount; ++k) {
        AttachedMeshSlot& slot = m->attachedSlots[k];
        if (!slot.used)
            continue;
        // Only the slot whose index equals attachedSlot31 passes the parent's bump value on as its
        // tangent format; the others load with 0.
        const uint8_t option = int32_t(k) == m->attachedSlot31 ? m->bump : 0;
        slot.meshIndex = LoadMeshEx(slot.fileName, 0, option, 0);
        // The load may have grown the table; the mesh record itself does not move.
    }
    // A slot whose file did not load holds -1 here, which UpdateMeshBoxCentre ignores.
    for (uint32_t k = 0; k < m->attachedSlotCount; ++k)
        if (m->attachedSlots[k].used)
            UpdateMeshBoxCentre(m->attachedSlots[k].meshIndex);
}

// Turns the eight corners of each used box, moves them to the box's position and grows lo and hi
// around them. The size counts from the centre outwards: an unturned box at (10, 0, 0) with size
// (1, 2, 3) gives lo (9, -2, -3) and hi (11, 2, 3). With no used box the result is false and lo
// stays above hi, so callers must check it before using the bounds.
bool TaggedBoxBounds(const Mesh& m, gfx::Vector3* lo, gfx::Vector3* hi)
{
    *lo = gfx::Vector3(1e9f, 1e9f, 1e9f);
    *hi = gfx::Vector3(-1e9f, -1e9f, -1e9f);
    bool any = false;
    for (const ColliderShape& box : m.colliders) {
        if (!box.used)
            continue;
        any = true;
        gfx::Matrix rotation;
        gfx::MatrixRotationYawPitchRoll(&rotation, box.rotation.y, box.rotation.x, box.rotation.z);
        for (int c = 0; c < 8; ++c) {
            const gfx::Vector3 corner((c & 1) ? box.size.x : -box.size.x, (c & 2) ? box.size.y : -box.size.y,
                (c & 4) ? box.size.z : -box.size.z);
            gfx::Vector3 p;
            gfx::Vec3TransformCoord(&p, &corner, &rotation);
            p = p + box.position;
            gfx::Vec3Minimize(lo, lo, &p);
            gfx::Vec3Maximize(hi, hi, &p);
        }
    }
    return any;
}

void UpdateMeshBoxCentre(int32_t meshIndex)
{
    if (meshIndex < 0 || meshIndex >= kMeshSlots || !Meshes[meshIndex])
        return;
    Mesh& m = *Meshes[meshIndex];
    if (m.hasCollisionMesh)
        return;
    gfx::Vector3 lo, hi;
    const bool any = TaggedBoxBounds(m, &lo, &hi);
    m.boundCentre
        = any ? gfx::Vector3((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f) : gfx::Vector3();
}

// The record itself is not deleted and MeshCount does not drop; clearing loaded is what lets
// ChooseEntry hand the slot out again.
void ReleaseMesh(Mesh* mesh)
{
    if (!mesh)
        return;
    mesh->fileName[0] = 0;
    mesh->loaded = 0;
    mesh->Release();
}
