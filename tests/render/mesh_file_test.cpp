// The ".msh" reader: a fixture written byte by byte from the file table, a full fixture of every block,
// the two subset forms, bone boxes and game materials, damaged files and counts bound by the file's size.
#include "mesh_test_support.h"
#include "world/material_table.h"

#include <cmath>
#include <cstring>
#include <sys/resource.h>

using namespace gfx;

namespace {

// Little-endian bytes, written field by field.
struct Bytes {
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void Text(const char* s, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            U8(i < std::strlen(s) ? uint8_t(s[i]) : 0);
    }
    void Zeros(size_t n) { b.insert(b.end(), n, 0); }
    void PutU32(size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
};

// One triangle, one bone, no frames: header to 104, the vertex blocks, one 476-byte bone record with its
// rigid vertices, no weights, then the first tail byte (cull mode 2); the file ends there.
std::vector<uint8_t> HandWrittenTriangle()
{
    Bytes f;
    f.U32(257);
    f.Text("Zandar engine v1", 16);
    f.U32(0); // reserved vertex count
    f.U32(1); // triangles
    f.U32(3); // vertices
    f.U32(0);
    f.U32(1); // bones
    f.U32(0); // weights
    f.U32(0); // frames
    f.U32(0);
    f.U32(0);
    const float base[12] = { 1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7 };
    for (float v : base)
        f.F(v);
    EXPECT_EQ(f.b.size(), 104u);
    const float pos[9] = { 0, 0, 0, 10, 0, 0, 0, 10, 0 };
    for (float v : pos)
        f.F(v);
    for (int i = 0; i < 3; ++i) {
        f.F(0);
        f.F(0);
        f.F(2); // normalised on load
    }
    f.U16(0);
    f.U16(1);
    f.U16(2);
    const float uv[6] = { 0, 0, 1, 0, 0, 1 };
    for (float v : uv)
        f.F(v);
    for (int i = 0; i < 3; ++i) {
        f.F(1);
        f.F(0);
        f.F(0);
    }
    for (int i = 0; i < 3; ++i) {
        f.F(0);
        f.F(1);
        f.F(0);
    }
    f.U32(476);
    const size_t bone = f.b.size();
    f.Zeros(476);
    f.PutU32(bone + 0, 3); // rigid vertex count
    std::memcpy(&f.b[bone + 80], "Tri", 3);
    std::memcpy(&f.b[bone + 144], "Scene Root", 10);
    for (int k = 0; k < 4; ++k) { // identity inverse bind and bind pose
        const float one = 1.0f;
        std::memcpy(&f.b[bone + 16 + 20 * size_t(k)], &one, 4);
        std::memcpy(&f.b[bone + 256 + 20 * size_t(k)], &one, 4);
    }
    f.U16(0);
    f.U16(1);
    f.U16(2);
    f.U8(2); // cull mode of the old single subset
    return f.b;
}

} // namespace

TEST_F(MeshFixture, HandWrittenVersion257FileLandsInTheRecord)
{
    Mesh& m = Load("meshes/tri.msh", HandWrittenTriangle());
    ASSERT_EQ(m.loaded, 1);
    EXPECT_EQ(m.vertexCount, 3u);
    EXPECT_EQ(m.triangleCount, 1u);
    EXPECT_EQ(m.boneCount, 1u);
    EXPECT_EQ(m.baseTransform._41, 5.0f);
    EXPECT_EQ(m.baseTransform._43, 7.0f);
    EXPECT_EQ(m.baseTransform._44, 1.0f);
    EXPECT_EQ(m.positions[1].x, 10.0f);
    EXPECT_EQ(m.positions[1].w, 1.0f);
    EXPECT_STREQ(m.bones[0].name, "Tri");
    EXPECT_EQ(m.bones[0].rigidVertexCount, 3u);
    EXPECT_EQ(m.bones[0].rigidVertices[2], 2);
    EXPECT_EQ(m.bones[0].animated, 1);
    EXPECT_EQ(m.bones[0].parentIndex, -1);
    // One subset over the whole index list with the mesh-level bytes (the alpha reference keeps its default).
    ASSERT_EQ(m.subsetCount, 1u);
    EXPECT_EQ(m.subsetTriangleCounts[0], 1u);
    EXPECT_EQ(m.subsets[0].cullMode, 2);
    EXPECT_EQ(m.subsets[0].blendMode, 0);
    EXPECT_EQ(m.subsets[0].alphaRef, 128);
    EXPECT_EQ(m.subsets[0].specularPower, 32.0f);
    EXPECT_EQ(m.lodDistance, 3000.0f);
    EXPECT_EQ(m.scale, 1.0f);
    // A static mesh keeps positions only, and its buffer holds position, normal (normalised), uv.
    EXPECT_EQ(m.normals, nullptr);
    ASSERT_NE(m.staticBuffer, nullptr);
    EXPECT_EQ(m.stride, 32u);
    void* data = nullptr;
    ASSERT_EQ(m.staticBuffer->Lock(0, 0, &data, 0), GFX_OK);
    const float* v = static_cast<const float*>(data);
    EXPECT_EQ(v[8 + 0], 10.0f);
    EXPECT_EQ(v[8 + 5], 1.0f);
    EXPECT_EQ(v[8 + 6], 1.0f);
    m.staticBuffer->Unlock();
    // The index buffer holds the triangle.
    ASSERT_NE(m.subsetIndexBuffers[0], nullptr);
    ASSERT_EQ(m.subsetIndexBuffers[0]->Lock(0, 0, &data, 0), GFX_OK);
    EXPECT_EQ(static_cast<const uint16_t*>(data)[2], 2);
    m.subsetIndexBuffers[0]->Unlock();
}

TEST_F(MeshFixture, EveryBlockOfAFullFileLandsInItsField)
{
    Mesh& m = Load("meshes/rig.msh", meshgen::SampleRig());
    ASSERT_EQ(m.loaded, 1);
    EXPECT_EQ(m.boneCount, 2u);
    // Colliders: count is one past the highest used slot; sizes absolute, angles in radians.
    EXPECT_EQ(m.colliderCount, 3);
    EXPECT_EQ(m.colliders[0].size.y, 50.0f);
    EXPECT_NEAR(m.colliders[0].rotation.y, 0.7853982f, 1e-6f);
    EXPECT_EQ(m.colliders[2].kind, 1);
    EXPECT_EQ(m.colliders[2].height, 20.0f);
    EXPECT_EQ(m.colliders[2].slot, 2);
    EXPECT_EQ(m.colliders[1].used, 0);
    // Attached slots compacted in file order; file slot 31 is compacted slot 1.
    ASSERT_EQ(m.attachedSlotCount, 2u);
    EXPECT_STREQ(m.attachedSlots[0].fileName, "meshes/samples/box.msh");
    EXPECT_EQ(m.attachedSlots[1].meshIndex, -1);
    EXPECT_EQ(m.attachedSlot31, 1);
    // Morph target 1 with its base positions from the mesh.
    EXPECT_EQ(m.morphCount, 1u);
    ASSERT_NE(m.morphs[1], nullptr);
    EXPECT_STREQ(m.morphs[1]->name, "bulge");
    EXPECT_EQ(m.morphs[1]->count, 2);
    EXPECT_EQ(m.morphs[1]->targetPositions[0].y, 35.0f);
    EXPECT_EQ(m.morphs[1]->basePositions[0].y, m.positions[16].y);
    // First patch with its data; box minimum replaced by the size.
    EXPECT_EQ(m.patches[0].used, 1);
    EXPECT_EQ(m.patches[0].indexCount, 3);
    EXPECT_EQ(m.patches[0].triangleValues[0], 7);
    EXPECT_EQ(m.patches[0].boxSize.x, 50.0f);
    EXPECT_EQ(m.patches[0].boxSize.z, 0.0f);
    EXPECT_EQ(m.patches[1].used, 0);
    ASSERT_NE(m.patches[0].vertexBuffer, nullptr);
    // Ragdoll: angles converted, local frame = translation(-position) x yaw-pitch-roll(-angles).
    EXPECT_EQ(m.ragdoll[1].hasPart, 1);
    EXPECT_NEAR(m.ragdoll[1].rotation.y, 1.5707964f, 1e-6f);
    Vector3 p { 0.0f, 25.0f, 0.0f }, q;
    Vec3TransformCoord(&q, &p, &m.ragdoll[1].localFrame);
    EXPECT_NEAR(Vec3Length(&q), 0.0f, 1e-4f);
    EXPECT_EQ(m.gameMaterial, 5);
    EXPECT_EQ(m.objectType, 3);
    EXPECT_NEAR(m.extraYaw, 1.5707964f, 1e-6f);
    EXPECT_NEAR(m.effectValue, 0.25f, 1e-6f);
    EXPECT_EQ(m.shaderParameter, 10);
    EXPECT_EQ(m.keptVectorA.y, -90.0f);
    // Two subsets from the table with their own materials.
    ASSERT_EQ(m.subsetCount, 2u);
    EXPECT_EQ(m.subsetTriangleCounts[0], 10u);
    EXPECT_EQ(m.subsetTriangleCounts[1], 2u);
    EXPECT_EQ(m.subsets[1].blendMode, 1);
    EXPECT_STREQ(m.subsets[1].materialName, "textures/samples/spot_argb.dds");
    // Hierarchy: root first, the lid under it; hit box corners from the half extents.
    EXPECT_EQ(m.boneOrder[0], 0u);
    EXPECT_EQ(m.boneOrder[1], 1u);
    EXPECT_EQ(m.bones[1].parentIndex, 0);
    EXPECT_EQ(m.named.root, 0);
    EXPECT_EQ(m.hitBoxes[0].corners[0].x, -25.0f);
    EXPECT_EQ(m.hitBoxes[0].corners[7].z, 25.0f);
    // Palette: rigid vertices take their bone alone.
    ASSERT_NE(m.paletteBuffer, nullptr);
    EXPECT_EQ(m.paletteSize, 2u);
    EXPECT_EQ(m.vertexPaletteIndices[16], 1u);
    EXPECT_EQ(m.vertexWeights[16].x, 1.0f);
    EXPECT_EQ(m.maxInfluences, 2);
}

TEST_F(MeshFixture, Version257MakesOneSubsetAndLaterVersionsReadTheTable)
{
    struct Case {
        uint32_t version;
        uint32_t subsets;
    } cases[] = { { 257, 1 }, { 258, 2 }, { 0x00010101, 2 } };
    for (const Case& c : cases) {
        meshgen::MeshFile file = meshgen::SampleRig();
        file.version = c.version;
        file.oldBlend = 3;
        file.oldAlphaRef = 77;
        Mesh& m = Load("meshes/v.msh", file);
        ASSERT_EQ(m.loaded, 1) << c.version;
        EXPECT_EQ(m.subsetCount, c.subsets) << c.version;
        if (c.subsets == 1) {
            EXPECT_EQ(m.subsetTriangleCounts[0], 12u);
            EXPECT_EQ(m.subsets[0].blendMode, 3);
            EXPECT_EQ(m.subsets[0].alphaRef, 77);
        }
    }
}

TEST_F(MeshFixture, WrongSignatureAndOldVersionAreRefused)
{
    meshgen::MeshFile wrong = meshgen::SampleBox();
    wrong.signature = "Other engine v1";
    EXPECT_EQ(Load("meshes/a.msh", wrong).loaded, 0);
    EXPECT_NE(LogText().find("Wrong File"), std::string::npos);
    meshgen::MeshFile old = meshgen::SampleBox();
    old.version = 256;
    EXPECT_EQ(Load("meshes/b.msh", old).loaded, 0);
    EXPECT_NE(LogText().find("Old Mesh Format, Please Resave"), std::string::npos);
    // Any extension reads the ".msh"; a name without one loads nothing.
    WriteMesh("meshes/c.msh", meshgen::Write(meshgen::SampleBox()));
    Mesh m;
    LoadMeshFile(m, "meshes/c.mda", 0, 0, 0, 0);
    EXPECT_EQ(m.loaded, 1);
    LoadMeshFile(m, "meshes/c", 0, 0, 0, 0);
    EXPECT_EQ(m.loaded, 0);
}

TEST_F(MeshFixture, TruncatedFilesFailInsideABlockAndOldFilesMayEndAtABlockBoundary)
{
    const std::vector<uint8_t> full = meshgen::Write(meshgen::SampleRig());
    const std::vector<uint8_t> figure = meshgen::Write(meshgen::SampleFigure());
    // Cuts inside the header, the vertex data, the bones, the weights, the tail and the subset table.
    for (size_t cut : { size_t(10), size_t(103), size_t(104), size_t(500), size_t(2500), full.size() / 2,
             full.size() - 1924 - 4, full.size() - 1 }) {
        std::vector<uint8_t> bytes(full.begin(), full.begin() + ptrdiff_t(cut));
        EXPECT_EQ(Load("meshes/t.msh", bytes).loaded, 0) << cut;
    }
    for (size_t cut : { size_t(3000), figure.size() - 5 }) {
        std::vector<uint8_t> bytes(figure.begin(), figure.begin() + ptrdiff_t(cut));
        EXPECT_EQ(Load("meshes/t.msh", bytes).loaded, 0) << cut;
    }
    EXPECT_NE(LogText().find("damaged mesh file"), std::string::npos);
    // A version-257 file that stops right after its weights loads with the defaults of the rest.
    meshgen::MeshFile old = meshgen::SampleFigure();
    old.version = 257;
    std::vector<uint8_t> bytes = meshgen::Write(old);
    const size_t tail = bytes.size() - (meshgen::Write(old).size() - 0);
    (void)tail;
    // Offset of the tail: everything before the cull-mode byte.
    const size_t V = old.positions.size(), T = old.indices.size() / 3, B = old.bones.size(), F = old.frameCount;
    size_t weights = 0;
    for (const auto& w : old.weights)
        weights += 4 + 6 * w.influences.size();
    const size_t tailAt = 104 + V * 56 + T * 6 + old.rotationKeys.size() * 16 + old.positionKeys.size() * 12 + 4
        + B * (476 + 8 * F) + weights;
    bytes.resize(tailAt);
    Mesh& m = Load("meshes/short.msh", bytes);
    EXPECT_EQ(m.loaded, 1);
    EXPECT_EQ(m.subsetCount, 1u);
    EXPECT_EQ(m.subsets[0].alphaRef, 128);
    EXPECT_EQ(m.cullDistance, 2000.0f);
    bytes.push_back(1);
    bytes.push_back(0); // half of the reserved text
    EXPECT_EQ(Load("meshes/short2.msh", bytes).loaded, 0);
}

TEST_F(MeshFixture, CountsAndIndicesBeyondTheirLimitsAreRefused)
{
    struct Case {
        const char* what;
        void (*edit)(meshgen::MeshFile&);
        size_t patchOffset;
        uint32_t patchValue;
    } cases[] = {
        { "257 bones",
            [](meshgen::MeshFile& f) {
                f.bones.resize(257, f.bones[0]);
                for (size_t i = 1; i < f.bones.size(); ++i)
                    f.bones[i].rigidVertices.clear();
            },
            0, 0 },
        { "bone record longer than ours", [](meshgen::MeshFile& f) { f.boneRecordLength = 477; }, 0, 0 },
        { "material record longer than ours", [](meshgen::MeshFile& f) { f.materialRecordLength = 1925; }, 0, 0 },
        { "weight bone out of range", [](meshgen::MeshFile& f) { f.weights[0].influences[0].first = 4; }, 0, 0 },
        { "weight vertex out of range", [](meshgen::MeshFile& f) { f.weights[0].vertex = 20; }, 0, 0 },
        { "triangle index out of range", [](meshgen::MeshFile& f) { f.indices[5] = 20; }, 0, 0 },
        { "subset index out of range", [](meshgen::MeshFile& f) { f.subsets[1].indices[0] = 20; }, 0, 0 },
        { "rigid vertex out of range", [](meshgen::MeshFile& f) { f.bones[1].rigidVertices = { 20 }; }, 0, 0 },
        { "morph vertex out of range",
            [](meshgen::MeshFile& f) {
                f.morphs.push_back({ 2, "m", { 20 }, { { 0, 0, 0 } } });
            },
            0, 0 },
        { "patch with more indices than vertices",
            [](meshgen::MeshFile& f) {
                f.patches.push_back({ { { 0, 0, 0 } }, { 0, 1, 2 }, { 1 }, {}, {} });
            },
            0, 0 },
        { "vertex count far beyond the file", [](meshgen::MeshFile&) {}, 28, 0x0FFFFFFFu },
        { "triangle count far beyond the file", [](meshgen::MeshFile&) {}, 24, 0xFFFFFFFFu },
        { "frame count far beyond the file", [](meshgen::MeshFile&) {}, 44, 0x40000000u },
        { "frame count of a boneless mesh beyond the file",
            [](meshgen::MeshFile& f) {
                f.bones.clear();
                f.weights.clear();
            },
            44, 0x7FFFFFFFu },
        { "weight count far beyond the file", [](meshgen::MeshFile&) {}, 40, 0x7FFFFFFFu },
    };
    for (const Case& c : cases) {
        meshgen::MeshFile file = c.patchOffset ? meshgen::SampleRig() : meshgen::SampleFigure();
        if (c.patchOffset == 0 && std::string(c.what).find("patch") != std::string::npos)
            file = meshgen::SampleRig();
        c.edit(file);
        std::vector<uint8_t> bytes = meshgen::Write(file);
        if (c.patchOffset)
            std::memcpy(&bytes[c.patchOffset], &c.patchValue, 4);
        Mesh& m = Load("meshes/bad.msh", bytes);
        EXPECT_EQ(m.loaded, 0) << c.what;
        EXPECT_EQ(m.positions, nullptr) << c.what;
    }
    // Any header count at its extremes gives a clean refusal or a consistent record, never a read past the data.
    const std::vector<uint8_t> good = meshgen::Write(meshgen::SampleRig());
    for (size_t offset = 20; offset <= 52; offset += 4)
        for (uint32_t value : { 0u, 1u, 0xFFFFu, 0x10001u, 0x7FFFFFFFu, 0xFFFFFFFFu }) {
            std::vector<uint8_t> bytes = good;
            std::memcpy(&bytes[offset], &value, 4);
            Mesh& m = Load("meshes/edge.msh", bytes);
            if (m.loaded)
                EXPECT_LE(m.vertexCount, 0x10000u) << offset << " " << value;
        }
    // A weight count the file could hold at the 4 bytes a record takes at least, but not at a record's size in
    // memory, is refused before anything is allocated.
    std::vector<uint8_t> weights = good;
    const uint32_t w = uint32_t((weights.size() - 104) / 10);
    std::memcpy(&weights[40], &w, 4);
    EXPECT_EQ(Load("meshes/weights.msh", weights).loaded, 0);
    EXPECT_NE(LogText().find("weight record count larger than the file"), std::string::npos);
    // Just at the limits: 256 bones load.
    meshgen::MeshFile many = meshgen::SampleFigure();
    many.bones.resize(256, many.bones[3]);
    EXPECT_EQ(Load("meshes/many.msh", many).loaded, 1);
}

TEST_F(MeshFixture, InfluencesAreSortedLargestFirstWithTheLaterOfEqualWeights)
{
    meshgen::MeshFile file = meshgen::SampleFigure();
    file.weights[0].influences = { { 0, 0.2f }, { 1, 0.5f }, { 2, 0.5f } };
    file.weights[1].influences = { { 0, 0.4f }, { 0x7FFF, 0.6f } }; // a flagged bone counts as taken
    Mesh& m = Load("meshes/w.msh", file);
    ASSERT_EQ(m.loaded, 1);
    const VertexWeights& w = m.weights[0];
    ASSERT_EQ(w.count, 3);
    EXPECT_EQ(w.bones[0], 2);
    EXPECT_EQ(w.bones[1], 1);
    EXPECT_EQ(w.bones[2], 0);
    EXPECT_EQ(w.weights[2], 0.2f);
    ASSERT_EQ(m.weights[1].count, 1);
    EXPECT_EQ(m.weights[1].bones[0], 0);
    EXPECT_EQ(m.maxInfluences, 4);
}

TEST_F(MeshFixture, HierarchyTagsAndLowerBody)
{
    meshgen::MeshFile file = meshgen::SampleFigure();
    // Root Bip01 > Pelvis > Spine > Head; add Spine1 under Spine with "Bone L" and "Bones" below it.
    auto add = [&](const char* name, const char* parent) {
        meshgen::Bone b;
        b.name = name;
        b.parent = parent;
        b.rotationKeys.assign(file.frameCount, 0);
        b.positionKeys.assign(file.frameCount, 0);
        file.bones.push_back(b);
    };
    add("Bip01 Spine1", "Bip01 Spine");
    add("bone l clavicle", "Bip01 Spine1");
    add("Bones", "Bip01 Spine1");
    Mesh& m = Load("meshes/h.msh", file);
    ASSERT_EQ(m.loaded, 1);
    EXPECT_EQ(m.noSpine, 0);
    EXPECT_EQ(m.named.spine1, 4);
    EXPECT_EQ(m.bones[4].tag, 12);
    EXPECT_EQ(m.bones[3].tag, 1);
    EXPECT_EQ(m.named.head, 3);
    EXPECT_EQ(m.bones[4].lowerBody, 0);
    EXPECT_EQ(m.bones[5].lowerBody, 1);
    EXPECT_EQ(m.bones[6].lowerBody, 0);
    EXPECT_EQ(m.bones[2].lowerBody, 1);
    EXPECT_EQ(FindMeshBone("BIP01 HEAD", &m), 3);
    EXPECT_EQ(FindMeshBone("Bip01 Hea", &m), -1);
    EXPECT_EQ(FindMeshBone("x", nullptr), -1);
    EXPECT_EQ(FindBoneByParentName("bip01 spine1", &m), 5);

    // Without a "Scene Root" bone nothing is ordered and no raw parent value survives.
    meshgen::MeshFile rootless = meshgen::SampleFigure();
    rootless.bones[0].parent = "World";
    Mesh& r = Load("meshes/r.msh", rootless);
    ASSERT_EQ(r.loaded, 1);
    EXPECT_EQ(r.noSpine, 1);
    for (uint32_t b = 0; b < r.boneCount; ++b) {
        EXPECT_EQ(r.boneOrder[b], 0u);
        EXPECT_EQ(r.bones[b].parentIndex, -1);
        EXPECT_EQ(r.bones[b].lowerBody, 1);
    }
}

TEST_F(MeshFixture, BumpOffKeepsEveryMeshOutOfTangentSpace)
{
    meshgen::MeshFile file = meshgen::SampleBox();
    file.bump = 1;
    BumpEnabled = 0;
    Mesh& off = Load("meshes/b0.msh", file);
    EXPECT_EQ(off.bump, 0);
    EXPECT_EQ(off.packedStatic, 0);
    BumpEnabled = 1;
    Mesh& on = Load("meshes/b1.msh", file);
    EXPECT_EQ(on.bumpAsLoaded, 1);
    EXPECT_EQ(on.bump, 0); // no normal map could be made for its material
    // Positions only: no buffers, no other arrays.
    Mesh& shape = Load("meshes/b2.msh", meshgen::Write(file), 1);
    EXPECT_EQ(shape.loaded, 1);
    EXPECT_EQ(shape.positionsOnly, 1);
    EXPECT_EQ(shape.staticBuffer, nullptr);
    EXPECT_EQ(shape.normals, nullptr);
    EXPECT_NE(shape.positions, nullptr);
}

namespace {

struct BoneBox {
    uint8_t hasBox;
    float offset[3], rotation[3], half[3];
};

// The hand-written triangle continued from its first tail byte to the mesh's game material: the tail blocks up
// to the bone boxes (one 40-byte box record: has-box byte, three padding bytes, offset, rotation in degrees and
// half extents), no frame tables, 64 collider records of 60 bytes (the first three given here), the collision
// mesh fields, empty attached-slot and morph tables, then the game material; the file ends there.
std::vector<uint8_t> TriangleWithBoxAndMaterials(
    const BoneBox& box, const std::vector<std::pair<uint8_t, int16_t>>& colliders, int32_t gameMaterial)
{
    Bytes f;
    f.b = HandWrittenTriangle();
    f.Zeros(256); // reserved text
    f.Zeros(256 * 44); // clips 0..255
    f.U8(0); // blend mode
    f.U8(0); // bump
    f.U8(0); // depth-pass texture
    f.F(1.0f); // scale
    f.U8(0); // person flag
    f.U32(0); // material record length: the old material stays cleared
    f.U32(40); // bone box record length
    f.U8(box.hasBox);
    f.Zeros(3);
    for (float v : box.offset)
        f.F(v);
    for (float v : box.rotation)
        f.F(v);
    for (float v : box.half)
        f.F(v);
    f.U32(60); // collider record length
    for (size_t i = 0; i < 64; ++i) {
        const size_t at = f.b.size();
        f.Zeros(60);
        if (i < colliders.size()) {
            f.b[at] = 1; // used
            f.b[at + 52] = colliders[i].first; // has own material
            std::memcpy(&f.b[at + 56], &colliders[i].second, 2);
        }
    }
    f.U8(0); // no collision mesh
    f.Zeros(256);
    f.U32(0); // attached slots 0..31
    f.U32(0); // morph records
    f.U32(uint32_t(gameMaterial));
    return f.b;
}

} // namespace

// The bone box keeps the has-box byte, offset and rotation the person's bounds need (the corners stay about the
// box's own origin).
TEST_F(MeshFixture, BoneBoxKeepsItsSwitchOffsetAndRotation)
{
    const BoneBox cases[] = {
        { 1, { 3, 4, 5 }, { 0, 0, 0 }, { 1, 2, 3 } },
        { 1, { 0, 0, 0 }, { 10, 90, -30 }, { 2, 2, 2 } },
        { 0, { 0, 0, 0 }, { 0, 0, 0 }, { 4, 4, 4 } },
    };
    for (const BoneBox& c : cases) {
        Mesh& m = Load("meshes/boxed.msh", TriangleWithBoxAndMaterials(c, {}, 0));
        ASSERT_EQ(m.loaded, 1);
        const BoneHitBox& h = m.hitBoxes[0];
        EXPECT_EQ(h.hasBox, c.hasBox);
        EXPECT_EQ(h.offset, Vector3(c.offset[0], c.offset[1], c.offset[2]));
        EXPECT_EQ(h.rotation, Vector3(c.rotation[0], c.rotation[1], c.rotation[2]));
        EXPECT_EQ(h.halfExtents, Vector3(c.half[0], c.half[1], c.half[2]));
        EXPECT_EQ(h.corners[0], -h.halfExtents);
        EXPECT_EQ(h.corners[7], h.halfExtents);
    }
}

// The mesh's game material and the own materials of its used colliders are marked used by the level (their impact
// sounds are loaded); -1 ("no material") marks nothing quietly; other numbers outside the table are refused with a
// log line and touch nothing.
TEST_F(MeshFixture, GameMaterialsOfTheMeshAndItsCollidersAreMarkedUsed)
{
    const BoneBox box { 1, {}, {}, { 1, 1, 1 } };
    const struct {
        int32_t mesh;
        std::vector<std::pair<uint8_t, int16_t>> colliders;
        std::vector<int> used;
    } cases[] = {
        { 0, {}, { 0 } },
        { 63, { { 1, 12 }, { 0, 5 } }, { 12, 63 } }, // a collider without its own material marks nothing
        { 64, { { 1, 64 }, { 1, -2 }, { 1, -1 }, { 1, 7 } }, { 7 } },
        { -1, {}, {} },
    };
    for (const auto& c : cases) {
        for (GameMaterialRecord& r : GameMaterial)
            r.used = 0;
        Mesh& m = Load("meshes/materials.msh", TriangleWithBoxAndMaterials(box, c.colliders, c.mesh));
        ASSERT_EQ(m.loaded, 1) << c.mesh;
        std::vector<int> used;
        for (int i = 0; i < kGameMaterialCount; ++i)
            if (GameMaterial[i].used)
                used.push_back(i);
        EXPECT_EQ(used, c.used) << c.mesh;
    }
    EXPECT_NE(LogText().find("game material 64 outside 0..63"), std::string::npos);
    EXPECT_NE(LogText().find("collider material -2 outside 0..63"), std::string::npos);
    EXPECT_EQ(LogText().find("material -1 outside"), std::string::npos);
    for (GameMaterialRecord& r : GameMaterial)
        r.used = 0;
}

// A subset count is refused before anything is allocated when its subsets would take more memory than the bytes
// left in the file: probed just below, at and just above that limit, and with a file claiming three million.
TEST_F(MeshFixture, SubsetCountsAreBoundByTheBytesLeftAtTheirMemoryCost)
{
    meshgen::MeshFile box = meshgen::SampleBox();
    box.version = 258;
    box.subsets.clear();
    std::vector<uint8_t> head = meshgen::Write(box);
    head.resize(head.size() - 8); // the empty subset table: its count and material record length
    const uint32_t c = uint32_t(kMeshSubsetMemoryBytes);
    // S subsets of no triangles with material records of lm bytes: after the count, 4 S + 4 + S lm bytes are left.
    auto file = [&](uint32_t subsets, uint32_t lm, size_t cut) {
        Bytes f;
        f.b = head;
        f.U32(subsets);
        for (uint32_t s = 0; s < subsets; ++s)
            f.U32(0);
        f.U32(lm);
        f.Zeros(size_t(subsets) * lm);
        f.b.resize(f.b.size() - cut);
        return f.b;
    };
    const std::string refusal = "subset count larger than the file";
    Mesh& below = Load("meshes/below.msh", file(4, c - 4, 0)); // 4 c + 4 bytes left
    EXPECT_EQ(below.loaded, 1);
    EXPECT_EQ(below.subsetCount, 4u);
    Mesh& at = Load("meshes/at.msh", file(4, c - 5, 0)); // exactly 4 c
    EXPECT_EQ(at.loaded, 1);
    EXPECT_EQ(LogText().find(refusal), std::string::npos);
    Mesh& above = Load("meshes/above.msh", file(4, c - 5, 1)); // 4 c - 1
    EXPECT_EQ(above.loaded, 0);
    EXPECT_NE(LogText().find(refusal), std::string::npos);

    // Three million subsets of 4 bytes each in a 12 MB file: refused without touching the 1 GB they would take.
    struct rusage before { };
    getrusage(RUSAGE_SELF, &before);
    Mesh& huge = Load("meshes/huge.msh", file(3000000, 0, 0));
    struct rusage after { };
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(huge.loaded, 0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024); // kilobytes
}
