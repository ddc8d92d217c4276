/*
 * Builds the table of Nak model records from a map file and keeps the data derived from it:
 * meshes, levels of detail, draw order, voices and collision bounds. LoadNakModels frees the old
 * table, reads the records, has PrepareRecord convert and complete them, then builds the draw
 * order and the levels of detail. NakModels, NakBuffers and Joint_Nak_Setup share one index, so
 * LoadNakJoints and ComputeNakBounds need a loaded table. ComputeNakBounds sizes and fills the
 * collision corners, and UpdateNakBounds moves them afterwards through
 * TransformNakCollisionGeometry. Drawing and bounds skip a record whose loaded flag is 0.
 */
#include "world/nak_model_table.h"

#include "core/LogMgr.h"
#include "core/text_tables.h"
#include "persons/mesh_table.h"
#include "render/map_waits.h"
#include "render/mesh.h"
#include "sound/nak_voices.h"
#include "world/joint_nak_setup.h"
#include "world/map_reader.h"
#include "world/trigger_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

// Owned by this table and freed with delete[], so a pointer from GetNakModel is invalid after the
// next load or release.
NakModel* NakModels = nullptr;
int NakModelCount = 0;
std::vector<NakModelBuffers> NakBuffers;
std::vector<int32_t> NakDrawOrder;
uint32_t NakDrawOrderCount = 0;
char16_t NakTypeNames[kNakTypeNameCount][kNakTypeNameLength] = {};
JointNakSetup* Joint_Nak_Setup = nullptr;

// Records lie recordSize bytes apart in the data, but at most kJointNakSetupSize bytes of each are
// copied. A longer file record loses its tail, and a shorter one leaves the rest of the slot as it
// was.
void LoadNakJoints(const uint8_t* data, size_t available, size_t recordSize)
{
    if (!Joint_Nak_Setup || !data || recordSize == 0)
        return;
    const size_t width = recordSize < size_t(kJointNakSetupSize) ? recordSize : size_t(kJointNakSetupSize);
    for (int i = 0; i < NakModelCount; ++i) {
        const size_t at = size_t(i) * recordSize;
        // With 250 bytes available and records of 100 bytes, record 2 starts at 200 and gets at
        // most 50 bytes, and record 3 ends the loop. Stopping here also keeps the subtraction
        // below from wrapping.
        if (at >= available)
            break;
        const size_t n = available - at < width ? available - at : width;
        std::memcpy(Joint_Nak_Setup[i].bytes, data + at, n);
    }
}

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

void ToRadians(NakModel& r, size_t offset)
{
    gfx::Vector3 v = r.vec3(offset);
    v.x *= kDegreesToRadians;
    v.y *= kDegreesToRadians;
    v.z *= kDegreesToRadians;
    r.setVec3(offset, v);
}

// Orders a box so that no axis of the minimum is above the maximum.
void OrderBox(NakModel& r, size_t minOffset, size_t maxOffset)
{
    gfx::Vector3 mn = r.vec3(minOffset), mx = r.vec3(maxOffset);
    // The three floats of a vector are walked as an array. A minimum of (5, 0, 0) with a maximum
    // of (-5, 1, 1) swaps x alone, giving (-5, 0, 0) and (5, 1, 1).
    float* a = &mn.x;
    float* b = &mx.x;
    for (int i = 0; i < 3; ++i)
        if (a[i] > b[i])
            std::swap(a[i], b[i]);
    r.setVec3(minOffset, mn);
    r.setVec3(maxOffset, mx);
}

// Turns the raw file record into its run-time form. An inactive record, or one whose mesh fails to
// load, returns early and keeps loaded at 0. The steps assume file units, so a second run would
// scale the angles again.
void PrepareRecord(int n)
{
    NakModel& r = NakModels[n];
    // A tint of 0 would make DrawNakModels use black as the colour override, while -1 has the low
    // byte 0xFF and gives white.
    if (r.get<int32_t>(nakoff::kTint) == 0)
        r.set<int32_t>(nakoff::kTint, -1);
    LoadNakSounds(n);
    const float health = float(r.get<int32_t>(nakoff::kHitPoints));
    r.set(nakoff::kHealth, health);
    r.set(nakoff::kMaxHealth, health);
    r.set<uint32_t>(nakoff::kLocalBoxCorners, 0);
    r.set<uint32_t>(nakoff::kWorldBoxCorners, 0);
    r.set<uint32_t>(nakoff::kSkinWorld, 0);
    r.bytes[nakoff::kDrawnOnce] = 0;
    const gfx::Vector3 position = r.position();
    r.setVec3(nakoff::kSegmentStart, position);
    r.setVec3(nakoff::kPathStart, position);
    r.setVec3(nakoff::kPathPosition, position);
    r.set<int32_t>(nakoff::kCurrentWaypoint, -1);
    r.set<int32_t>(nakoff::kNextWaypoint, -1);
    r.set(nakoff::kTextureAnimation, 0.0f);
    r.bytes[nakoff::kPathReverse] = 0;
    r.set(nakoff::kPathParam, 0.0f);
    // The eight segment speeds are scaled to a thousandth, 1500 becoming 1.5, except for move type
    // 4, which keeps the file's values.
    if (r.moveType() != 4)
        for (int i = 0; i < 8; ++i)
            r.set(nakoff::kSegmentSpeeds + 4 * i, r.get<float>(nakoff::kSegmentSpeeds + 4 * i) * 0.001f);
    ToRadians(r, nakoff::kAngles);
    r.setVec3(nakoff::kHome, position);
    ToRadians(r, nakoff::kRotation);
    ToRadians(r, nakoff::kLightAngles2);
    ToRadians(r, nakoff::kLightAngles1);
    r.setVec3(nakoff::kSpin, gfx::Vector3(0, 0, 0));
    ToRadians(r, nakoff::kAutoRotation);
    OrderBox(r, nakoff::kBoxMin, nakoff::kBoxMax);
    OrderBox(r, nakoff::kZoneMin, nakoff::kZoneMax);
    // The zone comes relative to the record and becomes world space here, while the box stays
    // local.
    r.setVec3(nakoff::kZoneMin, r.vec3(nakoff::kZoneMin) + position);
    r.setVec3(nakoff::kZoneMax, r.vec3(nakoff::kZoneMax) + position);
    r.setBoxCentre(position);
    const gfx::Vector3 size = r.vec3(nakoff::kBoxMax) - r.vec3(nakoff::kBoxMin);
    const float squared = size.x * size.x + size.y * size.y + size.z * size.z;
    // A box of size 2, 4, 4 has a squared diagonal of 36, so 18 is stored here and 3 as the
    // radius.
    r.set(nakoff::kHalfSquaredDiagonal, 0.5f * squared);
    r.set(nakoff::kRadius, 0.5f * std::sqrt(squared));
    // So distant a last position lets the first movement test in UpdateNakBounds succeed for any
    // ordinary pose, and the bounds are worked out even if the record has not moved.
    const gfx::Vector3 far(10000000.0f, 10000000.0f, 10000000.0f);
    r.setVec3(nakoff::kBoundsPosition, far);
    r.setVec3(nakoff::kBoundsPositionCopy, far);
    r.loaded() = 0;
    r.setMeshIndex(-1);
    r.set<int32_t>(nakoff::kImpactVoice, -1);
    r.set<int32_t>(nakoff::kSecondVoice, -1);
    // Run-time links never come from the file: no fire source (the fire sources of burning records come with
    // the effects' fire table) and no queued impact.
    r.set<int32_t>(nakoff::kFireSource, -1);
    r.bytes[nakoff::kPendingImpact] = 0;

    // The model.
    if (!r.active())
        return;
    // The name field may fill all 320 bytes. The extra byte stays zero and ends the string.
    char name[321] = {};
    std::memcpy(name, r.bytes + nakoff::kModelName, 320);
    r.setMeshIndex(LoadMeshEx(name, 0, 0, 0));
    r.set<int32_t>(nakoff::kMotion, r.get<int32_t>(nakoff::kInitialClip));
    if (r.meshIndex() < 0)
        return;
    r.set<int32_t>(nakoff::kLoadedMesh, r.meshIndex());
    // Per bone of the model: two matrix buffers and the eight corners of its box.
    if (const Mesh* model = GetMesh(r.meshIndex()); model && size_t(n) < NakBuffers.size()) {
        NakModelBuffers& b = NakBuffers[size_t(n)];
        b.boneMatrices[0].assign(model->boneCount, gfx::Matrix::Identity());
        b.boneMatrices[1].assign(model->boneCount, gfx::Matrix::Identity());
        b.boneBoxCorners.assign(size_t(model->boneCount) * 8, gfx::Vector3());
        r.set<uint32_t>(nakoff::kBoneCount, model->boneCount);
    }
    // Texture scrolling per model part: offsets from 0, speeds from the part.
    if (const Mesh* model = GetMesh(r.meshIndex()); model && model->subsets) {
        const uint32_t parts = std::min<uint32_t>(model->subsetCount, kNakModelParts);
        for (uint32_t k = 0; k < parts; ++k) {
            r.set(nakoff::kScrollOffsetU + 4 * size_t(k), 0.0f);
            r.set(nakoff::kScrollOffsetV + 4 * size_t(k), 0.0f);
            r.set(nakoff::kScrollSpeedU + 4 * size_t(k), model->subsets[k].scrollSpeedU);
            r.set(nakoff::kScrollSpeedV + 4 * size_t(k), model->subsets[k].scrollSpeedV);
        }
    }
    r.set<int32_t>(nakoff::kFireState, 0);
    r.bytes[nakoff::kFireState] = 0;
    // Set only after the mesh and the bone buffers exist, since drawing and the bounds code take
    // this flag as leave to use them.
    r.loaded() = 1;
    r.set<int32_t>(nakoff::kFriendlyGroup, -1);
}

// Takes the records in index order and pulls later ones with the same mesh up behind the first:
// meshes 5, 7, 5 give the order 0, 2, 1. PrepareRecord must have set the mesh indices before.
// Records without a mesh share -1 and form a group too.
void BuildDrawOrder()
{
    const int count = NakModelCount;
    NakDrawOrder.assign(size_t(count), -1);
    NakDrawOrderCount = 0;
    for (int i = 0; i < count; ++i)
        NakModels[i].bytes[nakoff::kPlacedInOrder] = 0;
    for (int i = 0; i < count; ++i) {
        if (NakModels[i].bytes[nakoff::kPlacedInOrder])
            continue;
        NakModels[i].bytes[nakoff::kPlacedInOrder] = 1;
        NakDrawOrder[NakDrawOrderCount++] = i;
        const int32_t mesh = NakModels[i].meshIndex();
        for (int j = i + 1; j < count; ++j)
            if (!NakModels[j].bytes[nakoff::kPlacedInOrder] && NakModels[j].meshIndex() == mesh) {
                NakModels[j].bytes[nakoff::kPlacedInOrder] = 1;
                NakDrawOrder[NakDrawOrderCount++] = j;
            }
    }
}

} // namespace

NakModel* GetNakModel(int index)
{
    if (index < 0 || index >= NakModelCount || !NakModels)
        return nullptr;
    return &NakModels[index];
}

// Empties the collision vectors but leaves the records and bone matrices alone, so indices stay
// valid. The debug boxes and the box transform then find no corners until ComputeNakBounds fills
// them again.
void FreeNakModelBuffers()
{
    for (size_t i = 0; i < NakBuffers.size(); ++i)
        if (int(i) < NakModelCount && NakModels[i].loaded() && NakModels[i].meshIndex() >= 0) {
            NakBuffers[i].localBoxCorners.clear();
            NakBuffers[i].worldBoxCorners.clear();
            NakBuffers[i].boneBoxCorners.clear();
            NakBuffers[i].skinWorldPositions.clear();
        }
}

// Also cleans up after a failed allocation: delete[] accepts null, so it does not matter which of
// the two arrays exists. The count is cleared with the pointers, so GetNakModel refuses every
// index from then on.
void ReleaseNakModels()
{
    // The buffers live beside the records, so nothing read from a file is ever released.
    NakBuffers.clear();
    delete[] NakModels;
    NakModels = nullptr;
    NakModelCount = 0;
    NakDrawOrder.clear();
    NakDrawOrderCount = 0;
    delete[] Joint_Nak_Setup;
    Joint_Nak_Setup = nullptr;
}

// Returns false when the header or the memory fails, and the table is then empty because the old
// one is released first. A count of 0 is a success, whether or not a record size follows.
bool LoadNakModels(MapReader& r)
{
    ReleaseNakModels();
    uint32_t count = 0, size = 0;
    if (!r.Get(count)) {
        LOG_ERROR("%s", "LoadNakModels: the Nak model count is missing");
        return false;
    }
    if (count == 0)
        return r.Get(size) || true;
    if (!r.Get(size)) {
        LOG_ERROR("%s", "LoadNakModels: the Nak model record size is missing");
        return false;
    }
    // A smaller record size is accepted, and fields past its end keep what was set before the
    // read.
    if (size > uint32_t(kNakModelRecordSize)) {
        LOG_ERROR("LoadNakModels: record size %u is above %d", size, kNakModelRecordSize);
        return false;
    }
    // The second test limits memory, not the file: a record takes kNakModelRecordSize bytes in
    // memory however short it is in the file, and the total has to stay within a signed 32-bit
    // size.
    if (!r.Fits(count, size) || count > 0x7FFFFFFFu / uint32_t(kNakModelRecordSize)) {
        LOG_ERROR("LoadNakModels: %u records of %u bytes do not fit the file", count, size);
        return false;
    }
    NakModels = new (std::nothrow) NakModel[count];
    Joint_Nak_Setup = new (std::nothrow) JointNakSetup[count];
    if (!NakModels || !Joint_Nak_Setup) {
        LOG_ERROR("LoadNakModels: no memory for %u records", count);
        ReleaseNakModels();
        return false;
    }
    // The count and NakBuffers must be set before the loop. LoadNakSounds reaches the record
    // through GetNakModel, which checks the count, and PrepareRecord fills bone buffers only for
    // indices inside NakBuffers.
    NakModelCount = int(count);
    NakBuffers.assign(count, NakModelBuffers());
    for (uint32_t i = 0; i < count; ++i) {
        NakModel& m = NakModels[i];
        // Defaults go in before the read so that a short file record keeps them. Some are replaced
        // later: PrepareRecord sets the health from the hit points, and AddNakModelsLods sets the
        // destroyed model of a record with a mesh.
        m.set<int32_t>(nakoff::kDestroyedModel, -1);
        m.set(nakoff::kHealth, 100.0f);
        m.set(nakoff::kSecondDamage, 100.0f);
        m.set<int32_t>(nakoff::kParentNak, -1);
        r.Bytes(m.bytes, size);
        // The pointer fields hold whatever address the file was saved with: clear them before anything can
        // take them for buffers (the buffers themselves live in NakBuffers).
        for (size_t offset : { nakoff::kLocalBoxCorners, nakoff::kWorldBoxCorners, nakoff::kSkinWorld,
                 nakoff::kBoneBoxes, nakoff::kBoneMatrices, nakoff::kBoneMatrices2 })
            m.set<uint32_t>(offset, 0);
        PrepareRecord(int(i));
    }
    BuildDrawOrder();
    AddNakModelsLods();
    return true;
}

// Swaps the character before the first dot for the digit k, which must be 0 to 9, and ends the
// name in .wav: "door1.wav" with k = 2 gives "door2.wav". With no dot, or nothing before it, the
// result is empty.
std::string NakSoundName(const char* baseName, int k)
{
    std::string name = baseName ? baseName : "";
    const size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0)
        return std::string();
    return name.substr(0, dot - 1) + char('0' + k) + ".wav";
}

void LoadNakSounds(int n)
{
    NakModel* r = GetNakModel(n);
    if (!r)
        return;
    const size_t slots[3] = { nakoff::kStartVoice, nakoff::kMoveVoice, nakoff::kStopVoice };
    for (size_t s : slots)
        r->set<int32_t>(s, -1);
    char base[133] = {};
    std::memcpy(base, r->bytes + nakoff::kSoundName, 132);
    const float position[3] = { r->position().x, r->position().y, r->position().z };
    // The three names share one base, so if the first is empty the others are too and the loop can
    // stop. Only the move voice, k = 1, passes true to LoadNakVoice.
    for (int k = 0; k < 3; ++k) {
        const std::string name = NakSoundName(base, k);
        if (name.empty())
            return;
        r->set<int32_t>(slots[k], LoadNakVoice(name.c_str(), 500.0f, 2000.0f, k == 1, position));
    }
}

// Cuts the name at its first dot and appends the level, so "crate.mda" with n = 1 gives
// "crate_l1.mda". A name without a dot gives an empty string, which ends the search for levels.
std::string NakLodName(const char* modelName, int n)
{
    std::string name = modelName ? modelName : "";
    const size_t dot = name.find('.');
    if (dot == std::string::npos)
        return std::string();
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_l%1.1d.mda", n);
    return name.substr(0, dot) + suffix;
}

void AddNakModelsLods()
{
    for (int i = 0; i < NakModelCount; ++i) {
        NakModel& r = NakModels[i];
        for (int n = 0; n < kNakLodCount; ++n)
            r.set<int32_t>(nakoff::kLodMesh + 4 * size_t(n), -1);
        r.set<uint32_t>(nakoff::kLodCount, 1);
        if (r.meshIndex() < 0)
            continue;
        r.set<int32_t>(nakoff::kLodMesh, r.meshIndex());
        // The destroyed model: the mesh of the model's destroyed-state attachment entry.
        LoadMeshAttachments(r.meshIndex());
        const Mesh* model = GetMesh(r.meshIndex());
        int32_t destroyed = -1;
        if (model && model->attachedSlots && model->attachedSlot31 >= 0
            && uint32_t(model->attachedSlot31) < model->attachedSlotCount)
            destroyed = model->attachedSlots[model->attachedSlot31].meshIndex;
        r.set<int32_t>(nakoff::kDestroyedModel, destroyed);
        char name[321] = {};
        std::memcpy(name, r.bytes + nakoff::kModelName, 320);
        // Levels must follow each other without gaps, as the count alone tells how many can be
        // used. If the _l1 file loads and _l2 does not, the count is 2 and _l3 is not tried.
        for (int n = 1; n < kNakLodCount; ++n) {
            const std::string lod = NakLodName(name, n);
            if (lod.empty())
                break;
            const int32_t mesh = LoadMeshEx(lod.c_str(), 0, 0, 0);
            r.set<int32_t>(nakoff::kLodMesh + 4 * size_t(n), mesh);
            if (mesh < 0)
                break;
            r.set<uint32_t>(nakoff::kLodCount, uint32_t(n + 1));
        }
        BuildNakBoneRemaps(r);
    }
}

// Maps bone numbers of the full-detail mesh to those of the levels, matched by bone name. With 128
// bones per level, bone 5 of level 2 is entry 2 * 128 + 5 = 261. Levels whose mesh is missing keep
// -1, so the level meshes and their count must be set first.
void BuildNakBoneRemaps(NakModel& r)
{
    for (size_t i = 0; i < size_t(kNakLodCount) * kNakRemapBones; ++i)
        r.set<int32_t>(nakoff::kBoneRemap + 4 * i, -1);
    const Mesh* model = GetMesh(r.meshIndex());
    if (!model || !model->bones)
        return;
    // The table holds 128 bones per level of detail; the bones beyond them get no entry (their writes would
    // have run into the following fields).
    uint32_t bones = model->boneCount;
    if (bones > uint32_t(kNakRemapBones)) {
        LOG_WARNING(
            "AddNakModelsLods: %s has %u bones, the LOD bone table only %d", model->fileName, bones, kNakRemapBones);
        bones = kNakRemapBones;
    }
    const uint32_t lods = std::min<uint32_t>(r.get<uint32_t>(nakoff::kLodCount), kNakLodCount);
    for (uint32_t n = 0; n < lods; ++n) {
        const Mesh* lod = GetMesh(r.get<int32_t>(nakoff::kLodMesh + 4 * size_t(n)));
        if (!lod)
            continue;
        for (uint32_t k = 0; k < bones; ++k)
            r.set<int32_t>(
                nakoff::kBoneRemap + 4 * (size_t(n) * kNakRemapBones + k), GetMeshBoneIndex(model->bones[k].name, lod));
    }
}

// Each lodStep of distance moves one level on, up to the last. With a step of 10 and 3 levels,
// distance 15 gives level 1, and both 25 and 900 give level 2.
uint32_t NakLodForDistance(float cameraDistance, float lodStep, uint32_t lodCount)
{
    if (lodCount == 0)
        return 0;
    // Written as negated comparisons so that a NaN also ends at full detail.
    if (!(lodStep > 0.0f) || !(cameraDistance > 0.0f))
        return 0;
    const float steps = cameraDistance / lodStep;
    // Compared as floats before the cast, because converting a value too large for uint32_t is
    // undefined.
    if (steps >= float(lodCount - 1))
        return lodCount - 1;
    return uint32_t(steps);
}

void LoadNakTypeNames()
{
    for (int i = 0; i < kNakTypeNameCount; ++i) {
        std::unique_ptr<char16_t[]> line(new char16_t[kUniTextLength]());
        textFromUniFile("txt/game_nak_type.txt", i, line.get());
        // Lines longer than a slot are cut to 255 characters.
        int k = 0;
        for (; k < kNakTypeNameLength - 1 && line[size_t(k)]; ++k)
            NakTypeNames[i][k] = line[size_t(k)];
        NakTypeNames[i][k] = 0;
    }
}

// Refreshes one kind of geometry: the vertices of the collision mesh when skinWorldPositions is
// filled, otherwise the box corners. The record's own centre and half extent are left to the
// caller.
void TransformNakCollisionGeometry(int index, const gfx::Matrix& world)
{
    if (!GetNakModel(index) || size_t(index) >= NakBuffers.size())
        return;
    NakModelBuffers& b = NakBuffers[size_t(index)];
    const Mesh* model = GetMesh(NakModels[index].meshIndex());
    const Mesh* skin = model && model->hasCollisionMesh ? GetMesh(model->collisionMeshIndex) : nullptr;
    if (skin && skin->positions && !b.skinWorldPositions.empty()) {
        const size_t count = std::min<size_t>(b.skinWorldPositions.size(), skin->vertexCount);
        for (size_t v = 0; v < count; ++v) {
            const gfx::Vector3 local(skin->positions[v].x, skin->positions[v].y, skin->positions[v].z);
            gfx::Vec3TransformCoord(&b.skinWorldPositions[v], &local, &world);
        }
        return;
    }
    b.worldBoxCorners.resize(b.localBoxCorners.size());
    for (size_t i = 0; i < b.localBoxCorners.size(); ++i)
        gfx::Vec3TransformCoord(&b.worldBoxCorners[i], &b.localBoxCorners[i], &world);
}

// Places the collision geometry at the record's loaded position and rotation, and sizes the
// vectors that TransformNakCollisionGeometry later refills.
void ComputeNakBounds()
{
    for (int n = 0; n < NakModelCount && size_t(n) < NakBuffers.size(); ++n) {
        NakModel& r = NakModels[n];
        const Mesh* model = GetMesh(r.meshIndex());
        if (!r.loaded() || !model)
            continue;
        NakModelBuffers& b = NakBuffers[size_t(n)];
        const int32_t boxes = std::clamp(model->colliderCount, 0, kMeshColliderCount);
        b.localBoxCorners.assign(size_t(boxes) * 8, gfx::Vector3());
        b.worldBoxCorners.assign(size_t(boxes) * 8, gfx::Vector3());
        b.skinWorldPositions.clear();
        gfx::Matrix scale, rotation, translation, scaled, world;
        const gfx::Vector3 s = r.scale(), angles = r.vec3(nakoff::kRotation), p = r.position();
        gfx::MatrixScaling(&scale, s.x, s.y, s.z);
        gfx::MatrixRotationYawPitchRoll(&rotation, angles.y, angles.x, angles.z);
        gfx::MatrixTranslation(&translation, p.x, p.y, p.z);
        gfx::MatrixMultiply(&scaled, &scale, &rotation);
        gfx::MatrixMultiply(&world, &scaled, &translation);
        if (model->hasCollisionMesh) {
            // A separate collision model: its vertices placed in the world give the record's box, and the
            // eight corners of that box around the pivot (box centre - position) are kept.
            const Mesh* skin = GetMesh(model->collisionMeshIndex);
            if (!skin || !skin->positions || skin->vertexCount == 0)
                continue;
            b.skinWorldPositions.resize(skin->vertexCount);
            gfx::Vector3 slo(1e30f, 1e30f, 1e30f), shi(-1e30f, -1e30f, -1e30f);
            for (uint32_t v = 0; v < skin->vertexCount; ++v) {
                const gfx::Vector3 local(skin->positions[v].x, skin->positions[v].y, skin->positions[v].z);
                gfx::Vec3TransformCoord(&b.skinWorldPositions[v], &local, &world);
                gfx::Vec3Minimize(&slo, &slo, &b.skinWorldPositions[v]);
                gfx::Vec3Maximize(&shi, &shi, &b.skinWorldPositions[v]);
            }
            const gfx::Vector3 centre = (slo + shi) * 0.5f, half = (shi - slo) * 0.5f, pivot = centre - p;
            r.setBoxCentre(centre);
            r.setHalfExtent(half);
            // The bits of i choose the sides: i = 5 is binary 101, meaning high x, low y and high
            // z.
            for (int i = 0; i < 8; ++i)
                r.setLocalCorner(i,
                    gfx::Vector3(i & 1 ? pivot.x + half.x : pivot.x - half.x,
                        i & 2 ? pivot.y + half.y : pivot.y - half.y, i & 4 ? pivot.z + half.z : pivot.z - half.z));
            continue;
        }
        gfx::Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (int32_t k = 0; k < boxes; ++k) {
            const ColliderShape& c = model->colliders[k];
            gfx::Matrix boxRotation;
            gfx::MatrixRotationYawPitchRoll(&boxRotation, c.rotation.y, c.rotation.x, c.rotation.z);
            for (int i = 0; i < 8; ++i) {
                // The collider size is a half extent, so a size of 2 spans from -2 to 2. The
                // corner is turned about the box's own centre first and moved to the collider's
                // position after that.
                const gfx::Vector3 corner(
                    i & 1 ? c.size.x : -c.size.x, i & 2 ? c.size.y : -c.size.y, i & 4 ? c.size.z : -c.size.z);
                gfx::Vector3 turned;
                gfx::Vec3TransformCoord(&turned, &corner, &boxRotation);
                b.localBoxCorners[size_t(k) * 8 + size_t(i)] = turned + c.position;
            }
        }
        // The eight corners of the box around the collision boxes: the bounds update and the physics pose
        // sync turn these into the record's world box.
        gfx::Vector3 llo(1e30f, 1e30f, 1e30f), lhi(-1e30f, -1e30f, -1e30f);
        for (const gfx::Vector3& c : b.localBoxCorners) {
            gfx::Vec3Minimize(&llo, &llo, &c);
            gfx::Vec3Maximize(&lhi, &lhi, &c);
        }
        if (!b.localBoxCorners.empty())
            for (int i = 0; i < 8; ++i)
                r.setLocalCorner(i, gfx::Vector3(i & 1 ? lhi.x : llo.x, i & 2 ? lhi.y : llo.y, i & 4 ? lhi.z : llo.z));
        // These types get their world box from UpdateNakBounds, which uses the current pose. Their
        // world corners stay zero until then.
        if (model->objectType >= 2)
            continue;
        for (size_t i = 0; i < b.localBoxCorners.size(); ++i) {
            gfx::Vec3TransformCoord(&b.worldBoxCorners[i], &b.localBoxCorners[i], &world);
            gfx::Vec3Minimize(&lo, &lo, &b.worldBoxCorners[i]);
            gfx::Vec3Maximize(&hi, &hi, &b.worldBoxCorners[i]);
        }
        // Without boxes lo and hi still hold their start values, and the half extent would come
        // out as -1e30.
        if (!b.worldBoxCorners.empty()) {
            r.setBoxCentre((lo + hi) * 0.5f);
            r.setHalfExtent((hi - lo) * 0.5f);
        }
    }
}

// Records of object type 2 and up, or with a move type other than 0, follow worldMatrix and get
// new corners and a new box. The rest are redone only while an auto rotation is set.
void UpdateNakBounds()
{
    for (int n = 0; n < NakModelCount && size_t(n) < NakBuffers.size(); ++n) {
        NakModel& r = NakModels[n];
        const Mesh* model = GetMesh(r.meshIndex());
        if (!r.loaded() || !r.drawFlag() || !r.active() || !model)
            continue;
        const gfx::Vector3 autoRotation = r.vec3(nakoff::kAutoRotation);
        const bool turning = autoRotation.x != 0.0f || autoRotation.y != 0.0f || autoRotation.z != 0.0f;
        gfx::Matrix scale, spin, world, step;
        const gfx::Vector3 s = r.scale(), spinAngles = r.vec3(nakoff::kSpin);
        gfx::MatrixScaling(&scale, s.x, s.y, s.z);
        gfx::MatrixRotationYawPitchRoll(&spin, spinAngles.y, spinAngles.x, spinAngles.z);
        if (model->objectType >= 2 || r.moveType() != 0) {
            if (r.breakUpPiece())
                continue;
            const gfx::Matrix pose = r.worldMatrix();
            const gfx::Vector3 at(pose._41, pose._42, pose._43), last = r.boundsPosition();
            const gfx::Vector3 d = at - last;
            // The squared distance is tested: a move of (0.6, 0.6, 0) gives 0.72 and is skipped.
            // The stored position changes only with an update, so small moves in one direction add
            // up until they reach the limit.
            if (d.x * d.x + d.y * d.y + d.z * d.z < 1.0f && !turning && r.moveType() != 4)
                continue;
            r.setBoundsPosition(at);
            // Physics is always on: no pivot offset.
            if (r.moveType() == 0)
                gfx::MatrixMultiply(&step, &scale, &spin);
            else
                step = scale;
            gfx::MatrixMultiply(&world, &step, &pose);
            TransformNakCollisionGeometry(n, world);
            gfx::Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
            // The world box is axis-aligned around the turned corners, so it grows as the record
            // turns: a 2 by 2 square at 45 degrees needs about 2.83 on a side.
            for (int i = 0; i < 8; ++i) {
                const gfx::Vector3 local = r.localCorner(i);
                gfx::Vector3 w;
                gfx::Vec3TransformCoord(&w, &local, &world);
                r.setWorldCorner(i, w);
                gfx::Vec3Minimize(&lo, &lo, &w);
                gfx::Vec3Maximize(&hi, &hi, &w);
            }
            r.setBoxCentre((lo + hi) * 0.5f);
            r.setHalfExtent((hi - lo) * 0.5f);
        } else {
            if (!turning)
                continue;
            gfx::Matrix rotation, translation, a, c;
            const gfx::Vector3 angles = r.vec3(nakoff::kRotation), p = r.position();
            gfx::MatrixRotationYawPitchRoll(&rotation, angles.y, angles.x, angles.z);
            gfx::MatrixTranslation(&translation, p.x, p.y, p.z);
            gfx::MatrixMultiply(&a, &spin, &scale);
            gfx::MatrixMultiply(&c, &a, &rotation);
            gfx::MatrixMultiply(&world, &c, &translation);
            // Only the collision geometry moves here, while the record's centre and half extent
            // keep their values.
            TransformNakCollisionGeometry(n, world);
        }
    }
}

// The number in kHitTrigger counts only when the flag byte is set, and a bad index does nothing.
void FireNakHitTrigger(int n)
{
    const NakModel* r = GetNakModel(n);
    if (r && r->bytes[nakoff::kHasHitTrigger])
        ActivateTrigger(r->get<int32_t>(nakoff::kHitTrigger));
}

void FireNakDestroyTrigger(int n)
{
    const NakModel* r = GetNakModel(n);
    if (r && r->bytes[nakoff::kHasDestroyTrigger])
        ActivateTrigger(r->get<int32_t>(nakoff::kDestroyTrigger));
}
