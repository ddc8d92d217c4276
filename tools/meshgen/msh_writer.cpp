/*
 * Builds mesh files in memory: Write turns a MeshFile description into a byte stream, and the
 * functions after it make sample descriptions from code. Write emits its fields in one fixed order
 * with counts and record lengths but no section marks, so a field added, dropped or moved shifts
 * everything behind it. Fixed-size records start as zeroed byte vectors, are filled at offsets by
 * PutAt, TextAt and ValueAt, and are then appended to an Out. The shapes are mostly made of
 * AddQuad faces, and the samples start from a shared box or crate and then change its bones,
 * colliders, subsets or clips.
 */
#include "msh_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace meshgen {

namespace {

// An append-only buffer. Numbers are copied straight from memory, so they go out in the byte order
// of the machine that runs the tool.
class Out {
public:
    std::vector<uint8_t> bytes;

    void Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void U8(uint8_t v) { Raw(&v, 1); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void V3(const Vec3& v) { Raw(v.data(), 12); }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    // A zero-padded text field.
    void Text(const std::string& s, size_t size)
    {
        // Longer text is cut to the field's size, and text that fills the field has no closing
        // zero. TextAt differs here: it keeps one byte free for the zero.
        std::vector<uint8_t> field(size, 0);
        std::memcpy(field.data(), s.data(), std::min(s.size(), size));
        Raw(field.data(), size);
    }
};

// A write that would cross the record's end is dropped whole rather than clipped, and the record
// never grows. The caller gets no sign of it, so a new offset has to be checked against the
// record's size by hand.
void PutAt(std::vector<uint8_t>& rec, size_t offset, const void* p, size_t n)
{
    if (offset + n <= rec.size())
        std::memcpy(rec.data() + offset, p, n);
}
void TextAt(std::vector<uint8_t>& rec, size_t offset, const std::string& s, size_t size)
{
    // The last byte of the field stays as it was, which is zero in a fresh record and so ends the
    // text: a name of 300 characters in a field of 256 keeps its first 255. The size must be at
    // least 1, because size - 1 is unsigned and would wrap.
    const size_t n = std::min(s.size(), size - 1);
    PutAt(rec, offset, s.data(), n);
}
// T sets how many bytes are written, so a call that names T fixes the field's width whatever type
// the argument has. Calls that leave it out take the width from the member they pass.
template <class T> void ValueAt(std::vector<uint8_t>& rec, size_t offset, T v)
{
    PutAt(rec, offset, &v, sizeof v);
}

// Fills the record at its full 1924 bytes, the last four being the float at 1920. Write then cuts
// or pads it to the mesh's materialRecordLength, so a shorter length loses the fields at the end
// first.
std::vector<uint8_t> MaterialRecord(const Material& m)
{
    std::vector<uint8_t> r(1924, 0);
    TextAt(r, 0, m.diffuse, 256);
    ValueAt<uint8_t>(r, 260, m.selfIllum);
    TextAt(r, 272, m.normalMap, 256);
    TextAt(r, 544, m.heightMap, 256);
    ValueAt<int32_t>(r, 1620, m.materialValue);
    ValueAt<uint8_t>(r, 1904, m.blend);
    ValueAt<uint8_t>(r, 1905, m.alphaRef);
    ValueAt<uint8_t>(r, 1906, m.cull);
    ValueAt<uint8_t>(r, 1917, m.aviSelector);
    ValueAt<uint8_t>(r, 1918, m.loadOption);
    ValueAt<float>(r, 1920, m.specularPower);
    return r;
}

// Writes one record per slot number, used or not, because a clip's number is given only by its
// position in the file. Byte 20 marks a used slot. Write calls this for 0..255, 256..511 and
// 512..2047 at three separate places, so together the calls cover 2048 slots, and a clip with a
// number outside them is not written. If two clips share a number, the later one wins.
void Clips(Out& o, const MeshFile& m, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        std::vector<uint8_t> rec(44, 0);
        for (const auto& [n, c] : m.clips)
            if (n == i) {
                ValueAt(rec, 0, c.start);
                ValueAt(rec, 4, c.end);
                ValueAt(rec, 8, c.hold);
                ValueAt(rec, 12, c.speed);
                ValueAt(rec, 16, c.next);
                rec[20] = 1;
            }
        o.Raw(rec.data(), rec.size());
    }
}

// Unlike Clips, this puts the record length in front of its records, so the length appears again
// in the second call. The two calls in Write cover slots 0..31 and 32..127. Names are cut to 130
// characters.
void AttachedSlots(Out& o, const MeshFile& m, int first, int count)
{
    o.U32(172);
    for (int i = first; i < first + count; ++i) {
        std::vector<uint8_t> rec(172, 0);
        for (const auto& [slot, name] : m.attachedSlots)
            if (slot == i) {
                rec[0] = 1;
                TextAt(rec, 1, name, 131);
            }
        o.Raw(rec.data(), rec.size());
    }
}

} // namespace

Mat4 Identity()
{
    return { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
}

// The translation sits in elements 12 to 14, the start of the last row, which is also where
// Write's loop over baseTransform picks up its fourth group of three floats.
Mat4 TranslationMatrix(float x, float y, float z)
{
    Mat4 m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// V, T, B and F are taken once here, go into the header, and F and V also size later blocks, so
// the mesh must not change in between. The index list has to hold a multiple of three entries,
// since the header gets its size divided by three while the loop below writes each index.
std::vector<uint8_t> Write(const MeshFile& m)
{
    Out o;
    const uint32_t V = uint32_t(m.positions.size()), T = uint32_t(m.indices.size() / 3), B = uint32_t(m.bones.size()),
                   F = m.frameCount;
    o.U32(m.version);
    o.Text(m.signature, 16);
    o.U32(m.reservedVertexCount);
    o.U32(T);
    o.U32(V);
    o.U32(0);
    o.U32(B);
    o.U32(uint32_t(m.weights.size()));
    o.U32(F);
    o.U32(uint32_t(m.rotationKeys.size()));
    o.U32(uint32_t(m.positionKeys.size()));
    // Writes 12 of the 16 floats: the fourth column of each row is skipped, which in a matrix made
    // by Identity or TranslationMatrix is just 0, 0, 0, 1.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            o.F32(m.baseTransform[size_t(row * 4 + col)]);
    // Writes exactly V rows whatever the size of the list: missing rows become zero vectors and
    // surplus ones are left out. A mesh without tangents therefore still keeps the later blocks at
    // their places.
    auto vectors = [&](const std::vector<Vec3>& v) {
        for (uint32_t i = 0; i < V; ++i)
            o.V3(i < v.size() ? v[i] : Vec3 {});
    };
    vectors(m.positions);
    vectors(m.normals);
    for (uint16_t i : m.indices)
        o.U16(i);
    for (uint32_t i = 0; i < V; ++i) {
        const auto uv = i < m.uvs.size() ? m.uvs[i] : std::array<float, 2> {};
        o.F32(uv[0]);
        o.F32(uv[1]);
    }
    vectors(m.tangents);
    vectors(m.binormals);
    for (const Quat& q : m.rotationKeys)
        o.Raw(q.data(), 16);
    for (const Vec3& p : m.positionKeys)
        o.V3(p);

    o.U32(m.boneRecordLength);
    for (const Bone& b : m.bones) {
        // The record is filled at 476 bytes and then cut or padded to boneRecordLength, the length
        // announced before the loop. Its first field counts the rigid vertices that follow the
        // record.
        std::vector<uint8_t> rec(476, 0);
        ValueAt<uint32_t>(rec, 0, uint32_t(b.rigidVertices.size()));
        PutAt(rec, 16, b.inverseBind.data(), 64);
        TextAt(rec, 80, b.name, 64);
        TextAt(rec, 144, b.parent, 64);
        PutAt(rec, 208, b.attachTranslation.data(), 12);
        PutAt(rec, 220, b.attachRotation.data(), 12);
        PutAt(rec, 232, b.attachScale.data(), 12);
        PutAt(rec, 256, b.bindPose.data(), 64);
        rec.resize(m.boneRecordLength, 0);
        o.Raw(rec.data(), m.boneRecordLength);
        for (uint16_t v : b.rigidVertices)
            o.U16(v);
        // Each bone names one rotation key and one position key per frame, as numbers into the key
        // pools written earlier. Frames the bone has no entry for use key 0, so a mesh with frames
        // needs at least one key in each pool.
        for (uint32_t f = 0; f < F; ++f)
            o.U32(f < b.rotationKeys.size() ? b.rotationKeys[f] : 0);
        for (uint32_t f = 0; f < F; ++f)
            o.U32(f < b.positionKeys.size() ? b.positionKeys[f] : 0);
    }
    // The bone numbers of a vertex all come first and its weights after them, in the same order.
    // That is why the influences are walked twice; one loop writing pairs would change the layout.
    for (const Weight& w : m.weights) {
        o.U16(w.vertex);
        o.U16(uint16_t(w.influences.size()));
        for (const auto& [bone, weight] : w.influences)
            o.U16(bone);
        for (const auto& [bone, weight] : w.influences)
            o.F32(weight);
    }
    o.U8(m.oldCull);
    o.Zeros(256);
    Clips(o, m, 0, 256);
    o.U8(m.oldBlend);
    o.U8(m.bump);
    o.U8(0);
    o.F32(m.scale);
    o.U8(0);
    {
        const std::vector<uint8_t> rec = MaterialRecord(m.oldMaterial);
        o.U32(m.materialRecordLength);
        // Copies at most the announced length and fills up with zeros when the announced length is
        // the larger one, so the block always has the size stated in front of it.
        o.Raw(rec.data(), std::min<size_t>(rec.size(), m.materialRecordLength));
        o.Zeros(m.materialRecordLength > rec.size() ? m.materialRecordLength - rec.size() : 0);
    }
    o.U32(408);
    for (const Bone& b : m.bones) {
        std::vector<uint8_t> rec(408, 0);
        // A bone with extents has a box (its has-box byte).
        rec[0] = b.hitBoxHalfExtents != Vec3 {} ? 1 : 0;
        PutAt(rec, 4, b.hitBoxOffset.data(), 12);
        PutAt(rec, 16, b.hitBoxRotation.data(), 12);
        PutAt(rec, 28, b.hitBoxHalfExtents.data(), 12);
        o.Raw(rec.data(), rec.size());
    }
    // These blocks grow with the frame count. The door's 41 frames give 41 + 164 + 41 = 246 bytes,
    // while a mesh without frames writes nothing here.
    o.Zeros(F);
    o.Zeros(size_t(F) * 4);
    o.Zeros(F);
    o.U32(76);
    for (int i = 0; i < 64; ++i) {
        std::vector<uint8_t> rec(76, 0);
        // Colliders are placed by slot number, not by their order in the list. Byte 0 marks a used
        // slot; a collider with a slot outside 0..63 matches no record and is not written.
        for (const Collider& c : m.colliders)
            if (c.slot == i) {
                rec[0] = 1;
                PutAt(rec, 4, c.position.data(), 12);
                PutAt(rec, 16, c.size.data(), 12);
                PutAt(rec, 28, c.rotation.data(), 12);
                rec[40] = c.kind;
                ValueAt(rec, 44, c.radius);
                ValueAt(rec, 48, c.height);
            }
        o.Raw(rec.data(), rec.size());
    }
    o.U8(0);
    o.Zeros(256);
    AttachedSlots(o, m, 0, 32);
    o.U32(164);
    for (int i = 0; i < 32; ++i) {
        std::vector<uint8_t> rec(164, 0);
        // Only the morph names go here. The vertices and targets follow much further down in a
        // second pass over the same 32 slots, so the slot number is what ties a name to its data.
        for (const Morph& mt : m.morphs)
            if (mt.slot == i)
                TextAt(rec, 0, mt.name, 148);
        o.Raw(rec.data(), rec.size());
    }
    o.I32(m.gameMaterial);
    o.Zeros(F);
    o.Zeros(256);
    o.Zeros(256);
    o.U32(0); // 16 records of length 0
    o.I32(m.objectType);
    o.U32(188);
    // One record per bone, in bone order, even for bones without a ragdoll part, whose byte 0
    // stays 0. Byte 56 says whether ragdollParent holds a bone number; a negative value means
    // there is none.
    for (const Bone& b : m.bones) {
        std::vector<uint8_t> rec(188, 0);
        rec[0] = b.ragdoll ? 1 : 0;
        PutAt(rec, 4, b.ragdollPosition.data(), 12);
        PutAt(rec, 16, b.ragdollRotation.data(), 12);
        rec[1] = b.ragdollKind;
        PutAt(rec, 28, b.ragdollSize.data(), 12);
        PutAt(rec, 40, &b.ragdollRadius, 4);
        PutAt(rec, 44, &b.ragdollHeight, 4);
        PutAt(rec, 48, &b.ragdollMass, 4);
        PutAt(rec, 52, &b.ragdollParent, 4);
        rec[56] = b.ragdollParent >= 0 ? 1 : 0;
        o.Raw(rec.data(), rec.size());
    }
    o.I32(0);
    o.U8(0);
    o.Zeros(size_t(F) * 4);
    Clips(o, m, 256, 256);
    o.Zeros(128);
    o.U8(0);
    o.U32(0);
    o.U8(0);
    o.F32(0.0f);
    o.U8(0);
    for (int i = 0; i < 32; ++i) {
        // An empty slot is written as a count of 0 and nothing else. For a used slot the single
        // count covers both lists, so a morph must have as many targets as vertices.
        const Morph* mt = nullptr;
        for (const Morph& x : m.morphs)
            if (x.slot == i)
                mt = &x;
        if (!mt) {
            o.U32(0);
            continue;
        }
        o.U32(uint32_t(mt->vertices.size()));
        for (const Vec3& t : mt->targets)
            o.V3(t);
        for (uint16_t v : mt->vertices)
            o.U16(v);
    }
    o.U32(108);
    // Both patch slots are written even when the mesh has none; an unused one keeps the default
    // direction and the 1.0 but has 0 in its first byte. Patches after the second are not written.
    for (int p = 0; p < 2; ++p) {
        std::vector<uint8_t> rec(108, 0);
        const Patch* patch = p < int(m.patches.size()) ? &m.patches[size_t(p)] : nullptr;
        const Vec3 dir { 0.0f, 0.0f, 1.0f };
        PutAt(rec, 4, dir.data(), 12);
        ValueAt<float>(rec, 52, 1.0f);
        if (patch) {
            rec[0] = 1;
            // The three counts are stored in 16 bits and stand in another order than the data:
            // positions, indices and triangle values follow the record directly. Each list must
            // stay below 65536 entries.
            ValueAt<uint16_t>(rec, 30, uint16_t(patch->triangleValues.size()));
            ValueAt<uint16_t>(rec, 36, uint16_t(patch->indices.size()));
            ValueAt<uint16_t>(rec, 44, uint16_t(patch->positions.size()));
            PutAt(rec, 56, patch->boxMin.data(), 12);
            PutAt(rec, 68, patch->boxMax.data(), 12);
        }
        o.Raw(rec.data(), rec.size());
        if (patch) {
            for (const Vec3& v : patch->positions)
                o.V3(v);
            for (uint16_t i : patch->indices)
                o.U16(i);
            for (uint16_t t : patch->triangleValues)
                o.U16(t);
        }
    }
    o.U8(0);
    o.F32(3000.0f);
    o.F32(m.lodDistance);
    o.U8(0);
    o.F32(2000.0f);
    o.U8(0);
    o.F32(m.extraYaw);
    o.U8(0);
    o.U8(0);
    o.U32(0);
    o.U8(0);
    o.U8(0);
    o.U32(0); // 112 records of length 0
    AttachedSlots(o, m, 32, 96);
    Clips(o, m, 512, 1536);
    o.Zeros(F); // no frame texts
    o.U8(m.oldAlphaRef);
    o.U8(0);
    o.U8(0);
    o.U8(0);
    o.V3({ 0.0f, -90.0f, 0.0f });
    o.V3({});
    o.U8(0);
    o.U8(0);
    o.I32(10);
    o.U8(m.effectMesh);
    o.F32(200.0f);
    o.F32(50.0f);
    o.U32(0xFFFFFFFFu);
    o.F32(25.0f);
    // Subsets go out only for versions above 257, so a mesh that fills them must raise its version
    // too, as SampleTerminal and SampleRig do. A 257 mesh has just the single old material written
    // earlier. All triangle counts come first, then all indices, then the materials. The mesh's
    // own index list is still written in full above.
    if (m.version > 257) {
        o.U32(uint32_t(m.subsets.size()));
        for (const Subset& s : m.subsets)
            o.U32(uint32_t(s.indices.size() / 3));
        for (const Subset& s : m.subsets)
            for (uint16_t i : s.indices)
                o.U16(i);
        o.U32(m.materialRecordLength);
        for (const Subset& s : m.subsets) {
            std::vector<uint8_t> rec = MaterialRecord(s.material);
            rec.resize(m.materialRecordLength, 0);
            o.Raw(rec.data(), rec.size());
        }
    }
    // The buffer is a member of a local object, so a plain return would copy it; the move hands
    // over the whole file's bytes without that.
    return std::move(o.bytes);
}

namespace {

// Adds four vertices of its own for each face, so neighbouring faces don't share normals and keep
// hard edges. The normal n and texture axis t should be unit length and at right angles, because
// their cross product is stored unscaled as the binormal. Vertex numbers are 16 bits wide, which
// limits a mesh to 65536 vertices.
void AddQuad(MeshFile& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, Vec3 t)
{
    const uint16_t base = uint16_t(m.positions.size());
    // This is n x t. For the box's first face, n = (0, 0, -1) and t = (1, 0, 0) give (0, -1, 0):
    // downwards, the way v grows from corner b to corner a.
    const Vec3 bi { n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0] };
    const Vec3 corners[4] = { a, b, c, d };
    const std::array<float, 2> uvs[4] = { { 0, 1 }, { 0, 0 }, { 1, 0 }, { 1, 1 } };
    for (int i = 0; i < 4; ++i) {
        m.positions.push_back(corners[i]);
        m.normals.push_back(n);
        m.tangents.push_back(t);
        m.binormals.push_back(bi);
        m.uvs.push_back(uvs[i]);
    }
    // The corners come clockwise seen from the front; the renderer keeps the triangles that run counter-clockwise
    // on screen (its normal culling drops clockwise ones, as for the map and the persons), so each triangle takes
    // them the other way round. Positions, normals and texture axes stay as given.
    for (uint16_t i : { 0, 2, 1, 0, 3, 2 })
        m.indices.push_back(uint16_t(base + i));
}

Quat RotationZ(float degrees)
{
    // A quaternion takes half the angle, and the factor turns degrees into radians. The order is
    // x, y, z, w: 10 degrees give about (0, 0, 0.087, 0.996).
    const float h = degrees * 0.017453292f * 0.5f;
    return { 0.0f, 0.0f, std::sin(h), std::cos(h) };
}

} // namespace

namespace {

// A box of half extents x, y and z about the origin, carried by one bone.
MeshFile BoxOfHalfExtents(float x, float y, float z)
{
    MeshFile m;
    m.version = 257;
    // Each face's corners clockwise seen from outside (AddQuad makes front faces of them).
    AddQuad(m, { -x, -y, -z }, { -x, y, -z }, { x, y, -z }, { x, -y, -z }, { 0, 0, -1 }, { 1, 0, 0 });
    // Other samples rely on the order of these six calls. Each adds 4 vertices and 6 indices, so
    // the -z face owns indices 0..5, which SampleTerminal uses as its screen, and the +y face owns
    // vertices 16..19 and indices 24..29, which SampleRig uses as its lid.
    AddQuad(m, { x, -y, z }, { x, y, z }, { -x, y, z }, { -x, -y, z }, { 0, 0, 1 }, { -1, 0, 0 });
    AddQuad(m, { -x, -y, z }, { -x, y, z }, { -x, y, -z }, { -x, -y, -z }, { -1, 0, 0 }, { 0, 0, -1 });
    AddQuad(m, { x, -y, -z }, { x, y, -z }, { x, y, z }, { x, -y, z }, { 1, 0, 0 }, { 0, 0, 1 });
    AddQuad(m, { -x, y, -z }, { -x, y, z }, { x, y, z }, { x, y, -z }, { 0, 1, 0 }, { 1, 0, 0 });
    AddQuad(m, { -x, -y, z }, { -x, -y, -z }, { x, -y, -z }, { x, -y, z }, { 0, -1, 0 }, { 1, 0, 0 });
    Bone box;
    box.name = "Box";
    // Six faces of four vertices make 24, all tied to the single bone. The box therefore needs no
    // weights.
    for (uint16_t v = 0; v < 24; ++v)
        box.rigidVertices.push_back(v);
    box.hitBoxHalfExtents = { x, y, z };
    m.bones.push_back(box);
    m.oldMaterial.diffuse = "textures/samples/checker.bmp";
    m.oldCull = 1;
    return m;
}

MeshFile BoxOfHalfSize(float s)
{
    return BoxOfHalfExtents(s, s, s);
}

Quat RotationY(float degrees)
{
    const float h = degrees * 0.017453292f * 0.5f;
    return { 0.0f, std::sin(h), 0.0f, std::cos(h) };
}

} // namespace

MeshFile SampleBox()
{
    return BoxOfHalfSize(25.0f);
}

MeshFile SampleCrate(float half)
{
    MeshFile m = BoxOfHalfSize(half);
    // The collider takes the same half extents as the drawn box and the same centre, so the two
    // coincide for any size passed in.
    m.colliders = { { 0, { 0, 0, 0 }, { half, half, half }, { 0, 0, 0 }, 0, 0, 0 } };
    m.objectType = 2;
    return m;
}

MeshFile SampleTerminal()
{
    MeshFile m = SampleCrate(25.0f);
    m.objectType = 27; // an interactive AI object
    // The screen on the -z face plays the animated water clip in real time; the other faces are the case.
    m.version = 258;
    Subset screen, body;
    // The first six indices are the two triangles of the -z face and the other 30 are the
    // remaining five faces, so the two subsets together cover the box once.
    screen.indices.assign(m.indices.begin(), m.indices.begin() + 6);
    body.indices.assign(m.indices.begin() + 6, m.indices.end());
    screen.material.diffuse = "textures/anim/water.avi";
    screen.material.aviSelector = 2;
    body.material.diffuse = "textures/samples/checker.bmp";
    m.subsets = { screen, body };
    return m;
}

MeshFile SampleTruckBody()
{
    MeshFile m = BoxOfHalfExtents(150.0f, 25.0f, 75.0f);
    // These numbers repeat the half extents passed above and have to change with them. The wheel
    // below does the same.
    m.colliders = { { 0, { 0, 0, 0 }, { 150, 25, 75 }, { 0, 0, 0 }, 0, 0, 0 } };
    m.objectType = 10;
    return m;
}

MeshFile SampleTruckWheel()
{
    MeshFile m = BoxOfHalfExtents(24.0f, 24.0f, 10.0f);
    m.colliders = { { 0, { 0, 0, 0 }, { 24, 24, 10 }, { 0, 0, 0 }, 0, 0, 0 } };
    m.objectType = 11;
    return m;
}

MeshFile SampleTurretMount()
{
    MeshFile m = SampleCrate(15.0f);
    m.bones[0].name = "turret_mount";
    return m;
}

MeshFile SampleTurretGun()
{
    const float length = 40.0f, half = 2.0f;
    MeshFile m = BoxOfHalfSize(1.0f);
    // Maps the unit box's x from -1..1 to 0..length: -1 gives 0 and 1 gives 40. The gun thus
    // starts at the origin and points along +x, with y and z reaching 2 to either side.
    for (Vec3& p : m.positions)
        p = { (p[0] + 1.0f) * 0.5f * length, p[1] * half, p[2] * half };
    m.bones[0].name = "gun";
    // The box maker set a hit box for the unit box before the vertices moved, so it is replaced
    // here: half the length, centred halfway along at x = 20.
    m.bones[0].hitBoxHalfExtents = { 0.5f * length, half, half };
    m.bones[0].hitBoxOffset = { 0.5f * length, 0.0f, 0.0f };
    return m;
}

// Builds an upright barrel from y = 0 to height with flat sides and a lid but no bottom. It needs
// at least three sides, and its vertices, five per side plus the lid's centre, must fit 16-bit
// numbers.
MeshFile SampleBarrel(float radius, float height, int sides)
{
    MeshFile m;
    m.version = 257;
    const float pi = 3.14159265f;
    auto at = [&](int k, float y) {
        // The modulo makes the last side end on exactly the point where the first one starts: with
        // 12 sides, k = 12 gives the angle of k = 0 rather than a rounded full turn.
        const float a = 2.0f * pi * float(k % sides) / float(sides);
        return Vec3 { radius * std::cos(a), y, radius * std::sin(a) };
    };
    for (int k = 0; k < sides; ++k) {
        Vec3 a = at(k, 0), b = at(k + 1, 0);
        // The angle of the side's middle, so its four vertices share one flat normal: 15 degrees
        // for side 0 of 12.
        const float mid = 2.0f * pi * (float(k) + 0.5f) / float(sides);
        const Vec3 n { std::cos(mid), 0.0f, std::sin(mid) };
        // Corners clockwise seen from outside (AddQuad makes a front face of them): bottom left, top left, top
        // right, bottom right, where "right" is n x up.
        const Vec3 right { -n[2], 0.0f, n[0] };
        // Measures the step from a to b along right. Side 0 of 12 with radius 30 gives about 15.5,
        // so the corners stay as they are; a negative value would mean they are mirrored and must
        // be swapped.
        if ((b[0] - a[0]) * right[0] + (b[2] - a[2]) * right[2] < 0)
            std::swap(a, b);
        AddQuad(m, a, { a[0], height, a[2] }, { b[0], height, b[2] }, b, n, right);
    }
    // The lid: a fan round its centre, facing up.
    const uint16_t centre = uint16_t(m.positions.size());
    // The lid gets its own centre and rim vertices, since the sides' top vertices carry outward
    // normals and the lid needs upward ones.
    m.positions.push_back({ 0.0f, height, 0.0f });
    for (int k = 0; k < sides; ++k)
        m.positions.push_back(at(k, height));
    for (size_t v = centre; v < m.positions.size(); ++v) {
        m.normals.push_back({ 0, 1, 0 });
        m.tangents.push_back({ 1, 0, 0 });
        m.binormals.push_back({ 0, 0, 1 });
        // Fits the circle into the 0..1 texture square: the centre gets (0.5, 0.5) and rim point 0
        // gets (1, 0.5).
        m.uvs.push_back({ 0.5f + 0.5f * m.positions[v][0] / radius, 0.5f + 0.5f * m.positions[v][2] / radius });
    }
    for (int k = 0; k < sides; ++k) {
        const uint16_t p = uint16_t(centre + 1 + k), q = uint16_t(centre + 1 + (k + 1) % sides);
        // A front face: seen from above the corners run counter-clockwise, so (b - a) x (c - a) points down.
        const Vec3 &a = m.positions[centre], &b = m.positions[p], &c = m.positions[q];
        // This is the y part of (b - a) x (c - a). For side 0 of 12 with radius 30 it is 0 - 30 *
        // 15 = -450, already pointing down, so p is taken before q.
        const float up = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
        for (uint16_t i : up < 0 ? std::array<uint16_t, 3> { centre, p, q } : std::array<uint16_t, 3> { centre, q, p })
            m.indices.push_back(i);
    }
    Bone body;
    body.name = "Barrel";
    for (uint16_t v = 0; v < m.positions.size(); ++v)
        body.rigidVertices.push_back(v);
    body.hitBoxHalfExtents = { radius, height * 0.5f, radius };
    m.bones.push_back(body);
    m.oldMaterial.diffuse = "textures/samples/checker.bmp";
    m.oldCull = 1;
    return m;
}

MeshFile SampleDoor()
{
    // The leaf hangs on its hinge at the origin and reaches 100 along +z.
    MeshFile m = BoxOfHalfExtents(5.0f, 75.0f, 50.0f);
    for (Vec3& p : m.positions)
        p[2] += 50.0f;
    // Only the vertices were shifted above. The hit box and the collider must carry the same
    // offset of 50, or they would stay centred on the hinge.
    m.bones[0].hitBoxOffset = { 0.0f, 0.0f, 50.0f };
    m.colliders = { { 0, { 0, 0, 50.0f }, { 5.0f, 75.0f, 50.0f }, { 0, 0, 0 }, 0, 0, 0 } };
    m.objectType = 24; // a two-way AI door
    // Frames 0..10 swing the leaf about its hinge from shut to 90 degrees, 20..30 from shut to -90: ten steps of
    // 9 degrees. The
    // closing clips run the same keys backwards (frames 10..20 and 30..40).
    m.frameCount = 41;
    for (int k = 0; k <= 10; ++k)
        m.rotationKeys.push_back(RotationY(9.0f * float(k))); // keys 0..10: 0..90
    for (int k = 1; k <= 10; ++k)
        m.rotationKeys.push_back(RotationY(-9.0f * float(k))); // keys 11..20: -9..-90
    // One position key at the origin serves all frames, so the leaf only turns and never leaves
    // its hinge.
    m.positionKeys = { { 0.0f, 0.0f, 0.0f } };
    Bone& leaf = m.bones[0];
    for (uint32_t f = 0; f < m.frameCount; ++f) {
        // Picks one of the 21 rotation keys for each of the 41 frames. Frame 12 takes key 8 (72
        // degrees, closing), and frames 25 and 35 both take key 15 (-45 degrees). Frame 40 needs
        // its own case: the formula would give key 10, which is +90, instead of the shut pose in
        // key 0.
        uint32_t key = 0;
        if (f <= 10)
            key = f;
        else if (f <= 20)
            key = 20 - f;
        else if (f <= 30)
            key = 10 + (f - 20);
        else
            key = f == 40 ? 0 : 10 + (40 - f);
        leaf.rotationKeys.push_back(key);
        leaf.positionKeys.push_back(0);
    }
    // The motion states the door drives: 0 shut, 1 and 3 opening to either side (on to 5 and 6, which hold the
    // leaf open), 2 and 4 closing from 5 and 6 (back to 0). Half a frame a frame unit: two thirds of a second
    // each.
    const float speed = 0.5f;
    // Each clip ends on the pose its follower starts with, so the leaf doesn't jump: clip 1 ends
    // on frame 10, where clip 5 stays and clip 2 begins. Clips 2 and 4 end on frames 20 and 40,
    // which show the same shut pose as frame 0.
    m.clips = {
        { 0, Clip { 0.0f, 0.0f, 0.0f, speed, 0 } },
        { 1, Clip { 0.0f, 10.0f, -1.0f, speed, 5 } },
        { 5, Clip { 10.0f, 10.0f, 10.0f, speed, 5 } },
        { 2, Clip { 10.0f, 20.0f, -1.0f, speed, 0 } },
        { 3, Clip { 20.0f, 30.0f, -1.0f, speed, 6 } },
        { 6, Clip { 30.0f, 30.0f, 30.0f, speed, 6 } },
        { 4, Clip { 30.0f, 40.0f, -1.0f, speed, 0 } },
    };
    return m;
}

MeshFile SampleNavigationMarker()
{
    MeshFile m = BoxOfHalfSize(5.0f);
    m.objectType = 25;
    return m;
}

MeshFile SampleCoverMarker()
{
    MeshFile m = BoxOfHalfSize(5.0f);
    m.objectType = 23;
    return m;
}

MeshFile SampleFigure()
{
    MeshFile m;
    m.version = 258;
    // A square column of five rings, 20 units apart, moved by a chain of four bones.
    const float half = 15.0f;
    const int rings = 5;
    const Vec3 corner[4] = { { -half, 0, -half }, { half, 0, -half }, { half, 0, half }, { -half, 0, half } };
    for (int r = 0; r < rings; ++r)
        for (int c = 0; c < 4; ++c) {
            const Vec3 p { corner[c][0], float(r) * 20.0f, corner[c][2] };
            // The distance from the axis to a corner, about 21.2, turns the position into a unit
            // normal pointing diagonally outwards. It can't be zero while half is positive.
            const float len = std::sqrt(p[0] * p[0] + p[2] * p[2]);
            m.positions.push_back(p);
            m.normals.push_back({ p[0] / len, 0.0f, p[2] / len });
            m.tangents.push_back({ -p[2] / len, 0.0f, p[0] / len });
            m.binormals.push_back({ 0.0f, 1.0f, 0.0f });
            m.uvs.push_back({ float(c) / 4.0f, float(r) / 4.0f });
        }
    Subset sides, caps;
    for (int r = 0; r + 1 < rings; ++r)
        for (int c = 0; c < 4; ++c) {
            // a and b are neighbouring corners of one ring, a2 and b2 the corners above them. The
            // modulo closes the ring: r = 0 and c = 3 give a = 3, b = 0, a2 = 7 and b2 = 4.
            const uint16_t a = uint16_t(r * 4 + c), b = uint16_t(r * 4 + (c + 1) % 4), a2 = uint16_t(a + 4),
                           b2 = uint16_t(b + 4);
            for (uint16_t i : { a, a2, b2, a, b2, b })
                sides.indices.push_back(i);
        }
    for (uint16_t i : { 0, 1, 2, 0, 2, 3 })
        caps.indices.push_back(i);
    // The caps reuse the vertices of the end rings, 0..3 and 16..19. The top cap lists its corners
    // in the opposite turn to the bottom one, as the two ends face opposite ways.
    const uint16_t top = uint16_t((rings - 1) * 4);
    for (uint16_t i : { 0, 2, 1, 0, 3, 2 })
        caps.indices.push_back(uint16_t(top + i));
    sides.material.diffuse = "textures/samples/checker.bmp";
    caps.material.diffuse = "textures/samples/spot_argb.dds";
    caps.material.cull = 0;
    // The mesh's own list is both subsets joined, so the header's count matches their sum: 32 side
    // triangles and 4 cap triangles.
    m.indices = sides.indices;
    m.indices.insert(m.indices.end(), caps.indices.begin(), caps.indices.end());
    m.subsets = { sides, caps };

    const char* names[4] = { "Bip01", "Bip01 Pelvis", "Bip01 Spine", "Bip01 Head" };
    m.frameCount = 10;
    m.rotationKeys = { { 0, 0, 0, 1 }, RotationZ(10.0f), RotationZ(20.0f) };
    for (int b = 0; b < 4; ++b) {
        Bone bone;
        bone.name = names[b];
        bone.parent = b == 0 ? "Scene Root" : names[b - 1];
        const float local = b == 0 ? 0.0f : 25.0f;
        bone.bindPose = TranslationMatrix(0.0f, local, 0.0f);
        // Undoes the bone's height in the bind pose. Each bone after the first sits 25 above its
        // parent, so bone 3 is at 75 and its matrix moves by -75. A change to the local step must
        // be made here and in hitBoxOffset as well.
        bone.inverseBind = TranslationMatrix(0.0f, -25.0f * float(b), 0.0f);
        m.positionKeys.push_back({ 0.0f, local, 0.0f });
        for (uint32_t f = 0; f < m.frameCount; ++f) {
            // The first bone stays at key 0. The others hold 0 degrees in frames 0..2, 10 degrees
            // in 3..6 and 20 degrees in 7..9. For positions, each bone uses the one key pushed for
            // it just above, so its key number equals its bone number.
            bone.rotationKeys.push_back(b == 0 ? 0u : (f < 3 ? 0u : (f < 7 ? 1u : 2u)));
            bone.positionKeys.push_back(uint32_t(b));
        }
        bone.hitBoxHalfExtents = { half, 12.5f, half };
        bone.hitBoxOffset = { 0.0f, 25.0f * float(b), 0.0f }; // about the bone's bind position
        m.bones.push_back(bone);
    }
    // Two to four influences per ring.
    const std::vector<std::pair<uint16_t, float>> ringWeights[rings] = {
        { { 0, 0.6f }, { 1, 0.4f } },
        { { 0, 0.3f }, { 1, 0.5f }, { 2, 0.2f } },
        { { 0, 0.1f }, { 1, 0.4f }, { 2, 0.3f }, { 3, 0.2f } },
        { { 1, 0.2f }, { 2, 0.5f }, { 3, 0.3f } },
        { { 2, 0.5f }, { 3, 0.5f } },
    };
    // The four corners of a ring share its row of weights. Each row adds up to 1, such as 0.1 +
    // 0.4 + 0.3 + 0.2 for the middle ring, and must keep doing so when edited.
    for (int r = 0; r < rings; ++r)
        for (int c = 0; c < 4; ++c)
            m.weights.push_back({ uint16_t(r * 4 + c), ringWeights[r] });
    m.clips.push_back({ 0, Clip { 0.0f, 9.0f, -1.0f, 10.0f, 0 } });
    return m;
}

MeshFile SampleRig()
{
    MeshFile m = SampleBox();
    m.version = 258;
    m.bones[0].name = "Bip01";
    Bone lid;
    lid.name = "Lid";
    lid.parent = "Bip01";
    lid.bindPose = TranslationMatrix(0.0f, 25.0f, 0.0f);
    lid.inverseBind = TranslationMatrix(0.0f, -25.0f, 0.0f);
    lid.ragdoll = true;
    lid.ragdollPosition = { 0.0f, 25.0f, 0.0f };
    lid.ragdollRotation = { 0.0f, 90.0f, 0.0f };
    // The top face (vertices 16..19) follows the lid.
    m.bones[0].rigidVertices.resize(16);
    for (uint16_t v = 16; v < 20; ++v)
        lid.rigidVertices.push_back(v);
    // The resize above also removed the bottom face from the body, so it is put back here. Each of
    // the 24 vertices then belongs to exactly one bone.
    m.bones[0].rigidVertices.insert(m.bones[0].rigidVertices.end(), { 20, 21, 22, 23 });
    m.bones.push_back(lid);
    Subset body, top;
    // The body takes indices 0..23 and 30..35, leaving out the fifth face, which becomes the top
    // subset with its own blended material.
    body.indices.assign(m.indices.begin(), m.indices.begin() + 24);
    body.indices.insert(body.indices.end(), m.indices.begin() + 30, m.indices.end());
    top.indices.assign(m.indices.begin() + 24, m.indices.begin() + 30);
    body.material.diffuse = "textures/samples/checker.bmp";
    top.material.diffuse = "textures/samples/spot_argb.dds";
    top.material.blend = 1;
    m.subsets = { body, top };
    m.colliders = { { 0, { 0, 0, 0 }, { 50, -50, 50 }, { 0, 45, 0 }, 0, 0, 0 },
        { 2, { 0, 30, 0 }, { 10, 10, 10 }, {}, 1, 10, 20 } };
    m.attachedSlots = { { 3, "meshes/samples/box.msh" }, { 31, "meshes/samples/figure.msh" } };
    Morph bulge;
    bulge.slot = 1;
    bulge.name = "bulge";
    // Vertices 16 and 17 are the top face's corners at x = -25. The targets are whole positions,
    // not offsets: both corners go from y = 25 to y = 35.
    bulge.vertices = { 16, 17 };
    bulge.targets = { { -25, 35, -25 }, { -25, 35, 25 } };
    m.morphs = { bulge };
    Patch front;
    // The patch carries copies of the vertices and its own numbering. The mesh's first triangle is
    // 0, 2, 1, so its indices also fit the three copied positions; another triangle would need
    // renumbering.
    front.positions = { m.positions[0], m.positions[1], m.positions[2] };
    front.indices = { m.indices[0], m.indices[1], m.indices[2] };
    front.triangleValues = { 7 };
    front.boxMin = { -25, -25, -25 };
    front.boxMax = { 25, 25, -25 };
    m.patches = { front };
    m.gameMaterial = 5;
    m.objectType = 3;
    m.extraYaw = 90.0f;
    return m;
}

} // namespace meshgen
