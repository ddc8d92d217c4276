// The ".msh" reader. Every count and record length of the file is checked against the bytes that are
// left and against the sizes of our records before anything is allocated or copied: a damaged file is
// logged and refused instead of being read past its end.
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "effects/mesh_queue.h"
#include "effects/mesh_tween.h"
#include "persons/persons.h"
#include "persons/scene_state.h"
#include "platform/gfx/device.h"
#include "render/console_vars.h"
#include "render/mesh.h"
#include "render/mesh_materials.h"
#include "render/mesh_private.h"
#include "render/mesh_stream.h"
#include "world/material_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

using namespace gfx;
using namespace mesh_detail;

// Slots may be null; GetMesh checks the index range but hands an empty slot back as null without a
// log line.
Mesh* Meshes[kMeshSlots] = {};
int32_t MeshCount = 0;

namespace {

// Angles in the file are in degrees and are turned into radians while parsing, so 180 becomes
// about 3.14159.
constexpr float kDegToRad = 0.017453292f;
constexpr char kSignature[] = "Zandar engine v1";

// Storage owned by a record; kept outside the record's fields so that the record stays a table of fields.
struct MeshStorage {
    // One entry per Allocate call. The record's array pointers point into these blocks, so they
    // all become invalid together when the storage is deleted.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
};

// The file in memory with a read position. A read that does not fit fails and marks the reader bad.
class MeshReader {
public:
    MeshReader(const uint8_t* data, size_t size, std::string name)
        : m_data(data)
        , m_size(size)
        , m_name(std::move(name))
    { }

    // Cannot wrap, because Bytes moves the position only after Need has confirmed that the bytes
    // are there.
    size_t Left() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos >= m_size; }
    bool Bad() const { return m_bad; }
    const std::string& Why() const { return m_why; }

    bool Fail(const char* what)
    {
        // The first reason is kept, since the failures that follow are mostly consequences of it.
        if (!m_bad)
            m_why = what;
        m_bad = true;
        return false;
    }
    // Room for count elements of size bytes (64-bit product, never wraps).
    bool Need(uint64_t count, uint64_t size, const char* what)
    {
        if (m_bad)
            return false;
        // Dividing the bytes left avoids multiplying two large numbers: with 10 bytes left and
        // 4-byte elements, 10 / 4 is 2, so a count of 3 is refused. A size of zero passes for any
        // count.
        if (size != 0 && count > Left() / size)
            return Fail(what);
        return true;
    }
    bool Bytes(void* out, size_t n, const char* what)
    {
        if (!Need(n, 1, what))
            return false;
        // A null target only moves the position, which is how Skip works.
        if (out && n)
            std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return true;
    }
    // Room for count elements at their in-memory cost: a count may not make the reader allocate more than the
    // bytes left in the file, whatever its elements cost in the file.
    bool Afford(uint64_t count, uint64_t memoryBytes, const char* what) { return Need(count, memoryBytes, what); }
    const std::string& Name() const { return m_name; }
    bool Skip(uint64_t n, const char* what) { return Need(n, 1, what) && Bytes(nullptr, size_t(n), what); }
    template <class T> bool Value(T& out, const char* what)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return Bytes(&out, sizeof(T), what);
    }
    uint8_t U8(const char* what)
    {
        uint8_t v = 0;
        Value(v, what);
        return v;
    }
    uint32_t U32(const char* what)
    {
        uint32_t v = 0;
        Value(v, what);
        return v;
    }
    float F32(const char* what)
    {
        float v = 0.0f;
        Value(v, what);
        return v;
    }
    Vector3 Vec3(const char* what)
    {
        Vector3 v;
        Bytes(&v, 12, what);
        return v;
    }
    // A record length L (uint32) that must not exceed the size of our record.
    bool RecordLength(uint32_t& length, size_t limit, const char* what)
    {
        length = U32(what);
        if (m_bad)
            return false;
        if (length > limit)
            return Fail(what);
        return true;
    }
    // Reads the first `length` bytes of a record of `full` bytes; the rest stays zero.
    bool Record(uint8_t* out, size_t full, uint32_t length, const char* what)
    {
        // Clearing first is what makes short records from older files usable: fields past the
        // stored length read as zero. The length must already have passed RecordLength, or the
        // copy would run over the end of out.
        std::memset(out, 0, full);
        return Bytes(out, length, what);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_bad = false;
    std::string m_why;
    std::string m_name;
};

void CopyText(char* out, size_t capacity, const uint8_t* text, size_t length)
{
    // The text may fill its field without a terminator, so the scan is bounded by length; one byte
    // of out is held back for the terminator. Longer text is cut, and capacity must be at least 1
    // or capacity - 1 wraps.
    const size_t n = std::min(capacity - 1, strnlen(reinterpret_cast<const char*>(text), length));
    std::memcpy(out, text, n);
    out[n] = 0;
}

Matrix MatrixAt(const uint8_t* p)
{
    // Copied byte by byte because the source offset inside a raw record need not be aligned for
    // floats.
    Matrix m;
    std::memcpy(m.m, p, 64);
    return m;
}

Vector3 Vec3At(const uint8_t* p)
{
    Vector3 v;
    std::memcpy(&v, p, 12);
    return v;
}

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b)))
            return false;
    // The loop stops at the first terminator, so this is true only when both strings end together:
    // "Bone1" does not equal "Bone10".
    return *a == *b;
}

// Fills clips in file order and stops at the first failed read, leaving the remaining clips
// untouched. ReadTail calls it three times, for clips 0..255, 256..511 and 512..2047, because the
// file stores the table in three separate places.
void ReadClips(MeshReader& r, AnimClip* clips, int count)
{
    uint8_t raw[kAnimClipFileSize];
    for (int i = 0; i < count && !r.Bad(); ++i) {
        if (!r.Bytes(raw, sizeof raw, "clip table"))
            return;
        AnimClip& c = clips[i];
        c.startFrame = ReadFloat(raw + 0);
        c.endFrame = ReadFloat(raw + 4);
        c.holdFrame = ReadFloat(raw + 8);
        c.speed = ReadFloat(raw + 12);
        c.nextClip = int32_t(ReadU32(raw + 16));
        c.exists = raw[20];
        std::memcpy(c.personData, raw + 21, sizeof c.personData);
    }
}

// Expects a raw buffer of the full record size, with defaults already in place for bytes the file
// did not supply. The parent index taken here is provisional: BuildBoneHierarchy replaces it with
// one found by name.
void ParseBone(const uint8_t* raw, MeshBone& b)
{
    b.rigidVertexCount = ReadU32(raw + 0);
    b.inverseBind = MatrixAt(raw + 16);
    CopyText(b.name, sizeof b.name, raw + 80, 64);
    CopyText(b.parentName, sizeof b.parentName, raw + 144, 64);
    b.attachTranslation = Vec3At(raw + 208);
    b.attachRotation = Vec3At(raw + 220);
    b.attachScale = Vec3At(raw + 232);
    b.parentIndex = int32_t(ReadU32(raw + 248));
    b.bindPose = MatrixAt(raw + 256);
    std::memcpy(b.ones, raw + 344, 64);
    b.lastLocal = MatrixAt(raw + 408);
}

// Notes a game material as used by the level (its impact sounds are loaded); -1 is "no material" and notes
// nothing; other numbers outside the material table are refused with a log line.
void MarkGameMaterialUsed(int32_t material, const MeshReader& r, const char* what)
{
    if (material == -1)
        return;
    if (material < 0 || material >= kGameMaterialCount) {
        LOG_WARNING("LoadMeshFile(%s): %s %d outside 0..%d is not marked used", r.Name().c_str(), what, material,
            kGameMaterialCount - 1);
        return;
    }
    GameMaterial[material].used = 1;
}

// The raw record is zero-filled past its stored length, so a short record yields an unused
// collider or zero fields. The slot number is stored too, as it is not part of the file's record.
void ParseCollider(const uint8_t* raw, ColliderShape& c, int slot)
{
    c.used = raw[0];
    c.position = Vec3At(raw + 4);
    const Vector3 s = Vec3At(raw + 16);
    // Mirrored shapes may carry negative extents; only the magnitude is kept.
    c.size = { std::fabs(s.x), std::fabs(s.y), std::fabs(s.z) };
    c.rotation = Vec3At(raw + 28) * kDegToRad;
    c.kind = raw[40];
    c.radius = ReadFloat(raw + 44);
    c.height = ReadFloat(raw + 48);
    c.hasOwnMaterial = raw[52];
    c.gameMaterial = int16_t(ReadU16(raw + 56));
    c.physicsFlag = raw[60];
    c.slot = slot;
}

void ParseRagdoll(const uint8_t* raw, RagdollBone& b)
{
    b.hasPart = raw[0];
    b.position = Vec3At(raw + 4);
    b.rotation = Vec3At(raw + 16) * kDegToRad;
    b.colliderKind = raw[1];
    b.size = Vec3At(raw + 28);
    b.radius = ReadFloat(raw + 40);
    b.height = ReadFloat(raw + 44);
    b.mass = ReadFloat(raw + 48);
    b.parentBone = int32_t(ReadU32(raw + 52));
    b.hasParent = raw[56];
    // Ten consecutive floats from offset 64, stored in degrees like the rotation.
    for (int i = 0; i < 10; ++i)
        b.jointLimits[i] = ReadFloat(raw + 64 + 4 * i) * kDegToRad;
    b.partIndex = int32_t(ReadU32(raw + 112));
    Matrix t, r;
    // The matrix product applies the translation by the negated position first and then the
    // rotation by the negated angles. Swapping the factors would rotate the offset as well.
    MatrixTranslation(&t, -b.position.x, -b.position.y, -b.position.z);
    MatrixRotationYawPitchRoll(&r, -b.rotation.y, -b.rotation.x, -b.rotation.z);
    b.localFrame = t * r;
}

// Step 7 of the reader: influences largest first (the later entry wins ties); bones at or above 0x7FFF
// count as taken. Entries that can never be picked (negative weights, flagged bones) are dropped rather
// than repeating an earlier pick, so that no flagged index reaches the palette.
void SortInfluences(VertexWeights& w)
{
    // Works from copies because the picks are written back into the same arrays. Weights 0.2, 0.5,
    // 0.5 on bones 4, 7, 9 come out as bones 9, 7, 4: the >= test lets the later of two equal
    // weights win.
    std::vector<uint16_t> bones(w.bones, w.bones + w.count);
    std::vector<float> weights(w.weights, w.weights + w.count);
    std::vector<bool> taken(w.count);
    for (uint16_t j = 0; j < w.count; ++j)
        taken[j] = bones[j] >= 0x7FFF;
    uint16_t picked = 0;
    for (;;) {
        int best = -1;
        // A NaN weight fails the >= 0 test and is dropped like a negative one.
        for (uint16_t j = 0; j < w.count; ++j)
            if (!taken[j] && weights[j] >= 0.0f && (best < 0 || weights[j] >= weights[size_t(best)]))
                best = j;
        if (best < 0)
            break;
        w.bones[picked] = bones[size_t(best)];
        w.weights[picked] = weights[size_t(best)];
        ++picked;
        taken[size_t(best)] = true;
    }
    // The count may shrink, even to zero. The remaining weights are not rescaled to add up to 1.
    w.count = picked;
}

// Returns true only with a usable buffer in out. A missing device or a size of zero, as for a mesh
// without vertices, is a quiet false, so callers must test the result before filling.
bool CreateVB(uint32_t bytes, uint32_t usage, Pool pool, VertexBuffer** out)
{
    *out = nullptr;
    if (!D3DDevice || bytes == 0)
        return false;
    return D3DDevice->CreateVertexBuffer(bytes, usage, 0, pool, out, nullptr) == GFX_OK && *out;
}

// Locks the whole buffer, clears it and lets fill write the vertices. Clearing matters for layouts
// that leave part of each vertex unwritten, such as the 56-byte one. A failed lock leaves the
// buffer unfilled.
template <class Fill> void FillVB(VertexBuffer* vb, uint32_t bytes, Fill fill)
{
    void* data = nullptr;
    if (!vb || vb->Lock(0, 0, &data, 0) != GFX_OK || !data)
        return;
    std::memset(data, 0, bytes);
    fill(static_cast<uint8_t*>(data));
    vb->Unlock();
}

// Takes the pointer by reference and advances it, so a run of calls lays fields out back to back;
// the order of the calls is the vertex layout.
void Put(uint8_t*& p, const void* v, size_t n)
{
    std::memcpy(p, v, n);
    p += n;
}

// The tail of the file after the weight records. Version-257 files may end at any block boundary of it
// (the rest keeps its defaults); files with a subset table must hold it whole.
bool ReadTail(MeshReader& r, Mesh& m, bool hasSubsetTable, MeshMaterialRecord& oldMaterial, uint8_t& oldOptionByte,
    float& oldOptionValue, uint8_t& oldOption2)
{
    const uint32_t B = m.boneCount, F = m.frameCount;
    // Running out of bytes counts as a regular end only for files without a subset table, and only
    // between blocks; inside a block it is a failure.
    auto end = [&] { return !hasSubsetTable && r.AtEnd(); };
// Runs one block with the end test before it and the failure test after it. It returns from
// ReadTail itself, so it cannot be used inside a lambda or helper. This first form is for blocks
// ahead of the attached slots, where nothing has to be compacted yet.
#define MESH_BLOCK(...)                                                                                                \
    do {                                                                                                               \
        if (end())                                                                                                     \
            return true;                                                                                               \
        __VA_ARGS__;                                                                                                   \
        if (r.Bad())                                                                                                   \
            return false;                                                                                              \
    } while (0)

    MESH_BLOCK(m.oldCullMode = r.U8("cull mode"));
    MESH_BLOCK(r.Skip(256, "reserved text"));
    MESH_BLOCK(ReadClips(r, m.embeddedSet.clips, 256));
    MESH_BLOCK(m.oldBlendMode = r.U8("blend mode"));
    MESH_BLOCK(m.bump = r.U8("bump flag"));
    MESH_BLOCK(m.depthPassTexture = r.U8("depth texture flag"));
    MESH_BLOCK(m.scale = r.F32("scale"));
    MESH_BLOCK(m.personSetupFlag = r.U8("person flag"));
    // The stored bytes overlay the 32.0 specular power set just before, so the default survives
    // only when the record is too short to reach that field.
    MESH_BLOCK({
        uint32_t lm = 0;
        if (r.RecordLength(lm, kMeshMaterialRecordSize, "material record length")) {
            std::memset(oldMaterial.bytes, 0, sizeof oldMaterial.bytes);
            oldMaterial.SetFloat(mat::kSpecularPower, 32.0f);
            r.Bytes(oldMaterial.bytes, lm, "material record");
        }
    });
    // The room for all B records is checked before the loop. Each record goes through a zeroed
    // buffer of full size, so the fixed offsets can be read whatever length the file uses.
    MESH_BLOCK({
        uint32_t lh = 0;
        if (r.RecordLength(lh, kBoneHitBoxFileSize, "hit box record length") && r.Need(B, lh, "hit box records")) {
            uint8_t raw[kBoneHitBoxFileSize];
            for (uint32_t b = 0; b < B; ++b) {
                r.Record(raw, sizeof raw, lh, "hit box records");
                BoneHitBox& box = m.hitBoxes[b];
                box.hasBox = raw[0];
                box.partKind = raw[2];
                box.offset = Vec3At(raw + 4);
                box.rotation = Vec3At(raw + 16);
                box.halfExtents = Vec3At(raw + 28);
            }
        }
    });
    // The frame arrays were allocated with F entries by LoadMeshFile, and the same F bounds the
    // read here.
    MESH_BLOCK(if (r.Need(F, 1, "frame table")) r.Bytes(m.frameBytes1, F, "frame table"));
    MESH_BLOCK(if (r.Need(F, 4, "frame table")) r.Bytes(m.frameWords1, size_t(F) * 4, "frame table"));
    MESH_BLOCK(if (r.Need(F, 1, "event table")) r.Bytes(m.frameEvents, F, "event table"));
    MESH_BLOCK({
        uint32_t lc = 0;
        if (r.RecordLength(lc, kColliderShapeFileSize, "collider record length")
            && r.Need(kMeshColliderCount, lc, "collider records")) {
            uint8_t raw[kColliderShapeFileSize];
            for (int i = 0; i < kMeshColliderCount; ++i) {
                r.Record(raw, sizeof raw, lc, "collider records");
                ParseCollider(raw, m.colliders[i], i);
                if (m.colliders[i].used)
                    m.colliderCount = i + 1;
                if (m.colliders[i].used && m.colliders[i].hasOwnMaterial)
                    MarkGameMaterialUsed(m.colliders[i].gameMaterial, r, "collider material");
            }
        }
    });
    MESH_BLOCK(m.hasCollisionMesh = r.U8("collision flag"));
    MESH_BLOCK({
        uint8_t name[256];
        if (r.Bytes(name, 256, "collision mesh name"))
            CopyText(m.collisionMeshFile, sizeof m.collisionMeshFile, name, 256);
    });
    // The slots come in two tables far apart in the file, so they are gathered here first and
    // moved to the mesh once reading stops.
    std::vector<AttachedMeshSlot> slots(kMeshAttachedSlotCount);
    // Reads one of the two slot tables into slots; each table has its own record length. The mesh
    // index starts at -1, since the file gives only a name for the attached mesh.
    auto readSlots = [&](int first, int count) {
        uint32_t la = 0;
        if (!r.RecordLength(la, kAttachedMeshSlotFileSize, "attached slot length")
            || !r.Need(uint64_t(count), la, "attached slots"))
            return;
        uint8_t raw[kAttachedMeshSlotFileSize];
        for (int i = first; i < first + count; ++i) {
            r.Record(raw, sizeof raw, la, "attached slots");
            slots[size_t(i)].used = raw[0];
            CopyText(slots[size_t(i)].fileName, sizeof slots[size_t(i)].fileName, raw + 1, 131);
            slots[size_t(i)].meshIndex = -1;
        }
    };
    // Compacts the slots read so far (also when the file ends before the second table).
    auto compactSlots = [&] {
        m.attachedSlot31 = -1;
        uint32_t used = 0;
        for (const AttachedMeshSlot& s : slots)
            used += s.used ? 1u : 0u;
        m.attachedSlotCount = used;
        m.attachedSlots = used ? Allocate<AttachedMeshSlot>(m, used) : nullptr;
        uint32_t k = 0;
        for (int i = 0; i < kMeshAttachedSlotCount; ++i) {
            if (!slots[size_t(i)].used)
                continue;
            if (i == 31)
                m.attachedSlot31 = int32_t(k);
            m.attachedSlots[k++] = slots[size_t(i)];
        }
    };
    struct MorphHeader {
        uint8_t raw[kMorphTargetFileSize];
    };
    // The morph headers are stored well before the morph vertices, so the raw headers are held
    // here until the vertex data arrives.
    std::vector<MorphHeader> morphs(kMeshMorphCount);
    // Every return from here on goes through this, so the slots read so far reach the mesh even
    // when an old file stops early.
    auto finish = [&](bool ok) {
        compactSlots();
        return ok;
    };
#undef MESH_BLOCK
// The same wrapper as before, except that both returns go through finish. A block added below this
// point must use this form, or its early end would lose the attached slots.
#define MESH_BLOCK(...)                                                                                                \
    do {                                                                                                               \
        if (end())                                                                                                     \
            return finish(true);                                                                                       \
        __VA_ARGS__;                                                                                                   \
        if (r.Bad())                                                                                                   \
            return finish(false);                                                                                      \
    } while (0)

    MESH_BLOCK(readSlots(0, 32));
    MESH_BLOCK({
        uint32_t lt = 0;
        if (r.RecordLength(lt, kMorphTargetFileSize, "morph record length")
            && r.Need(kMeshMorphCount, lt, "morph records"))
            for (MorphHeader& h : morphs)
                r.Record(h.raw, sizeof h.raw, lt, "morph records");
    });
    MESH_BLOCK({
        m.gameMaterial = int32_t(r.U32("game material"));
        if (!r.Bad())
            MarkGameMaterialUsed(m.gameMaterial, r, "game material");
    });
    MESH_BLOCK(if (r.Need(F, 1, "frame table")) r.Bytes(m.frameBytes2, F, "frame table"));
    MESH_BLOCK({
        uint8_t name[256];
        if (r.Bytes(name, 256, "animation file name"))
            CopyText(m.animationFile, sizeof m.animationFile, name, 256);
    });
    MESH_BLOCK({
        uint8_t name[256];
        if (r.Bytes(name, 256, "sound set name"))
            CopyText(m.soundSet, sizeof m.soundSet, name, 256);
    });
    // The count is widened to 64 bits before the multiplication, so a huge count fails the room
    // test instead of wrapping to a small skip.
    MESH_BLOCK({
        const uint32_t lx = r.U32("skipped records");
        r.Skip(uint64_t(lx) * 16, "skipped records");
    });
    MESH_BLOCK(m.objectType = int32_t(r.U32("object type")));
    MESH_BLOCK({
        uint32_t lr = 0;
        if (r.RecordLength(lr, kRagdollBoneFileSize, "ragdoll record length") && r.Need(B, lr, "ragdoll records")) {
            uint8_t raw[kRagdollBoneFileSize];
            for (uint32_t b = 0; b < B; ++b) {
                r.Record(raw, sizeof raw, lr, "ragdoll records");
                ParseRagdoll(raw, m.ragdoll[b]);
            }
        }
    });
    MESH_BLOCK(m.physicsValue = int32_t(r.U32("physics value")));
    MESH_BLOCK(r.U8("reserved flag"));
    MESH_BLOCK(if (r.Need(F, 4, "frame table")) r.Bytes(m.frameWords2, size_t(F) * 4, "frame table"));
    MESH_BLOCK(ReadClips(r, m.embeddedSet.clips + 256, 256));
    MESH_BLOCK(r.Skip(128, "reserved text"));
    MESH_BLOCK(m.fireKind = r.U8("fire kind"));
    MESH_BLOCK(r.U32("reserved value"));
    MESH_BLOCK(oldOptionByte = r.U8("option byte"));
    MESH_BLOCK(oldOptionValue = r.F32("option value"));
    MESH_BLOCK(m.hitTest = r.U8("hit-test flag"));
    MESH_BLOCK({
        for (int i = 0; i < kMeshMorphCount && !r.Bad(); ++i) {
            // Only the low 16 bits are the count. The upper half is ignored, which also limits one
            // target to 65535 vertices.
            const uint32_t count = r.U32("morph vertex count") & 0xFFFFu;
            if (r.Bad() || count == 0)
                continue;
            // Each vertex takes 12 bytes of position and 2 of index, so 100 vertices need 1400
            // bytes. The positions come as one block and the indices as another, not interleaved.
            if (!r.Need(count, 14, "morph vertex data"))
                break;
            std::vector<Vector3> targets(count);
            std::vector<uint16_t> verts(count);
            r.Bytes(targets.data(), size_t(count) * 12, "morph vertex data");
            r.Bytes(verts.data(), size_t(count) * 2, "morph vertex data");
            const uint8_t* raw = morphs[size_t(i)].raw;
            if (raw[0] == 0)
                continue; // data of an unused target: read past
            // Checked before anything is stored, because the indices are used right below to read
            // the mesh positions.
            for (uint16_t v : verts)
                if (v >= m.vertexCount) {
                    r.Fail("morph vertex index out of range");
                    break;
                }
            if (r.Bad())
                break;
            MorphTarget* t = Allocate<MorphTarget>(m, 1);
            CopyText(t->name, sizeof t->name, raw, 148);
            t->count = uint16_t(count);
            t->vertices = Allocate<uint16_t>(m, count);
            t->targetPositions = Allocate<Vector3>(m, count);
            t->basePositions = Allocate<Vector3>(m, count);
            for (uint32_t k = 0; k < count; ++k) {
                t->vertices[k] = verts[k];
                t->targetPositions[k] = targets[k];
                // The base positions are taken from the mesh as loaded, so the vertex data must be
                // in place before the tail is read.
                const Vector4& p = m.positions[verts[k]];
                t->basePositions[k] = { p.x, p.y, p.z };
            }
            m.morphs[i] = t;
            ++m.morphCount;
        }
    });
    // Each patch is a header followed at once by its own arrays, so a wrong count in one would
    // misplace all the later ones. The loop stops at the first failure and the wrapper then
    // refuses the file.
    MESH_BLOCK({
        uint32_t ls = 0;
        if (r.RecordLength(ls, kSurfacePatchFileSize, "patch record length")) {
            uint8_t raw[kSurfacePatchFileSize];
            for (SurfacePatch& p : m.patches) {
                if (!r.Record(raw, sizeof raw, ls, "patch record"))
                    break;
                p.used = raw[0];
                // The field ends at byte 16, and the factor below at byte 56. With a shorter
                // record the patch keeps its constructed value instead of taking the zero fill.
                if (ls >= 16)
                    p.direction = Vec3At(raw + 4);
                p.triangleCount = ReadU16(raw + 30);
                p.indexCount = ReadU16(raw + 36);
                p.vertexCount = ReadU16(raw + 44);
                if (ls >= 56)
                    p.factor = ReadFloat(raw + 52);
                const Vector3 lo = Vec3At(raw + 56), hi = Vec3At(raw + 68);
                p.boxMax = hi;
                p.boxSize = hi - lo;
                // Refused before allocation: a patch may not list more indices than it has
                // vertices.
                if (p.indexCount > p.vertexCount) {
                    r.Fail("patch index count above its vertex count");
                    break;
                }
                // The three sizes are summed in 64 bits and tested as a whole, so all three arrays
                // are known to fit before the first is allocated. For 10 vertices, 10 indices and
                // 4 triangles that is 120 + 20 + 8 = 148 bytes.
                if (!r.Need(uint64_t(p.vertexCount) * 12 + uint64_t(p.indexCount) * 2 + uint64_t(p.triangleCount) * 2,
                        1, "patch data"))
                    break;
                p.positions = p.vertexCount ? Allocate<Vector3>(m, p.vertexCount) : nullptr;
                p.indices = p.indexCount ? Allocate<uint16_t>(m, p.indexCount) : nullptr;
                p.triangleValues = p.triangleCount ? Allocate<uint16_t>(m, p.triangleCount) : nullptr;
                r.Bytes(p.positions, size_t(p.vertexCount) * 12, "patch data");
                r.Bytes(p.indices, size_t(p.indexCount) * 2, "patch data");
                r.Bytes(p.triangleValues, size_t(p.triangleCount) * 2, "patch data");
                // Patch indices refer to the vertices of the mesh, not to the patch's own
                // positions, hence the test against the mesh's vertex count.
                for (uint16_t k = 0; k < p.indexCount; ++k)
                    if (p.indices[k] >= m.vertexCount) {
                        r.Fail("patch index out of range");
                        break;
                    }
                if (r.Bad())
                    break;
            }
        }
    });
    MESH_BLOCK(m.physicsFlag = r.U8("physics flag"));
    MESH_BLOCK(m.reservedDistance = r.F32("reserved distance"));
    MESH_BLOCK(m.lodDistance = r.F32("LOD distance"));
    MESH_BLOCK(m.noSizeCulling = r.U8("culling flag"));
    MESH_BLOCK(m.cullDistance = r.F32("cull distance"));
    MESH_BLOCK(m.useCullDistance = r.U8("cull distance flag"));
    MESH_BLOCK(m.extraYaw = r.F32("extra yaw") * kDegToRad);
    MESH_BLOCK(r.U8("reserved flag"));
    MESH_BLOCK(r.U8("reserved flag"));
    MESH_BLOCK(r.U32("reserved value"));
    MESH_BLOCK(r.U8("reserved flag"));
    MESH_BLOCK(oldOption2 = r.U8("option byte"));
    MESH_BLOCK({
        const uint32_t ly = r.U32("skipped records");
        r.Skip(uint64_t(ly) * 112, "skipped records");
    });
    MESH_BLOCK(readSlots(32, 96));
    MESH_BLOCK(ReadClips(r, m.embeddedSet.clips + 512, 1536));
    // One flag byte per frame comes first, then a length and the text for each flagged frame only.
    // Frames without a flag keep a null pointer, so users of frameTexts must test for it.
    MESH_BLOCK({
        std::vector<uint8_t> flags(F);
        if (r.Need(F, 1, "frame text flags") && r.Bytes(flags.data(), F, "frame text flags")) {
            for (uint32_t f = 0; f < F && !r.Bad(); ++f) {
                if (!flags[f])
                    continue;
                const uint32_t len = r.U32("frame text");
                if (!r.Need(len, 1, "frame text"))
                    break;
                // The stored text has no terminator; the extra byte supplies it, since Allocate
                // hands out zeroed memory.
                char* text = Allocate<char>(m, size_t(len) + 1);
                r.Bytes(text, len, "frame text");
                m.frameTexts[f] = text;
            }
        }
    });
    MESH_BLOCK(m.oldAlphaRef = r.U8("alpha reference"));
    MESH_BLOCK(r.U8("reserved flag"));
    MESH_BLOCK(r.U8("reserved flag"));
    MESH_BLOCK(r.U8("reserved flag"));
    MESH_BLOCK(m.keptVectorA = r.Vec3("vector"));
    MESH_BLOCK(m.keptVectorB = r.Vec3("vector"));
    MESH_BLOCK(r.U8("reserved flag"));
    MESH_BLOCK(m.fullTextureQuality = r.U8("texture quality flag"));
    MESH_BLOCK(m.shaderParameter = int32_t(r.U32("shader parameter")));
    MESH_BLOCK(m.effectMesh = r.U8("effect mesh flag"));
    MESH_BLOCK(m.effectRange = r.F32("effect range"));
    MESH_BLOCK(m.effectStrength = r.F32("effect strength"));
    MESH_BLOCK(m.effectColor = r.U32("effect colour"));
    // Stored in hundredths: 50 in the file becomes 0.5.
    MESH_BLOCK(m.effectValue = r.F32("effect value") * 0.01f);
#undef MESH_BLOCK
    return finish(!r.Bad());
}

void BuildPalette(Mesh& m, bool tangents);
void CreateBuffers(Mesh& m, bool tangentSpace);

} // namespace

// ---- storage ----

struct MeshStorageAccess {
    // Gives m_storage its real type. It returns a reference, so Allocate can create the storage
    // through it and FreeStorage can clear it.
    static MeshStorage*& Of(Mesh& mesh) { return reinterpret_cast<MeshStorage*&>(mesh.m_storage); }
};

namespace mesh_detail {

// Hands out zeroed, constructed elements that belong to the mesh and live until FreeStorage;
// callers must not delete them. A count of zero still gives a non-null pointer, so null cannot be
// used to tell an empty array from a filled one.
template <class T> T* Allocate(Mesh& mesh, size_t count)
{
    // The blocks are freed as plain bytes and no destructor is run, so a type that owns something
    // would leak.
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= 16);
    MeshStorage*& storage = MeshStorageAccess::Of(mesh);
    if (!storage)
        storage = new MeshStorage;
    std::unique_ptr<uint8_t[]> block(new uint8_t[std::max<size_t>(count, 1) * sizeof(T)]());
    T* items = reinterpret_cast<T*>(block.get());
    for (size_t i = 0; i < count; ++i)
        new (items + i) T();
    storage->blocks.push_back(std::move(block));
    return items;
}

// The template body is in this file only, so a type allocated from another source file needs its
// instantiation listed here or the link fails.
template gfx::Matrix* Allocate<gfx::Matrix>(Mesh&, size_t);
template uint32_t* Allocate<uint32_t>(Mesh&, size_t);

// Frees all arrays of the mesh at once and leaves the record's pointers as they are. The record
// has to be rebuilt or abandoned afterwards.
void FreeStorage(Mesh& mesh)
{
    MeshStorage*& storage = MeshStorageAccess::Of(mesh);
    delete storage;
    storage = nullptr;
}

} // namespace mesh_detail

// The offset counts bytes and must leave four bytes inside the record; the other accessors below
// expect the same.
float MeshMaterialRecord::Float(size_t offset) const
{
    return ReadFloat(bytes + offset);
}
int32_t MeshMaterialRecord::Int(size_t offset) const
{
    return int32_t(ReadU32(bytes + offset));
}
void MeshMaterialRecord::SetFloat(size_t offset, float value)
{
    std::memcpy(bytes + offset, &value, 4);
}
void MeshMaterialRecord::SetInt(size_t offset, int32_t value)
{
    std::memcpy(bytes + offset, &value, 4);
}

Mesh::Mesh()
{
    // The record points into itself, so it cannot be copied or moved bytewise: the copy would go
    // on using the animation set of the original.
    currentSet = &embeddedSet;
}

Mesh::~Mesh()
{
    FreeResources();
}

// Rebuilds the record in place, so its address stays valid for whoever holds it, while all fields
// return to their defaults. The destructor runs FreeResources a second time, which works because
// the first run has set the pointers to null.
void Mesh::Release()
{
    FreeResources();
    std::destroy_at(this);
    std::construct_at(this);
}

void Mesh::FreeResources()
{
    // Clearing the pointer after the release is what allows FreeResources to run twice on the same
    // record.
    auto release = [](auto*& p) {
        if (p)
            p->Release();
        p = nullptr;
    };
    release(paletteBuffer);
    release(staticBuffer);
    release(texCoordBuffer);
    release(instanceBuffer);
    ForgetInstancedMesh(this);
    queuedForInstancing = 0;
    instanceCount = 0;
    for (SurfacePatch& p : patches)
        release(p.vertexBuffer);
    // The array of index buffers lies in the mesh's own storage, so the buffers must be released
    // before FreeStorage deletes it.
    if (subsetIndexBuffers)
        for (uint32_t s = 0; s < subsetCount; ++s)
            release(subsetIndexBuffers[s]);
    subsetIndexBuffers = nullptr;
    FreeStorage(*this);
}

static void ResetRecord(Mesh& m)
{
    m.Release();
}

void ResetMeshTables()
{
    // Only the tables and counters are cleared; no mesh is released here, so records still needing
    // a release must get it before this call.
    MeshCount = 0;
    PersonCount = 0;
    std::fill(std::begin(Models), std::end(Models), nullptr);
    std::fill(std::begin(Meshes), std::end(Meshes), nullptr);
}

Mesh* GetMesh(int32_t index)
{
    if (index < 0 || index >= kMeshSlots) {
        LOG_ERROR("GetMesh: mesh index %d out of range", index);
        return nullptr;
    }
    return Meshes[index];
}

// Maps each component from -1..1 to a byte and packs x, y and z from bit 16 downwards, with the
// top byte zero. The fraction is cut off, so 0 gives 127 and the vector (0, 0, 1) becomes
// 0x7F7FFF. Values outside the range are clamped.
uint32_t PackMeshVector(const Vector4& v)
{
    auto byte = [](float c) {
        const float x = (c + 1.0f) * 127.5f;
        return uint32_t(std::clamp(x, 0.0f, 255.0f));
    };
    return byte(v.x) << 16 | byte(v.y) << 8 | byte(v.z);
}

// ---- bone lookups ----

int32_t FindMeshBone(const char* name, const Mesh* mesh)
{
    if (!mesh || !name || !mesh->bones)
        return -1;
    for (uint32_t b = 0; b < mesh->boneCount; ++b)
        if (std::strlen(mesh->bones[b].name) == std::strlen(name) && EqualsNoCase(mesh->bones[b].name, name))
            return int32_t(b);
    return -1;
}

int32_t GetMeshBoneIndex(const char* name, const Mesh* mesh)
{
    if (!mesh || !name || !mesh->bones)
        return -1;
    for (uint32_t b = 0; b < mesh->boneCount; ++b)
        if (EqualsNoCase(mesh->bones[b].name, name))
            return int32_t(b);
    return -1;
}

// Searches by the parent's name, so the result is the first child of that parent and not the
// parent itself.
int32_t FindBoneByParentName(const char* name, const Mesh* mesh)
{
    if (!mesh || !name || !mesh->bones)
        return -1;
    for (uint32_t b = 0; b < mesh->boneCount; ++b)
        if (EqualsNoCase(mesh->bones[b].parentName, name))
            return int32_t(b);
    return -1;
}

int32_t FindAnimationBone(const char* name, const AnimationSet* set)
{
    if (!set || !name || !set->tracks)
        return -1;
    for (uint32_t t = 0; t < set->trackCount; ++t)
        if (std::strlen(set->tracks[t].name) == std::strlen(name) && EqualsNoCase(set->tracks[t].name, name))
            return int32_t(t);
    return -1;
}

// Resolves parent indices by name and fills boneOrder breadth first, so a parent stands before its
// children; LoadMeshFile relies on that when it marks the lower body. For Hand (0) under Arm (1)
// under Spine (2) under "Scene Root" the order is 2, 1, 0.
void BuildBoneHierarchy(Mesh& m)
{
    const uint32_t B = std::min(m.boneCount, kMaxMeshBones);
    if (!m.boneOrder || !m.bones)
        return;
    bool visited[kMaxMeshBones] = {};
    // Entries for bones that cannot be reached from the root keep this zero, so the order may name
    // bone 0 more than once.
    std::fill(m.boneOrder, m.boneOrder + m.boneCount, 0u);
    const int32_t root = FindBoneByParentName("Scene Root", &m);
    // A mesh without a "Scene Root" bone keeps no raw parent values from the file: every bone is a root.
    for (uint32_t b = 0; b < B; ++b) {
        m.bones[b].parentIndex = root < 0 ? -1 : GetMeshBoneIndex(m.bones[b].parentName, &m);
        m.bones[b].lowerBody = 1;
    }
    if (root < 0)
        return;
    uint32_t placed = 0;
    m.boneOrder[placed++] = uint32_t(root);
    visited[root] = true;
    // The order array doubles as the work queue: at walks the bones already placed while new
    // children are appended behind them. The visited flags end the walk even when the names form a
    // loop.
    for (uint32_t at = 0; at < placed && placed < B; ++at) {
        const MeshBone& parent = m.bones[m.boneOrder[at]];
        for (uint32_t b = 0; b < B && placed < B; ++b) {
            if (visited[b] || !EqualsNoCase(m.bones[b].parentName, parent.name))
                continue;
            visited[b] = true;
            m.boneOrder[placed++] = b;
        }
    }
}

// ---- the reader ----

void LoadMeshFile(Mesh& m, const char* fileName, uint8_t positionsOnly, uint8_t forceTangentSpace,
    int32_t pinnedTextures, uint8_t keepProcessorCopies)
{
    // Done before any test, so even a null name or a missing file leaves an empty record rather
    // than the old mesh.
    ResetRecord(m);
    m.pinnedTextures = pinnedTextures;
    if (!fileName)
        return;
    std::string name = fileName;
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        LOG_ERROR("LoadMeshFile(%s): the name has no extension", fileName);
        return;
    }
    // Everything after the first dot is replaced, so "tree.lod.x" opens "tree.msh".
    name = name.substr(0, dot + 1) + "msh";
    FileSystem* fs = GetFileSystem();
    FsFile* file = fs ? fs->Open(name) : nullptr;
    if (!file) {
        LOG_ERROR("LoadMeshFile(%s): file not found", name.c_str());
        return;
    }
    MeshReader r(file->Data(), file->size, name);
    // Closes the file and empties the record, which also wipes pinnedTextures, so that is put
    // back. The reader points into the file's memory and must not be used after this; callers
    // return at once.
    auto refuse = [&](const std::string& why) {
        LOG_ERROR("LoadMeshFile(%s): damaged mesh file (%s)", name.c_str(), why.c_str());
        fs->Close(file);
        ResetRecord(m);
        m.pinnedTextures = pinnedTextures;
    };

    const uint32_t version = r.U32("version");
    char signature[17] = {};
    r.Bytes(signature, 16, "signature");
    // The signature is as long as the 16 bytes searched, so it can only match at the very start of
    // the field.
    if (r.Bad() || std::string(signature, 16).find(kSignature) == std::string::npos) {
        LOG_ERROR("LoadMeshFile(%s): Wrong File", name.c_str());
        fs->Close(file);
        return;
    }
    // The minimum applies to the low 16 bits, while the subset table depends on the whole number:
    // 0x10101 has 257 in its low half and still counts as having a table.
    if ((version & 0xFFFFu) < 257) {
        LOG_ERROR("LoadMeshFile(%s): Old Mesh Format, Please Resave", name.c_str());
        fs->Close(file);
        return;
    }
    const bool hasSubsetTable = version > 257;

    uint32_t header[9];
    r.Bytes(header, sizeof header, "header");
    m.reservedVertexCount = header[0];
    m.triangleCount = header[1];
    m.vertexCount = header[2];
    m.reservedCount = header[3];
    m.boneCount = header[4];
    m.weightCount = header[5];
    m.frameCount = header[6];
    m.rotationKeyCount = header[7];
    m.positionKeyCount = header[8];
    float base[12];
    r.Bytes(base, sizeof base, "base transform");
    m.baseTransform = Matrix::Identity();
    // The file stores four rows of three floats; the fourth column keeps the 0, 0, 0, 1 of the
    // identity.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            m.baseTransform.m[row][col] = base[row * 3 + col];
    if (r.Bad())
        return refuse(r.Why());

    const uint32_t V = m.vertexCount, T = m.triangleCount, B = m.boneCount, W = m.weightCount, F = m.frameCount,
                   Q = m.rotationKeyCount, P = m.positionKeyCount;
    // This limit also lets a palette index fit into one byte and matches the fixed visited array
    // in BuildBoneHierarchy.
    if (B > kMaxMeshBones)
        return refuse("more than 256 bones");
    if (V > 0x10000)
        return refuse("more vertices than 16-bit indices reach");
    // F is later multiplied by the bone count and sizes several arrays, so it is bounded before
    // either happens.
    if (F > r.Left())
        return refuse("more frames than the file holds");
    // The fixed-size blocks that follow the header must fit in the file before anything is allocated.
    const uint64_t fixedBytes = uint64_t(V) * (12 + 12 + 8 + 12 + 12) + uint64_t(T) * 6 + uint64_t(Q) * 16
        + uint64_t(P) * 12 + 4 + uint64_t(B) * (kMeshBoneFileSize > 0 ? 8ull * F : 0) + uint64_t(W) * 4;
    if (fixedBytes > r.Left())
        return refuse("counts larger than the file");
    if (!r.Afford(W, sizeof(VertexWeights), "weight record count larger than the file"))
        return refuse(r.Why());
    // The larger reserved count is honoured up to 65536: 500 reserved for 300 vertices gives room
    // for 500, while 100000 is ignored and gives 300.
    const uint32_t vertexRoom = std::max(m.reservedVertexCount <= 0x10000 ? m.reservedVertexCount : 0u, V);

    m.positions = Allocate<Vector4>(m, vertexRoom);
    m.normals = Allocate<Vector4>(m, vertexRoom);
    m.tangents = Allocate<Vector4>(m, vertexRoom);
    m.binormals = Allocate<Vector4>(m, vertexRoom);
    m.texCoords = Allocate<Vector2>(m, vertexRoom);
    m.indices = Allocate<uint16_t>(m, size_t(T) * 3);
    // Only meshes with two or more bones go through BuildPalette, which fills these two arrays;
    // for others they stay unallocated.
    if (B >= 2) {
        m.vertexWeights = Allocate<Vector4>(m, vertexRoom);
        m.vertexPaletteIndices = Allocate<uint32_t>(m, vertexRoom);
    }
    m.bones = Allocate<MeshBone>(m, B);
    m.hitBoxes = Allocate<BoneHitBox>(m, B);
    m.ragdoll = Allocate<RagdollBone>(m, B);
    m.boneOrder = Allocate<uint32_t>(m, B);
    m.skinning = Allocate<Matrix>(m, B);
    m.model = Allocate<Matrix>(m, B);
    m.weights = Allocate<VertexWeights>(m, W);
    m.frameBytes1 = Allocate<uint8_t>(m, F);
    m.frameWords1 = Allocate<uint32_t>(m, F);
    m.frameEvents = Allocate<uint8_t>(m, F);
    m.frameBytes2 = Allocate<uint8_t>(m, F);
    m.frameWords2 = Allocate<uint32_t>(m, F);
    m.frameTexts = Allocate<char*>(m, F);
    // The mesh's own animation set gets one track per bone, in bone order. The tracks hold indices
    // into the key arrays shared by the whole set.
    AnimationSet& set = m.embeddedSet;
    set.frameCount = F;
    set.trackCount = B;
    set.tracks = Allocate<BoneTrack>(m, B);
    set.rotationKeyCount = Q;
    set.rotationKeys = Allocate<Quaternion>(m, Q);
    set.positionKeyCount = P;
    set.positionKeys = Allocate<Vector3>(m, P);
    m.currentSet = &set;

    // Vertex data.
    for (uint32_t v = 0; v < V; ++v) {
        Vector3 p = r.Vec3("positions");
        m.positions[v] = { p.x, p.y, p.z, 1.0f };
    }
    for (uint32_t v = 0; v < V; ++v) {
        Vector3 n = r.Vec3("normals");
        Vec3Normalize(&n, &n);
        m.normals[v] = { n.x, n.y, n.z, 0.0f };
    }
    r.Bytes(m.indices, size_t(T) * 6, "triangles");
    r.Bytes(m.texCoords, size_t(V) * 8, "texture coordinates");
    for (uint32_t v = 0; v < V; ++v) {
        const Vector3 t = r.Vec3("tangents");
        m.tangents[v] = { t.x, t.y, t.z, 0.0f };
    }
    for (uint32_t v = 0; v < V; ++v) {
        const Vector3 b = r.Vec3("binormals");
        m.binormals[v] = { b.x, b.y, b.z, 0.0f };
    }
    r.Bytes(set.rotationKeys, size_t(Q) * 16, "rotation keys");
    r.Bytes(set.positionKeys, size_t(P) * 12, "position keys");
    // Checked once here, so code that follows an index into the vertex arrays needs no test of its
    // own.
    for (uint32_t i = 0; i < T * 3; ++i)
        if (m.indices[i] >= V)
            return refuse("triangle index out of range");

    // Bones with their rigid vertices and key tables.
    uint32_t lb = 0;
    if (r.RecordLength(lb, kMeshBoneFileSize, "bone record length")) {
        uint8_t raw[kMeshBoneFileSize];
        for (uint32_t b = 0; b < B && !r.Bad(); ++b) {
            MeshBone& bone = m.bones[b];
            // Record is not used here because the sixteen floats at offset 344 must default to 1
            // instead of 0 when the stored bone record is too short to contain them.
            std::memset(raw, 0, sizeof raw);
            const float one = 1.0f;
            for (int k = 0; k < 16; ++k)
                std::memcpy(raw + 344 + 4 * k, &one, 4);
            if (!r.Bytes(raw, lb, "bone records"))
                break;
            ParseBone(raw, bone);
            BoneTrack& track = set.tracks[b];
            track.attachTranslation = bone.attachTranslation;
            track.attachRotation = bone.attachRotation;
            track.attachScale = bone.attachScale;
            bone.animated = 1;
            track.valid = 1;
            bone.tag = 0;
            // The count comes from the bone record itself, so it is tested before it sizes an
            // allocation.
            if (!r.Need(bone.rigidVertexCount, 2, "rigid vertex list"))
                break;
            bone.rigidVertices = Allocate<uint16_t>(m, bone.rigidVertexCount);
            r.Bytes(bone.rigidVertices, size_t(bone.rigidVertexCount) * 2, "rigid vertex list");
            for (uint32_t k = 0; k < bone.rigidVertexCount; ++k)
                if (bone.rigidVertices[k] >= V)
                    r.Fail("rigid vertex index out of range");
            // One rotation and one position key index per frame, sized by F; the sum checked after
            // the header already includes both tables for each bone.
            track.rotationKeyIndices = Allocate<uint32_t>(m, F);
            track.positionKeyIndices = Allocate<uint32_t>(m, F);
            r.Bytes(track.rotationKeyIndices, size_t(F) * 4, "bone key tables");
            r.Bytes(track.positionKeyIndices, size_t(F) * 4, "bone key tables");
        }
    }
    if (r.Bad())
        return refuse(r.Why());

    // Weight records.
    for (uint32_t i = 0; i < W && !r.Bad(); ++i) {
        VertexWeights& w = m.weights[i];
        uint16_t head[2] = {};
        r.Bytes(head, 4, "weight records");
        w.vertex = head[0];
        w.count = head[1];
        // Each influence takes six bytes, two for the bone and four for the weight, stored as two
        // separate runs.
        if (!r.Need(w.count, 6, "weight records"))
            break;
        w.bones = Allocate<uint16_t>(m, w.count);
        w.weights = Allocate<float>(m, w.count);
        r.Bytes(w.bones, size_t(w.count) * 2, "weight records");
        r.Bytes(w.weights, size_t(w.count) * 4, "weight records");
        if (w.vertex >= V)
            r.Fail("weight record vertex out of range");
        // Numbers from 0x7FFF up are flags and may pass, because SortInfluences drops them. The
        // others must name a real bone, since BuildPalette uses them as array indices.
        for (uint16_t k = 0; k < w.count; ++k)
            if (w.bones[k] >= B && w.bones[k] < 0x7FFF)
                r.Fail("weight record bone out of range");
        SortInfluences(w);
    }
    if (r.Bad())
        return refuse(r.Why());

    // Stands in for the material of files without a subset table; it keeps the 32.0 default when
    // such a file ends before its material record.
    MeshMaterialRecord oldMaterial;
    oldMaterial.SetFloat(mat::kSpecularPower, 32.0f);
    uint8_t oldOption1 = 0, oldOption2 = 0;
    float oldOptionValue = 0.0f;
    if (!ReadTail(r, m, hasSubsetTable, oldMaterial, oldOption1, oldOptionValue, oldOption2))
        return refuse(r.Why());

    // Step 9: the stored bump flag survives only while "bump" is on.
    if (!BumpEnabled)
        m.bump = 0;
    m.bumpAsLoaded = m.bump;

    // Subsets.
    // The subsets' material records as the file holds them (lm bytes each), widened one at a time below.
    std::vector<uint8_t> materialBytes;
    uint32_t lm = 0;
    if (hasSubsetTable) {
        const uint32_t S = r.U32("subset count");
        // Tested against the memory cost of a subset rather than its size in the file, so a small
        // file cannot ask for a huge subset array.
        if (r.Bad() || !r.Afford(S, kMeshSubsetMemoryBytes, "subset count larger than the file"))
            return refuse(r.Bad() ? r.Why() : "subset table");
        m.subsetCount = S;
        m.subsets = Allocate<MeshSubset>(m, S);
        m.subsetIndices = Allocate<uint16_t*>(m, S);
        m.subsetTriangleCounts = Allocate<uint32_t>(m, S);
        m.subsetIndexBuffers = Allocate<IndexBuffer*>(m, S);
        r.Bytes(m.subsetTriangleCounts, size_t(S) * 4, "subset table");
        // The triangle counts of all subsets come first, then the index lists one after another.
        // Each list is tested and allocated only when its turn comes.
        for (uint32_t s = 0; s < S && !r.Bad(); ++s) {
            const uint32_t n = m.subsetTriangleCounts[s];
            if (!r.Need(n, 6, "subset triangles"))
                break;
            m.subsetIndices[s] = Allocate<uint16_t>(m, size_t(n) * 3);
            r.Bytes(m.subsetIndices[s], size_t(n) * 6, "subset triangles");
            for (uint32_t i = 0; i < n * 3; ++i)
                if (m.subsetIndices[s][i] >= V)
                    r.Fail("subset index out of range");
        }
        if (r.RecordLength(lm, kMeshMaterialRecordSize, "material record length") && r.Need(S, lm, "materials")) {
            materialBytes.resize(size_t(S) * lm);
            r.Bytes(materialBytes.data(), materialBytes.size(), "materials");
        }
        if (r.Bad())
            return refuse(r.Why());
    } else {
        // Without a table the whole mesh is one subset, given its own copy of the full triangle
        // list so that the code below treats both kinds alike.
        m.subsetCount = 1;
        m.subsets = Allocate<MeshSubset>(m, 1);
        m.subsetIndices = Allocate<uint16_t*>(m, 1);
        m.subsetTriangleCounts = Allocate<uint32_t>(m, 1);
        m.subsetIndexBuffers = Allocate<IndexBuffer*>(m, 1);
        m.subsetTriangleCounts[0] = T;
        m.subsetIndices[0] = Allocate<uint16_t>(m, size_t(T) * 3);
        std::copy(m.indices, m.indices + size_t(T) * 3, m.subsetIndices[0]);
    }
    // The reader's memory is gone after this, so nothing below may read from it or call refuse;
    // the material records were copied to materialBytes for that reason.
    fs->Close(file);

    for (uint32_t s = 0; s < m.subsetCount; ++s) {
        MeshSubset& sub = m.subsets[s];
        MeshMaterialRecord mr = oldMaterial;
        if (hasSubsetTable) {
            // Each subset starts from zeros with specular power 32, then takes the lm bytes of its
            // own record. A record too short to hold the power keeps 32.
            std::memset(mr.bytes, 0, sizeof mr.bytes);
            mr.SetFloat(mat::kSpecularPower, 32.0f);
            if (lm)
                std::memcpy(mr.bytes, materialBytes.data() + size_t(s) * lm, lm);
        }
        if (hasSubsetTable) {
            sub.blendMode = mr.Byte(mat::kBlend);
            sub.alphaRef = mr.Byte(mat::kAlphaRef);
            sub.cullMode = mr.Byte(mat::kCull);
            sub.option1 = mr.Byte(mat::kOption1);
            sub.optionValue = mr.Float(mat::kOptionValue);
            sub.option2 = mr.Byte(mat::kOption2);
            sub.specularPower = mr.Float(mat::kSpecularPower);
        } else {
            // In the old format these values come from separate fields of the tail, not from the
            // material record.
            sub.blendMode = m.oldBlendMode;
            sub.alphaRef = m.oldAlphaRef;
            sub.cullMode = m.oldCullMode;
            sub.option1 = oldOption1;
            sub.optionValue = oldOptionValue;
            sub.option2 = oldOption2;
            sub.specularPower = 32.0f;
        }
        sub.noShadow = mr.Byte(mat::kNoShadow);
        sub.aviSelector = mr.Byte(mat::kAviSelector);
        sub.loadOption = mr.Byte(mat::kLoadOption);
        sub.option3 = mr.Byte(mat::kOption3);
        if (!positionsOnly)
            SetupMeshMaterial(mr, m, int32_t(s), pinnedTextures != 0);
        // Three 16-bit indices make 6 bytes a triangle, so 200 triangles need 1200 bytes. Empty
        // subsets get no buffer, so the entry stays null and must be tested before use.
        if (D3DDevice && !positionsOnly && m.subsetTriangleCounts[s] > 0)
            D3DDevice->CreateIndexBuffer(m.subsetTriangleCounts[s] * 6, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED,
                &m.subsetIndexBuffers[s], nullptr);
    }
    // Has to run before the loop below clears subsetIndices.
    if (!positionsOnly)
        BuildProjectedTriangleBuffers(&m);
    for (uint32_t s = 0; s < m.subsetCount; ++s)
        m.subsetIndices[s] = nullptr; // the storage goes with the record
    set.tagOriginTrack = FindAnimationBone("tag_origin", &set);
    m.loaded = 1;

    // Leaves before the buffers, the hierarchy and the tags are built, so the parent indices stay
    // as the file gave them. The cleared arrays are not freed here; their memory goes with the
    // record.
    if (positionsOnly) {
        m.positionsOnly = 1;
        m.normals = m.tangents = m.binormals = nullptr;
        m.texCoords = nullptr;
        return;
    }

    const bool tangentSpace = BumpEnabled && (m.bump || forceTangentSpace);
    CreateBuffers(m, tangentSpace);

    // Bones: hierarchy, tags and the lower body.
    m.instanceCount = 0;
    m.queuedForInstancing = 0;
    // Must precede the lower-body pass further down, which needs the order, the parent indices and
    // the initial lowerBody of 1.
    BuildBoneHierarchy(m);
    // Ties a bone name to a tag and, where a field is given, to the named-bone entry that stores
    // its index. Tag 11 is missing because it is assigned separately below, with a second name to
    // fall back on.
    static const struct {
        uint8_t tag;
        const char* name;
        int32_t MeshNamedBones::*field;
    } kTags[] = {
        { 1, "Bip01 Head", &MeshNamedBones::head },
        { 2, "Bip01 R Forearm", &MeshNamedBones::rightForearm },
        { 3, "Bip01 L Forearm", &MeshNamedBones::leftForearm },
        { 4, "Bip01 L Hand", &MeshNamedBones::leftHand },
        { 5, "Bip01 R Hand", &MeshNamedBones::rightHand },
        { 6, "Bip01 L Foot", &MeshNamedBones::leftFoot },
        { 7, "Bip01 R Foot", &MeshNamedBones::rightFoot },
        { 8, "Bip01 L Calf", nullptr },
        { 9, "Bip01 R Calf", nullptr },
        { 10, "Bip01 Neck", &MeshNamedBones::neck },
        { 12, "Bip01 Spine1", &MeshNamedBones::spine1 },
        { 13, "Bip01 Spine", &MeshNamedBones::spine },
        { 14, "Bip01 L UpperArm", nullptr },
        { 15, "Bip01 R UpperArm", nullptr },
        { 16, "Bip01 Spine2", nullptr },
        { 17, "Bip01 Pelvis", &MeshNamedBones::pelvis },
        { 18, "Bone_Strelba", nullptr },
        { 19, "Glavni_Vint_Bone11", nullptr },
        { 20, "Contr_Vint_Bone03", nullptr },
        { 21, "Bip01 Spine3", nullptr },
    };
    for (const auto& t : kTags) {
        const int32_t b = FindMeshBone(t.name, &m);
        // Stored even when the bone is missing, so the field then holds -1 and must be tested
        // before it is used as an index.
        if (t.field)
            m.named.*t.field = b;
        if (b >= 0)
            m.bones[b].tag = t.tag;
    }
    int32_t gun = FindMeshBone("Pulemet", &m);
    if (gun < 0)
        gun = FindMeshBone("Bone01", &m);
    if (gun >= 0)
        m.bones[gun].tag = 11;
    m.named.root = FindMeshBone("Bip01", &m);
    m.noSpine = m.named.spine1 >= 0 ? 0 : 1;

    // Clears lowerBody for the tagged bones 11 and 12 and for what hangs below them. One pass is
    // enough because parents come first in boneOrder. In the chain Pelvis, Spine, Spine1, Neck,
    // the first two keep 1 and the last two get 0.
    for (uint32_t i = 0; i < B; ++i) {
        const uint32_t b = m.boneOrder[i];
        MeshBone& bone = m.bones[b];
        if (bone.tag == 11 || bone.tag == 12) {
            bone.lowerBody = 0;
            m.noSpine = 0;
        } else if (bone.parentIndex >= 0 && m.bones[bone.parentIndex].lowerBody == 0
            && !(strncasecmp(bone.name, "Bone L", 6) == 0 || strncasecmp(bone.name, "Bone R", 6) == 0)) {
            bone.lowerBody = 0;
        }
    }

    for (uint32_t b = 0; b < B; ++b) {
        BoneHitBox& h = m.hitBoxes[b];
        const Vector3 e = h.halfExtents;
        // The bits of c choose the signs: 4 for x, 2 for y and 1 for z. Corner 5 is therefore +x,
        // -y, +z, and corners c and 7 - c are opposite each other.
        for (int c = 0; c < 8; ++c)
            h.corners[c] = { (c & 4) ? e.x : -e.x, (c & 2) ? e.y : -e.y, (c & 1) ? e.z : -e.z };
    }

    // A single-bone mesh has these values in its static buffer already. Only the pointers are
    // dropped, so later code must expect null here; positions and indices stay available.
    if (B == 1 && !keepProcessorCopies) {
        m.normals = m.tangents = m.binormals = nullptr;
        m.texCoords = nullptr;
    }
}

namespace {

// Numbers the bones that really move vertices from 0 upwards, stores up to four weights and
// palette indices per vertex, and builds the skinned vertex buffer. UploadPalette sends matrices
// in the same numbering, so paletteBones and the vertex indices must come from one run.
void BuildPalette(Mesh& m, bool tangents)
{
    const uint32_t B = m.boneCount, V = m.vertexCount;
    std::vector<int32_t> paletteOf(B, -1);
    std::vector<bool> used(B);
    // Indexing without a test relies on LoadMeshFile having range-checked the bones and on
    // SortInfluences having dropped the flagged ones.
    for (uint32_t i = 0; i < m.weightCount; ++i)
        for (uint16_t k = 0; k < m.weights[i].count; ++k)
            used[m.weights[i].bones[k]] = true;
    for (uint32_t b = 0; b < B; ++b)
        if (m.bones[b].rigidVertexCount)
            used[b] = true;
    m.paletteBones = Allocate<uint32_t>(m, B);
    m.paletteSize = 0;
    // Palette numbers follow bone order: if only bones 2 and 5 are used, they become 0 and 1, and
    // paletteSize is 2.
    for (uint32_t b = 0; b < B; ++b)
        if (used[b]) {
            paletteOf[b] = int32_t(m.paletteSize);
            m.paletteBones[m.paletteSize++] = b;
        }
    const uint32_t stride = tangents ? 52 : 44;
    uint32_t maxK = 0;
    for (uint32_t i = 0; i < m.weightCount; ++i) {
        const VertexWeights& w = m.weights[i];
        // A vertex has room for four influences; records with none or with more than four are
        // passed over.
        if (w.count < 1 || w.count > 4)
            continue;
        Vector4 weights;
        uint32_t indices = 0;
        for (uint16_t k = 0; k < w.count; ++k) {
            weights.data()[k] = w.weights[k];
            // One byte per influence, the first in the lowest byte: palette numbers 1 and 3 pack
            // to 0x0301.
            indices |= uint32_t(paletteOf[w.bones[k]] & 0xFF) << (8 * k);
        }
        m.vertexWeights[w.vertex] = weights;
        m.vertexPaletteIndices[w.vertex] = indices;
        maxK = std::max<uint32_t>(maxK, w.count);
    }
    // Runs after the weight records, so a vertex listed in both ends up rigid, with full weight on
    // one bone.
    for (uint32_t b = 0; b < B; ++b)
        for (uint32_t k = 0; k < m.bones[b].rigidVertexCount; ++k) {
            const uint16_t v = m.bones[b].rigidVertices[k];
            m.vertexWeights[v] = { 1.0f, 0.0f, 0.0f, 0.0f };
            m.vertexPaletteIndices[v] = uint32_t(paletteOf[b] & 0xFF);
        }
    // At least 2 even for a purely rigid mesh, because ApplyMesh adds this number to a base cell
    // and the result must stay in the range for 2 to 4 influences.
    m.maxInfluences = uint8_t(std::clamp<uint32_t>(maxK, 2, 4));
    m.paletteStride = stride;
    if (!CreateVB(V * stride, USAGE_WRITEONLY, POOL_MANAGED, &m.paletteBuffer))
        return;
    // The writes add up to 12 + 4 + 8 + 16 + 4 = 44 bytes, or 52 with the two packed tangent
    // vectors. They must match stride exactly, or each following vertex would shift.
    FillVB(m.paletteBuffer, V * stride, [&](uint8_t* p) {
        for (uint32_t v = 0; v < V; ++v) {
            Put(p, &m.positions[v], 12);
            const uint32_t n = PackMeshVector(m.normals[v]);
            Put(p, &n, 4);
            Put(p, &m.texCoords[v], 8);
            Put(p, &m.vertexWeights[v], 16);
            Put(p, &m.vertexPaletteIndices[v], 4);
            if (tangents) {
                const uint32_t t = PackMeshVector(m.tangents[v]), b = PackMeshVector(m.binormals[v]);
                Put(p, &t, 4);
                Put(p, &b, 4);
            }
        }
    });
}

// Meshes with two or more bones get a texture coordinate buffer, room in the shared stream buffer
// and, in renderer mode 1, a palette buffer. Others get one static buffer, which is filled only
// when there is exactly one bone.
void CreateBuffers(Mesh& m, bool tangentSpace)
{
    const uint32_t V = m.vertexCount;
    if (m.boneCount >= 2) {
        if (CreateVB(V * 8, USAGE_WRITEONLY, POOL_MANAGED, &m.texCoordBuffer))
            FillVB(m.texCoordBuffer, V * 8, [&](uint8_t* p) { Put(p, m.texCoords, size_t(V) * 8); });
        const uint32_t stride = tangentSpace ? 64 : 32;
        // MeshStreamBuffer is shared by all these meshes and only grows. After 1000 vertices at 64
        // bytes it has 64000 bytes, and a later mesh needing 16000 uses it as it is.
        if (MeshStreamBufferBytes < V * stride && D3DDevice) {
            if (MeshStreamBuffer)
                MeshStreamBuffer->Release();
            MeshStreamBuffer = nullptr;
            MeshStreamBufferBytes = V * stride;
            D3DDevice->CreateVertexBuffer(MeshStreamBufferBytes, USAGE_WRITEONLY | USAGE_DYNAMIC | VertexBufferUsage, 0,
                POOL_DEFAULT, &MeshStreamBuffer, nullptr);
        }
        m.stride = stride;
        if (RendererMode == 1)
            BuildPalette(m, tangentSpace);
        return;
    }
    const bool packed = (BumpEnabled && (m.bump || tangentSpace)) || (m.anyRelief && ParallaxEnabled) || m.effectMesh;
    if (RendererMode == 1 || m.effectMesh) {
        m.stride = 32;
        // Both layouts take 32 bytes, so the stride cannot tell them apart: packed is 12 + 4 + 8 +
        // 4 + 4 and plain is 12 + 12 + 8. ApplyMesh reads packedStatic to pick the matching
        // technique cell.
        m.packedStatic = packed ? 1 : 0;
        if (!CreateVB(V * 32, USAGE_WRITEONLY, POOL_MANAGED, &m.staticBuffer) || m.boneCount != 1)
            return;
        FillVB(m.staticBuffer, V * 32, [&](uint8_t* p) {
            for (uint32_t v = 0; v < V; ++v) {
                Put(p, &m.positions[v], 12);
                if (packed) {
                    const uint32_t n = PackMeshVector(m.normals[v]), t = PackMeshVector(m.tangents[v]),
                                   b = PackMeshVector(m.binormals[v]);
                    Put(p, &n, 4);
                    Put(p, &m.texCoords[v], 8);
                    Put(p, &t, 4);
                    Put(p, &b, 4);
                } else {
                    Put(p, &m.normals[v], 12);
                    Put(p, &m.texCoords[v], 8);
                }
            }
        });
    } else if (packed) {
        // Legacy tangent-space layout, 56 bytes a vertex: its draws read the packed layout from the first 32
        // bytes, so that is what it holds; the rest stays zero.
        m.stride = 56;
        m.packedStatic = 1;
        if (CreateVB(V * 56, USAGE_WRITEONLY, POOL_MANAGED, &m.staticBuffer) && m.boneCount == 1)
            FillVB(m.staticBuffer, V * 56, [&](uint8_t* p) {
                for (uint32_t v = 0; v < V; ++v) {
                    // Each vertex start is computed from v because the writes cover only 32 of the
                    // 56 bytes; advancing p by the writes alone would pack the vertices too
                    // tightly.
                    uint8_t* vertex = p + size_t(v) * 56;
                    const uint32_t n = PackMeshVector(m.normals[v]), t = PackMeshVector(m.tangents[v]),
                                   b = PackMeshVector(m.binormals[v]);
                    Put(vertex, &m.positions[v], 12);
                    Put(vertex, &n, 4);
                    Put(vertex, &m.texCoords[v], 8);
                    Put(vertex, &t, 4);
                    Put(vertex, &b, 4);
                }
            });
    } else {
        // Plain layout with full float normals; it has no tangents, and packedStatic is left as it
        // was.
        m.stride = 32;
        if (CreateVB(V * 32, USAGE_WRITEONLY, POOL_MANAGED, &m.staticBuffer) && m.boneCount == 1)
            FillVB(m.staticBuffer, V * 32, [&](uint8_t* p) {
                for (uint32_t v = 0; v < V; ++v) {
                    Put(p, &m.positions[v], 12);
                    Put(p, &m.normals[v], 12);
                    Put(p, &m.texCoords[v], 8);
                }
            });
    }
}

} // namespace
