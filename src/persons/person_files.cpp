/*
 * Turns person files and the persons section of a scene into live entries of the person table.
 * LoadPerson and LoadScenePersons allocate the record at PersonCount, fill it through
 * ReadPersonFile and hand it to CreatePerson, which adds meshes, levels of detail, sounds,
 * animation and motion. The hand-over goes through shared state: CreatePerson searches Models from
 * PersonCount on for a record not in use, so inUse must be 0 before the call. Many failed scene
 * records still raise PersonCount, which keeps later person indices in step with the records.
 */
#include "persons/person_files.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/file_system.h"
#include "persons/anim_files.h"
#include "persons/bone_tools.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_sounds.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/mesh.h"
#include "render/resource_paths.h"
#include "sound/person_voices.h"
#include "sound/sound.h"
#include "weapons/tool_loading.h"
#include "world/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

constexpr float kDegreesToRadians = 0.017453292f;

// The record is kept as raw bytes, so the floats are copied out one by one, which works at any
// alignment.
vector3 PersonAttachment::Vector(int n) const
{
    vector3 v;
    std::memcpy(&v.x, bytes + kVectors[n], 4);
    std::memcpy(&v.y, bytes + kVectors[n] + 4, 4);
    std::memcpy(&v.z, bytes + kVectors[n] + 8, 4);
    return v;
}

void PersonAttachment::SetVector(int n, const vector3& v)
{
    std::memcpy(bytes + kVectors[n], &v.x, 4);
    std::memcpy(bytes + kVectors[n] + 4, &v.y, 4);
    std::memcpy(bytes + kVectors[n] + 8, &v.z, 4);
}

namespace {

// A distance from the file in metres, in centimetres; a damaged value saturates instead of overflowing.
template <class T> T MetresToCentimetres(T metres)
{
    // The product is formed in 64 bits. In a 32-bit field 50 becomes 5000, while 30000000 would
    // give 3000000000 and is held at 2147483647.
    const int64_t scaled = int64_t(metres) * 100;
    const int64_t lo = int64_t(std::numeric_limits<T>::min()), hi = int64_t(std::numeric_limits<T>::max());
    return T(std::clamp(scaled, lo, hi));
}

Mesh* MeshAt(int32_t index)
{
    return index >= 0 && index < kMeshSlots ? Meshes[index] : nullptr;
}

// The empty mark is -1 because 0 is a valid table index.
void ClearBoneTables(Person& p)
{
    std::fill(std::begin(p.boneAttachedMesh), std::end(p.boneAttachedMesh), -1);
    std::fill(std::begin(p.boneEmitterA), std::end(p.boneEmitterA), -1);
    std::fill(std::begin(p.boneEmitterB), std::end(p.boneEmitterB), -1);
}

// The dot of the file name's extension (the last path component's first dot); npos without one.
size_t ExtensionDot(const std::string& path)
{
    // The search starts behind the last slash or backslash, so a dot in a folder name is not taken
    // for the extension.
    const size_t slash = path.find_last_of("/\\");
    return path.find('.', slash == std::string::npos ? 0 : slash + 1);
}

// A text field of a file block, cut at the field's end when the file stored no terminating zero.
std::string FieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

bool ReadInt(FsFile& file, int32_t& value)
{
    return file.Read(&value, 4, 1) == 1;
}

} // namespace

bool ReadPersonFile(FsFile& file, Person& p, const char* name)
{
    const char* shown = name ? name : "";
    int32_t n = 0;
    // The sign is tested before the conversion to size_t, which would turn a negative length into
    // a huge one. The upper limit protects the fixed buffer that the block is read into.
    if (!ReadInt(file, n) || n < 0 || size_t(n) > kPersonDescriptionSize) {
        LOG_ERROR("LoadPerson(%s): damaged person file (description length %d, at most %zu)", shown, n,
            kPersonDescriptionSize);
        return false;
    }
    uint8_t description[kPersonDescriptionSize];
    if (file.Read(description, 1, size_t(n)) != size_t(n)) {
        LOG_ERROR("LoadPerson(%s): damaged person file (description cut short)", shown);
        return false;
    }
    int32_t m = 0;
    if (!ReadInt(file, m) || m < 0 || size_t(m) > kPersonAttachmentSize) {
        LOG_ERROR(
            "LoadPerson(%s): damaged person file (attachment length %d, at most %zu)", shown, m, kPersonAttachmentSize);
        return false;
    }
    // Both records share the one length m. They are read into locals first, so a file cut short in
    // the second one leaves the person untouched.
    PersonAttachment attachments[2];
    for (PersonAttachment& a : attachments)
        if (file.Read(a.bytes, 1, size_t(m)) != size_t(m)) {
            LOG_ERROR("LoadPerson(%s): damaged person file (attachment record cut short)", shown);
            return false;
        }
    // Only a whole file changes the record.
    std::memcpy(static_cast<PersonFileImage*>(&p), description, size_t(n));
    for (int i = 0; i < 2; ++i) {
        PersonAttachment& a = p.attachments[i];
        a = attachments[i];
        const std::string mesh = FieldText(a.MeshName(), kPersonAttachmentSize - PersonAttachment::kMeshName);
        // An empty name means no attached mesh, stored as -1.
        a.SetMeshIndex(mesh.empty() ? -1 : LoadMesh(mesh.c_str(), 0));
        // The file holds these five vectors at ten times the size used in the game: 120 becomes
        // 12.
        for (int v = 0; v < 5; ++v) {
            const vector3 x = a.Vector(v);
            a.SetVector(v, vector3(x.x * 0.1f, x.y * 0.1f, x.z * 0.1f));
        }
    }
    return true;
}

// Loads one person file into the slot at PersonCount and returns its index, or -1. The position
// argument is not used; CreatePerson gets the position the record holds after reading.
int LoadPerson(const char* path, const vector3& /*position*/, float yaw, bool withStepSounds, bool persistent)
{
    if (!path)
        return -1;
    std::string name = path;
    const size_t dot = ExtensionDot(name);
    bool restored = false;
    if (dot != std::string::npos) {
        // The second letter of the extension tells a restored person from a fresh one: r means
        // restored, so .per is fresh. The name is then cut to three letters after the dot, which
        // drops anything added behind them.
        restored = dot + 2 < name.size() && name[dot + 2] == 'r';
        name = name.substr(0, std::min(name.size(), dot + 4));
    }
    const int slot = PersonCount;
    if (slot < 0 || slot >= kMaxPersons - 1) {
        LOG_ERROR("LoadPerson(%s): the person table is full", name.c_str());
        return -1;
    }
    FileSystem* fs = GetFileSystem();
    FsFile* file = fs ? fs->Open(name) : nullptr;
    if (!file)
        return -1;
    Person* p = AllocPerson(slot);
    vector3 ground = p->position;
    PlaceOnTerrain(p->position, &ground);
    p->position = ground;
    p->homePosition = ground;
    const bool read = ReadPersonFile(*file, *p, name.c_str());
    fs->Close(file);
    if (!read) {
        // PersonCount has not been raised yet, so removing the record leaves the table as it was
        // before the call.
        delete Models[slot];
        Models[slot] = nullptr;
        return -1;
    }
    // Marks the record as free for the slot search in CreatePerson, which takes it over with the
    // values just read.
    p->inUse = 0;
    if (!restored) {
        p->yaw *= kDegreesToRadians;
        p->health = float(p->initialHealth);
        p->maxHealth = p->health;
    }
    const vector3 at = p->position;
    const std::string meshPath = FieldText(p->meshPath, sizeof p->meshPath);
    const int index = CreatePerson(meshPath.c_str(), at, yaw, false, 0, restored, withStepSounds, persistent, -1);
    if (index < 0)
        return -1;
    Person& q = *Models[index];
    ClearBoneTables(q);
    SetupPersonBoneTools(index, persistent);
    q.frameIndices[0] = q.frameIndices[1] = -1;
    q.channels[kChannelA].anim = q.channels[kChannelB].anim = 0;
    q.animBank = 0;
    q.moveParams[0] = 6.0f;
    q.moveParams[1] = 20.0f;
    q.loadedFromFile = 1;
    q.draw = 1;
    q.enabled = 1;
    if (q.health <= 0.0f)
        q.health = 100.0f;
    return index;
}

// Makes a record a live person and returns its slot, or -1. With restored set, the state already
// in the record is kept and only what depends on loaded resources and fixed defaults is set up
// again.
int CreatePerson(const char* meshName, const vector3& position, float yaw, bool useGivenSlot, int givenSlot,
    bool restored, bool withStepSounds, bool persistent, int slot)
{
    if (!meshName || !std::strchr(meshName, '.'))
        return -1;
    bool tableFull = false;
    const int32_t meshIndex = LoadPersonMesh(meshName, persistent ? 1 : 0, &tableFull);
    if (meshIndex < 0) {
        if (tableFull)
            return -1;
        // The slot still counts, so the person indices of a level keep the order of its records.
        ++PersonCount;
        return -1;
    }
    if (PersonCount >= kMaxPersons - 1)
        return -1;
    // An explicit slot leaves PersonCount alone, and a given slot raises it just when it is the
    // next one. Otherwise the search starts at PersonCount: with 12 persons and a prepared record
    // at 12, slot 12 is taken and the count becomes 13.
    if (slot != -1) {
        if (slot < 0 || slot >= kMaxPersons - 1) {
            LOG_ERROR("CreatePerson: person index %d out of range", slot);
            return -1;
        }
    } else if (useGivenSlot) {
        if (givenSlot < 0 || givenSlot >= kMaxPersons - 1) {
            LOG_ERROR("CreatePerson: person index %d out of range", givenSlot);
            return -1;
        }
        slot = givenSlot;
        if (givenSlot == PersonCount)
            ++PersonCount;
    } else {
        for (int i = PersonCount; i < kMaxPersons - 1 && slot == -1; ++i)
            if (Models[i] && !Models[i]->inUse)
                slot = i;
        if (slot == -1)
            return -1;
        ++PersonCount;
    }
    if (!Models[slot])
        AllocPerson(slot);
    Person& p = *Models[slot];
    Mesh& mesh = *Meshes[meshIndex];

    p.moveSpeed = 100.0f;
    p.meshIndex = meshIndex;
    p.frameFlag = 1;
    p.inUse = 1;
    p.position = position;
    p.viewPoint = vector3(position.x, position.y + 100.0f, position.z);
    // The start values of a fresh person. The distances are converted in place, so this must not
    // run on a restored record: 50 metres would go from 5000 to 500000.
    if (!restored) {
        p.yaw = yaw;
        // The cosine of half the field of view: 120 degrees give cos 60 = 0.5.
        p.fovCosine = std::cos(float(p.fieldOfView) * kDegreesToRadians * 0.5f);
        p.animBank = 0;
        std::fill(std::begin(p.frameIndices), std::end(p.frameIndices), -1);
        p.isDead = 0;
        p.sightRange = MetresToCentimetres(p.sightRange);
        p.sightRange2 = MetresToCentimetres(p.sightRange2);
        p.aiDistanceA = MetresToCentimetres(p.aiDistanceA);
        p.aiDistanceB = MetresToCentimetres(p.aiDistanceB);
        p.moveState = 0;
        p.channels[kChannelA].frame = p.channels[kChannelB].frame = 0.0f;
        p.partyMember = 0;
        p.usesAnimFile = 0;
        p.headBoneIndex = mesh.named.head;
        p.health = float(p.initialHealth);
        p.maxHealth = p.health;
        p.spawnPosition = p.prevPosition = p.heroPosition = position;
        p.bonePoints[0] = vector3(position.x, position.y + 50.0f, position.z);
    }
    p.dodgeTimes[0] = -10.0f;
    p.dodgeTimes[1] = 1.0f;
    p.collisionMin = vector3(-40.0f, 0.0f, -40.0f);
    p.collisionMax = vector3(40.0f, 170.0f, 40.0f);
    p.collisionFromMesh = 0;
    const ColliderShape& cylinder = mesh.colliders[0];
    // A cylinder of the mesh replaces the default box. Radius 30 and height 180 give a box from
    // (-30, 0, -30) to (30, 180, 30), with its centre at height 90 and half sizes 30, 90, 30.
    if (cylinder.used && cylinder.kind == 1) {
        const float r = cylinder.radius, h = cylinder.height;
        p.collisionFromMesh = 1;
        p.collisionMax = vector3(r, h, r);
        p.collisionMin = vector3(-r, 0.0f, -r);
        p.collisionCenter = vector3(0.0f, h * 0.5f, 0.0f);
        p.collisionHalfSize = vector3(r, h * 0.5f, r);
    }
    p.meshInfo = mesh.objectType;
    p.meshFlags[0] = mesh.bump;
    p.boxMin = vector3(-25.0f, 0.0f, -25.0f);
    p.boxMax = vector3(25.0f, 150.0f, 25.0f);

    // Levels of detail: <base>_l1.mda .. _l7.mda until the first that does not load.
    p.lodCount = 1;
    std::fill(std::begin(p.lodMeshes), std::end(p.lodMeshes), -1);
    p.lodMeshes[0] = meshIndex;
    LoadMeshAttachments(meshIndex);
    const std::string base = FieldText(p.meshPath, sizeof p.meshPath);
    const size_t dot = ExtensionDot(base);
    // For guard.mda the first name tried is guard_l1.mda. Stopping at the first gap keeps the
    // loaded levels consecutive, so lodCount bounds them all. A mesh path without a dot has level
    // 0 alone.
    for (int n = 1; n < kPersonLodCount && dot != std::string::npos; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_l%1.1d.mda", n);
        const int32_t lod = LoadMeshEx((base.substr(0, dot) + suffix).c_str(), 0, p.meshFlags[0], 0);
        if (lod == -1)
            break;
        p.lodMeshes[n] = lod;
        ++p.lodCount;
    }

    p.lastVoice = -1;
    p.environmentVoice = -1;
    // The sound sets are emptied before the loaders below fill them.
    for (PersonSoundSet& s : p.voiceSets)
        s = PersonSoundSet();
    p.fireSounds = p.altFireSounds = PersonSoundSet();
    std::fill(std::begin(p.weaponSounds), std::end(p.weaponSounds), -1);
    LoadHeroSounds(slot, 0, mesh.soundSet, withStepSounds);
    ClearBoneTables(p);
    SetupPersonBoneTools(slot, persistent);

    for (int l = 0; l < kPersonLodCount; ++l) {
        std::fill(std::begin(p.lodBoneMap[l]), std::end(p.lodBoneMap[l]), -1);
        const Mesh* lod = l < p.lodCount ? MeshAt(p.lodMeshes[l]) : nullptr;
        if (!lod || !mesh.bones)
            continue;
        // Maps each bone of the full mesh to the bone of the same name in level l.
        // PersonMotion::Draw reads it to see whether the hand exists there.
        for (uint32_t j = 0; j < std::min<uint32_t>(mesh.boneCount, kPersonBoneTableSize); ++j)
            p.lodBoneMap[l][j] = GetMeshBoneIndex(mesh.bones[j].name, lod);
    }

    int animNumber = 0, soundFolder = 0;
    const bool holdsTool = p.toolState.toolId != 0;
    if (holdsTool && p.toolState.toolCount > 0)
        GetToolAnimationValues(p.toolState.toolId, &animNumber, &soundFolder);
    bool fromFile = false;
    // An animation file is tried for a mesh with fewer than 102 frames or a person holding a tool.
    // If none loads, the mesh's own animation is used and the track map below is built.
    if (mesh.frameCount < 102 || holdsTool) {
        p.animFileIndex = LoadAnimation(meshIndex, animNumber, soundFolder, slot);
        if (p.animFileIndex != -1) {
            p.animFileParam = animNumber;
            p.usesAnimFile = 1;
            fromFile = true;
        }
    }
    if (!fromFile) {
        for (int l = 0; l < kPersonLodCount; ++l) {
            std::fill(std::begin(p.lodTrackMap[l]), std::end(p.lodTrackMap[l]), -1);
            const Mesh* lod = l < p.lodCount ? MeshAt(p.lodMeshes[l]) : nullptr;
            if (!lod || !lod->bones)
                continue;
            // The opposite direction of lodBoneMap: from a bone of the level to the bone of the
            // full mesh whose track moves it.
            for (uint32_t j = 0; j < std::min<uint32_t>(lod->boneCount, kPersonBoneTableSize); ++j)
                p.lodTrackMap[l][j] = GetMeshBoneIndex(lod->bones[j].name, &mesh);
        }
        LoadPersonWeaponSounds(slot, holdsTool ? soundFolder : 0);
    }

    p.worldMatrix = gfx::Matrix::Identity();
    p.boneCount = int32_t(mesh.boneCount);
    // Room for the eight corners of a box for each bone.
    p.boneCorners.assign(size_t(mesh.boneCount) * 8, vector3());
    p.vertexCount = int32_t(mesh.vertexCount);
    if (!p.partyMember && D3DDevice && p.vertexCount > 0 && !p.vertexBuffer)
        D3DDevice->CreateVertexBuffer(
            uint32_t(p.vertexCount) * 144, gfx::USAGE_WRITEONLY, 0, gfx::POOL_MANAGED, &p.vertexBuffer, nullptr);
    LoadPersonVoiceSounds(slot);
    CreatePersonMotion(slot);
    return slot;
}

bool LoadScenePersons(FsFile& file)
{
    uint32_t count = 0, length = 0;
    if (file.Read(&count, 4, 1) != 1 || file.Read(&length, 4, 1) != 1) {
        LOG_ERROR("%s", "LoadScenePersons: damaged scene file (persons section header)");
        return false;
    }
    // The product is taken in 64 bits, since 65536 records of 65536 bytes would come out as 0 in
    // 32. A zero length with records is refused because its product would pass any size test. The
    // inner minimum keeps the remaining size from wrapping below zero.
    if ((length == 0 && count != 0)
        || uint64_t(count) * length > uint64_t(file.size - std::min(file.position, file.size))) {
        LOG_ERROR("LoadScenePersons: damaged scene file (%u person records of %u bytes)", count, length);
        return false;
    }
    if (length > kPersonPlacementSize)
        LOG_WARNING(
            "LoadScenePersons: person records of %u bytes, only the first %zu are read", length, kPersonPlacementSize);
    const size_t take = std::min<size_t>(length, kPersonPlacementSize);
    FileSystem* fs = GetFileSystem();
    for (uint32_t i = 0; i < count; ++i) {
        const int slot = PersonCount;
        uint8_t record[kPersonPlacementSize] = {};
        file.Read(record, 1, take);
        // Skips the part of a longer record that is not kept, and runs before the table test, so
        // the file position stays right even for records left out.
        file.Seek(long(length - take), 1);
        if (slot >= kMaxPersons - 1) {
            LOG_ERROR("LoadScenePersons: person record %u left out: the person table is full", i);
            continue;
        }
        Person& p = *AllocPerson(slot);
        // The placement goes behind the description block. ReadPersonFile writes at most that
        // block and the attachments, so it does not overwrite the placement.
        std::memcpy(
            reinterpret_cast<uint8_t*>(static_cast<PersonFileImage*>(&p)) + kPersonDescriptionSize, record, take);
        p.inUse = 0;
        // An excluded person takes up its slot without being loaded.
        if (p.excluded) {
            p.inUse = 0;
            p.draw = 0;
            ++PersonCount;
            continue;
        }
        const std::string name = FieldText(p.name, sizeof p.name);
        if (!name.empty()) {
            FsFile* per = fs ? fs->Open(name) : nullptr;
            const bool read = per && ReadPersonFile(*per, p, name.c_str());
            if (fs)
                fs->Close(per);
            if (!read) {
                if (!per)
                    LOG_ERROR("LoadScenePersons: no person file %s", name.c_str());
                // The slot is counted although the file failed; the person is neither drawn nor
                // enabled.
                p.draw = 0;
                p.enabled = 0;
                ++PersonCount;
                continue;
            }
            p.health = float(p.initialHealth);
            p.maxHealth = p.health;
            // The copies hold the tools as the file gave them, before CreatePerson sets the person
            // up.
            std::copy(p.toolEntries, p.toolEntries + 32, p.toolEntriesBackup);
            p.toolStateBackup = p.toolState;
            p.inUse = 0;
            // Turns the angle by 270 degrees and brings it into the range from -2 pi up to 0. A
            // yaw of 90 gives -3.1416 and stays; 300 gives 0.5236 and becomes -5.7596. One turn is
            // corrected, which is enough for yaws from 0 to 360.
            float yaw = p.yaw * kDegreesToRadians - 4.712389f;
            if (yaw < -6.2831855f)
                yaw += 6.2831855f;
            else if (yaw >= 0.0f)
                yaw -= 6.2831855f;
            const std::string meshPath = FieldText(p.meshPath, sizeof p.meshPath);
            const vector3 at = p.position;
            // CreatePerson counts the slot itself when the mesh does not load, so raising
            // PersonCount here would count it twice.
            if (CreatePerson(meshPath.c_str(), at, yaw, false, 0, false, true, false, -1) == -1) {
                p.inUse = 0;
                p.draw = 0;
                continue;
            }
            p.frameIndices[0] = p.frameIndices[1] = p.frameIndices[2] = -1;
        }
        if (PersonCount <= slot || PersonCount == int(i))
            LOG_ERROR("i:%d OldNum:%d NumModels:%d NumPersons:%d", int(i), slot, PersonCount, int(count));
        p.homePosition = p.position;
        p.moveParams[0] = 6.0f;
        p.moveParams[1] = 20.0f;
        p.loadedFromFile = 1;
        p.isDead = 0;
        // Set after CreatePerson, so the start animation of the record is what the person begins
        // with.
        p.channels[kChannelA].anim = p.channels[kChannelB].anim = p.startAnim;
    }
    return true;
}
