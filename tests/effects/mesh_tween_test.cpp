// The projected-triangle sets of a hand-made mesh, and the device set-up of a tweened mesh draw: the device's
// own tweening, the vertex programs' constants and the light switches.
#include "core/config.h"
#include "effects/console_vars.h"
#include "effects/mesh_tween.h"
#include "effects/world_lights.h"
#include "level_lights.h"
#include "persons/camera.h"
#include "persons/console_vars.h"
#include "recording_device_fixture.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/shader_tables.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace gfx;

namespace {

// The bit pattern of a float as a 32-bit word. Render states are passed as integers, so the tween
// factor 0.25 is stored as 0x3E800000 and has to be compared in that form.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Copies the first `bytes` bytes out of a vertex buffer. A lock with offset and size 0 covers the
// whole buffer, so the caller must not ask for more than it was created with. EXPECT stands here
// because gtest's ASSERT macros need a function returning void.
std::vector<uint8_t> ReadBuffer(VertexBuffer* vb, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &data, LOCK_READONLY), GFX_OK);
    std::memcpy(out.data(), data, bytes);
    vb->Unlock();
    return out;
}

// The same read-back for 16-bit indices: `count` is in indices, hence two bytes each in the copy.
std::vector<uint16_t> ReadIndices(IndexBuffer* ib, size_t count)
{
    std::vector<uint16_t> out(count);
    void* data = nullptr;
    EXPECT_EQ(ib->Lock(0, 0, &data, LOCK_READONLY), GFX_OK);
    std::memcpy(out.data(), data, count * 2);
    ib->Unlock();
    return out;
}

// Four vertices at x = 10 v with one tangent frame: normal +z, B +x, A -y.
constexpr uint32_t kNormalWord = 0x7F7FFF, kBWord = 0xFF7F7F, kAWord = 0x7F007F;

// Holds the arrays a hand-made mesh points into, so they outlive the build and the checks. A test
// calls Build, then AddSet for each set, then BuildProjectedTriangleBuffers, and reads the results
// back with SubsetIndices and SetVertices. A second Build replaces the lists, so a mesh from an
// earlier one must not be used afterwards.
class ProjectedTriangles : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        m_savedMode = RendererMode;
        // The position encodes the vertex number: x = 10 v, so x = 30 read back from a buffer
        // means vertex 3. y is 1 throughout, which tells a copied vertex from one never written.
        for (int v = 0; v < 4; ++v) {
            m_positions[v] = { 10.0f * float(v), 1.0f, 2.0f, 1.0f };
            m_normals[v] = { 0.0f, 0.0f, 1.0f, 0.0f };
            m_binormals[v] = { 1.0f, 0.0f, 0.0f, 0.0f };
            m_tangents[v] = { 0.0f, -1.0f, 0.0f, 0.0f };
        }
    }
    void TearDown() override
    {
        RendererMode = m_savedMode;
        RecordingDeviceTest::TearDown();
    }

    // The mesh over the given sub-mesh triangle lists; the caller adds its sets.
    void Build(Mesh& m, std::vector<std::vector<uint16_t>> subsets)
    {
        // The lists move into the fixture before pointers to their data are taken. Taking the
        // pointers from the parameter would leave the mesh with dangling ones once Build returns.
        m_subsetLists = std::move(subsets);
        const size_t n = m_subsetLists.size();
        m_subsetPointers.assign(n, nullptr);
        m_subsetCounts.assign(n, 0);
        m_indexBuffers.assign(n, nullptr);
        for (size_t s = 0; s < n; ++s) {
            m_subsetPointers[s] = m_subsetLists[s].data();
            // Three indices make a triangle of 6 bytes: a list of nine indices gives 3 triangles
            // and an 18-byte index buffer.
            m_subsetCounts[s] = uint32_t(m_subsetLists[s].size() / 3);
            ASSERT_EQ(device->CreateIndexBuffer(m_subsetCounts[s] * 6, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED,
                          &m_indexBuffers[s], nullptr),
                GFX_OK);
        }
        m.vertexCount = 4;
        m.positions = m_positions;
        m.normals = m_normals;
        m.binormals = m_binormals;
        m.tangents = m_tangents;
        m.subsetCount = uint32_t(n);
        m.subsetIndices = m_subsetPointers.data();
        m.subsetTriangleCounts = m_subsetCounts.data();
        m.subsetIndexBuffers = m_indexBuffers.data(); // released by the mesh
    }
    // A set listing the given triangles, with room for three vertices each.
    void AddSet(Mesh& m, int p, uint8_t enabled, std::vector<uint16_t> indices, uint16_t triangleCount)
    {
        // Only p = 0 and p = 1 have storage here. The set keeps a pointer into this vector, so
        // adding the same p again invalidates the earlier pointer.
        m_setLists[p] = std::move(indices);
        ProjectedTriangleSet& set = m.patches[p];
        set.used = enabled;
        set.indices = m_setLists[p].data();
        set.indexCount = uint16_t(m_setLists[p].size());
        set.vertexCount = set.indexCount;
        // Passed separately from the list length, so that a test can claim more triangles than the
        // list holds.
        set.triangleCount = triangleCount;
    }
    // The vertices of a set's buffer, each as the index of the mesh vertex it copies (-1: left empty), after
    // checking its packed frame.
    std::vector<int> SetVertices(const Mesh& m, int p)
    {
        const ProjectedTriangleSet& set = m.patches[p];
        EXPECT_NE(set.vertexBuffer, nullptr);
        if (!set.vertexBuffer)
            return {};
        const auto bytes = ReadBuffer(set.vertexBuffer, size_t(set.vertexCount) * kProjectedVertexSize);
        std::vector<int> out;
        for (size_t v = 0; v < set.vertexCount; ++v) {
            const uint8_t* p0 = bytes.data() + v * kProjectedVertexSize;
            float xyz[3];
            uint32_t words[3];
            std::memcpy(xyz, p0, 12);
            std::memcpy(words, p0 + 12, 12);
            // Mesh vertices have y = 1, so a zero marks room that the build left unwritten. This
            // relies on the new buffer reading back as zeros.
            if (xyz[1] == 0.0f) {
                out.push_back(-1);
                continue;
            }
            EXPECT_EQ(xyz[2], 2.0f);
            // Each component is packed as (n + 1) / 2 x 255, cut to a byte, with x in bits 16 to
            // 23, y in 8 to 15 and z in 0 to 7. The normal (0, 0, 1) becomes 7F, 7F, FF; the -1 of
            // the third vector becomes 00.
            EXPECT_EQ(words[0], kNormalWord);
            EXPECT_EQ(words[1], kBWord);
            EXPECT_EQ(words[2], kAWord);
            out.push_back(int(xyz[0] / 10.0f));
        }
        return out;
    }
    std::vector<uint16_t> SubsetIndices(const Mesh& m, uint32_t s)
    {
        return ReadIndices(m.subsetIndexBuffers[s], size_t(m.subsetTriangleCounts[s]) * 3);
    }

    uint8_t m_savedMode = 0;
    Vector4 m_positions[4], m_normals[4], m_binormals[4], m_tangents[4];
    std::vector<std::vector<uint16_t>> m_subsetLists;
    std::vector<uint16_t*> m_subsetPointers;
    std::vector<uint32_t> m_subsetCounts;
    std::vector<IndexBuffer*> m_indexBuffers;
    std::vector<uint16_t> m_setLists[2];
};

// Runs the same mesh and sets through three renderer modes. In mode 0 a matched triangle stays in
// the index buffer with its first index repeated, so (2,1,3) turns into (2,2,2) and draws nothing,
// while the triangle count is unchanged. In modes 1 and 2 the index buffers keep the original
// lists. The vertices copied into the sets are the same in each mode.
TEST_F(ProjectedTriangles, MatchedTrianglesAreCopiedPerMatchAndLeftDegenerateOnlyByTheFixedFunctionRenderer)
{
    // Sub-mesh triangle (2,1,3) comes three times; set 0 lists it once besides a rotation of (0,1,2), which is
    // no match; set 1 lists (0,2,3) twice and (1,3,2), so that (0,2,3) is copied twice.
    const struct {
        uint8_t mode;
        std::vector<uint16_t> subset0, subset1;
    } cases[] = {
        { 0, { 0, 1, 2, 2, 2, 2, 0, 0, 0 }, { 1, 1, 1, 2, 2, 2, 2, 2, 2 } },
        { 1, { 0, 1, 2, 2, 1, 3, 0, 2, 3 }, { 1, 3, 2, 2, 1, 3, 2, 1, 3 } },
        { 2, { 0, 1, 2, 2, 1, 3, 0, 2, 3 }, { 1, 3, 2, 2, 1, 3, 2, 1, 3 } }, // a debug view of the shader renderer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("renderer mode " + std::to_string(c.mode));
        RendererMode = c.mode;
        Mesh m;
        Build(m, { { 0, 1, 2, 2, 1, 3, 0, 2, 3 }, { 1, 3, 2, 2, 1, 3, 2, 1, 3 } });
        // (1,2,0) has the corners and winding of the sub-mesh's (0,1,2) but starts elsewhere.
        // Matching compares the indices in order, so (0,1,2) stays whole and is not copied.
        AddSet(m, 0, 1, { 2, 1, 3, 1, 2, 0 }, 2);
        AddSet(m, 1, 1, { 0, 2, 3, 0, 2, 3, 1, 3, 2 }, 3);
        BuildProjectedTriangleBuffers(&m);
        EXPECT_EQ(SubsetIndices(m, 0), c.subset0);
        EXPECT_EQ(SubsetIndices(m, 1), c.subset1);
        // Set 0 has room for two triangles: the third copy of (2,1,3) is dropped.
        EXPECT_EQ(SetVertices(m, 0), (std::vector<int> { 2, 1, 3, 2, 1, 3 }));
        // The repeated entry gives (0,2,3) two copies although the sub-mesh has it once; with
        // (1,3,2) that fills the nine vertices exactly.
        EXPECT_EQ(SetVertices(m, 1), (std::vector<int> { 0, 2, 3, 0, 2, 3, 1, 3, 2 }));
    }
}

TEST_F(ProjectedTriangles, ADisabledSetAndACountPastItsIndexList)
{
    RendererMode = 0;
    Mesh m;
    Build(m, { { 0, 1, 2, 0, 2, 3 } });
    AddSet(m, 0, 0, { 0, 1, 2 }, 1); // switched off: neither copied nor taken out of the sub-mesh
    AddSet(m, 1, 1, { 0, 2, 3 }, 40); // claims 40 triangles but lists one
    BuildProjectedTriangleBuffers(&m);
    // (0,1,2) survives because its set is off, and (0,2,3) collapses to its first index 0.
    EXPECT_EQ(SubsetIndices(m, 0), (std::vector<uint16_t> { 0, 1, 2, 0, 0, 0 }));
    // A disabled set still gets a vertex buffer of its full size, here three vertices, but nothing
    // is written to it.
    EXPECT_EQ(SetVertices(m, 0), (std::vector<int> { -1, -1, -1 }));
    EXPECT_EQ(SetVertices(m, 1), (std::vector<int> { 0, 2, 3 }));
}

// ---- tween set-up ----

class MeshTween : public RecordingDeviceTest {
protected:
    // Saves the globals that the set-up reads, then installs a known state: four stub vertex
    // programs in slots 32 to 35, a real declaration in slot 8, no device tweening and vertex
    // shader version 20. By default a test therefore takes the program path.
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        m_caps = DeviceCaps;
        m_tweening = Tweening;
        m_vsLevel = VertexShaderLevel;
        m_view = ViewMatrix;
        m_saved = SavedViewMatrix;
        m_projection = ProjectionMatrix;
        m_clip = ClipVolumeFirstPlane;
        m_ambient = AmbientColor;
        std::copy(CameraPosition, CameraPosition + 3, m_camera);
        m_selection = SelectedLights;
        std::copy(std::begin(VertexShaders) + 32, std::begin(VertexShaders) + 36, m_shaders);
        m_decl = VertexDecls[8];

        // The programs are never run. They need only be four distinct objects, so that a test can
        // tell which one was bound.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(device->CreateVertexShader("void main() { }\n", &VertexShaders[32 + i]), GFX_OK);
        ASSERT_EQ(
            device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, 8), &VertexDecls[8]), GFX_OK);
        DeviceCaps = Caps {};
        Tweening = 1;
        VertexShaderLevel = 20;
        ClipVolumeFirstPlane = 1;
        SelectedLights = LightSelection {};
        for (Mesh* m : { &mesh, &target }) {
            // Three vertices of 32 bytes make the 96-byte buffer. `target` supplies the second
            // frame, whose buffer is expected on stream 1.
            m->vertexCount = 3;
            m->stride = 32;
            ASSERT_EQ(
                device->CreateVertexBuffer(96, USAGE_WRITEONLY, 0, POOL_MANAGED, &m->staticBuffer, nullptr), GFX_OK);
        }
        mesh.tween = 1;
        mesh.tweenMesh = &target;
        // Starts from an empty light list, so that the indices AddLight returns refer to this
        // test's lights.
        ReleaseLevelLights(LevelMaps[0]);
    }
    // The stubs are released before the saved pointers go back into their slots; the other order
    // would release the wrong objects and leak these. The meshes give up their buffers before the
    // base fixture is torn down.
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i) {
            VertexShaders[32 + i]->Release();
            VertexShaders[32 + i] = m_shaders[i];
        }
        VertexDecls[8]->Release();
        VertexDecls[8] = m_decl;
        ReleaseLevelLights(LevelMaps[0]);
        DeviceCaps = m_caps;
        Tweening = m_tweening;
        VertexShaderLevel = m_vsLevel;
        ViewMatrix = m_view;
        SavedViewMatrix = m_saved;
        ProjectionMatrix = m_projection;
        ClipVolumeFirstPlane = m_clip;
        AmbientColor = m_ambient;
        std::copy(m_camera, m_camera + 3, CameraPosition);
        SelectedLights = m_selection;
        mesh.Release();
        target.Release();
        RecordingDeviceTest::TearDown();
    }
    // A world light of the main map; its index.
    int32_t AddLight(uint8_t kind, Vector3 position, Vector3 direction, float start, float radius, float cone1,
        float cone2, Vector3 colour)
    {
        // Fills the light record directly. The tests use kind 0 for omni, 1 for directional and 2
        // for spot.
        auto light = std::make_unique<MapLight>();
        using namespace worldlight;
        light->bytes[kEnabled] = 1;
        light->bytes[kKind] = kind;
        SetLightVec(*light, kPosition, position);
        SetLightVec(*light, kDirection, direction);
        SetLightFloat(*light, kAttenStart, start);
        SetLightFloat(*light, kAttenEnd, radius);
        // Offsets are in bytes, so the two cone values are the floats right after the attenuation
        // end. The first is the inner cosine and the second the outer, smaller one.
        SetLightFloat(*light, kAttenEnd + 4, cone1);
        SetLightFloat(*light, kAttenEnd + 8, cone2);
        SetLightVec(*light, kCurrentColor, colour);
        LevelMaps[0].lights.push_back(std::move(light));
        return int32_t(LevelMaps[0].lights.size() - 1);
    }
    Vector4 Constant(uint32_t reg)
    {
        float v[4];
        EXPECT_EQ(device->GetVertexShaderConstantF(reg, v, 1), GFX_OK);
        return { v[0], v[1], v[2], v[3] };
    }
    bool Logged(const std::string& line)
    {
        const auto lines = recorder->Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static void ExpectNear(const Vector4& got, const Vector4& want, const char* what)
    {
        EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
        EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
        EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
        EXPECT_NEAR(got.w, want.w, 1e-5f) << what;
    }

    Mesh mesh, target;
    Caps m_caps;
    int32_t m_tweening = 1, m_vsLevel = 11, m_clip = 1, m_ambient = 0;
    Matrix m_view, m_saved, m_projection;
    float m_camera[3] = {};
    LightSelection m_selection;
    VertexShader* m_shaders[4] = {};
    VertexDeclaration* m_decl = nullptr;
};

TEST_F(MeshTween, TheDevicesOwnTweeningTheProgramsOrNothing)
{
    enum Path { kFixed, kPrograms, kNone };
    const struct {
        uint32_t caps;
        int32_t tween, vsLevel;
        Path path;
    } cases[] = {
        { VTXPCAPS_TWEENING, 1, 11, kFixed },
        { VTXPCAPS_TWEENING, 0, 20, kPrograms }, // "tween" off
        { 0, 1, 30, kPrograms },
        { VTXPCAPS_TWEENING, 0, 11, kNone },
        { 0, 1, 11, kNone },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("caps " + std::to_string(c.caps) + ", tween " + std::to_string(c.tween) + ", version "
            + std::to_string(c.vsLevel));
        // Clears what the previous case bound, so that a leftover shader, declaration or stream
        // cannot satisfy the checks below.
        device->SetRenderState(RS_VERTEXBLEND, 0);
        device->SetVertexShader(nullptr);
        device->SetVertexDeclaration(nullptr);
        device->SetStreamSource(1, nullptr, 0, 0);
        DeviceCaps.vertexProcessingCaps = c.caps;
        Tweening = c.tween;
        VertexShaderLevel = c.vsLevel;
        mesh.tweenFactor = 0.25f;
        recorder->Clear();
        const bool ok = SetupMeshTween(&mesh);
        EXPECT_EQ(ok, c.path != kNone);
        if (c.path == kNone) {
            // Refusal has to be decided before the first device call, since the caller may then
            // draw the mesh in another way.
            EXPECT_TRUE(recorder->Lines().empty()) << "the device is left as it was";
            continue;
        }
        EXPECT_EQ(State(RS_VERTEXBLEND), c.path == kFixed ? uint32_t(VBF_TWEENING) : 0u);
        if (c.path == kFixed) {
            EXPECT_EQ(State(RS_TWEENFACTOR), Bits(0.25f));
        }
        Ref<VertexShader> shader;
        device->GetVertexShader(shader.put());
        // With no light selected the program path binds the first program, slot 32. The device's
        // own tweening needs the fixed pipeline, so there the shader must be null.
        EXPECT_EQ(shader.get(), c.path == kPrograms ? VertexShaders[32] : nullptr);
        Ref<VertexDeclaration> decl;
        device->GetVertexDeclaration(decl.put());
        EXPECT_EQ(decl.get(), VertexDecls[8]);
        Ref<VertexBuffer> stream;
        uint32_t offset = 9, stride = 0;
        device->GetStreamSource(1, stream.put(), &offset, &stride);
        EXPECT_EQ(stream.get(), target.staticBuffer);
        EXPECT_EQ(stride, 32u);
    }
    EXPECT_FALSE(SetupMeshTween(nullptr));
    mesh.tweenMesh = nullptr;
    EXPECT_FALSE(SetupMeshTween(&mesh));
}

TEST_F(MeshTween, ProgramConstantsForAMeshAtAFramePairAndBlend)
{
    // Object space = world / 2 - (50, 10, 0): the world scales by 2, then moves by (100, 20, 0).
    Matrix scale, move;
    MatrixScaling(&scale, 2.0f, 2.0f, 2.0f);
    MatrixTranslation(&move, 100.0f, 20.0f, 0.0f);
    // Vectors are rows, so the left matrix applies first: the world position is 2 v + (100, 20,
    // 0).
    mesh.world = scale * move;
    MatrixTranslation(&ViewMatrix, 0.0f, 0.0f, 500.0f);
    MatrixTranslation(&SavedViewMatrix, 0.0f, -7.0f, 300.0f);
    MatrixScaling(&ProjectionMatrix, 0.5f, 0.25f, 1.0f);
    AmbientColor = int32_t(0x80FF4000u);
    CameraPosition[0] = 100.0f;
    CameraPosition[1] = 20.0f;
    CameraPosition[2] = -200.0f;
    const struct {
        float blend;
        // Chooses the view: 1 takes ViewMatrix, 0 takes SavedViewMatrix. The two differ in y and
        // z, so a mix-up shows in c1 and c2.
        int32_t clipVolume;
        float viewY, viewZ; // the translation of the view that applies
    } cases[] = { { 0.0f, 1, 0.0f, 500.0f }, { 0.5f, 1, 0.0f, 500.0f }, { 1.0f, 0, -7.0f, 300.0f } };
    for (const auto& c : cases) {
        SCOPED_TRACE("blend " + std::to_string(c.blend) + ", clip volume " + std::to_string(c.clipVolume));
        mesh.tweenFactor = c.blend;
        ClipVolumeFirstPlane = c.clipVolume;
        ASSERT_TRUE(SetupMeshTween(&mesh));
        // Rows of the transposed world-view-projection: x' = 0.5 (2x + 100), y' = 0.25 (2y + 20 + viewY),
        // z' = 2z + viewZ, w' = 1.
        ExpectNear(Constant(0), { 1.0f, 0.0f, 0.0f, 50.0f }, "c0");
        // For the last case this is 0.25 x (20 - 7) = 3.25.
        ExpectNear(Constant(1), { 0.0f, 0.5f, 0.0f, 0.25f * (20.0f + c.viewY) }, "c1");
        ExpectNear(Constant(2), { 0.0f, 0.0f, 2.0f, c.viewZ }, "c2");
        ExpectNear(Constant(3), { 0.0f, 0.0f, 0.0f, 1.0f }, "c3");
        // The ambient colour is ARGB, whereas the register is in the order r, g, b, a: 0x80FF4000
        // gives 255, 64, 0 and 128, each over 255.
        ExpectNear(Constant(5), { 1.0f, 64.0f / 255.0f, 0.0f, 128.0f / 255.0f }, "c5 ambient");
        // The eye (100, 20, -200) goes through the inverse world matrix: (100 - 100) / 2, (20 -
        // 20) / 2 and -200 / 2.
        ExpectNear(Constant(9), { 0.0f, 0.0f, -100.0f, 1.0f }, "c9 eye in object space");
        ExpectNear(Constant(10), { 0.0f, 1.0f, 0.5f, 0.5f }, "c10");
        ExpectNear(Constant(11), { c.blend, c.blend, c.blend, 0.0f }, "c11 blend");
    }
}

TEST_F(MeshTween, SelectedLightsChooseTheProgramAndTheirSwitches)
{
    const int32_t omni = AddLight(0, {}, {}, 0, 100, 0, 0, {});
    const int32_t dir = AddLight(1, {}, {}, 0, 0, 0, 0, {});
    const int32_t spot = AddLight(2, {}, {}, 0, 100, 0.9f, 0.8f, {});
    const struct {
        int32_t count;
        std::vector<int32_t> lights;
        int program; // 1..4
        // Three switches for each slot, in the order omni, directional, spot, and none set for a
        // -1 slot. In the last case omni, -1, spot, dir give 100 000 001 010.
        const char* bools; // the boolean registers sent, from 0
        int storedCount;
    } cases[] = {
        { 0, {}, 1, "000", 0 }, // no light: the one-light program with its switches cleared
        { 1, { dir }, 1, "010", 1 }, { 2, { omni, spot }, 2, "100001", 2 },
        { 3, { -1, omni, -1 }, 3, "000100000", 3 }, // -1 slots count towards the program
        { 5, { omni, -1, spot, dir, omni }, 4, "100000001010", 4 }, // five cut to four
    };
    // An earlier draw's switches are on.
    const int32_t stale[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    for (const auto& c : cases) {
        SCOPED_TRACE("lights " + std::to_string(c.count));
        device->SetVertexShaderConstantB(0, stale, 12);
        SelectedLights.count = c.count;
        std::copy(c.lights.begin(), c.lights.end(), SelectedLights.lights);
        recorder->Clear();
        ASSERT_TRUE(SetupMeshTween(&mesh));
        // The set-up writes the limited count back into the global selection, so a count of 5
        // reads 4 afterwards.
        EXPECT_EQ(SelectedLights.count, c.storedCount);
        Ref<VertexShader> shader;
        device->GetVertexShader(shader.put());
        EXPECT_EQ(shader.get(), VertexShaders[31 + c.program]);
        const std::string bools(c.bools);
        EXPECT_TRUE(Logged("SetVertexShaderConstantB 0 " + std::to_string(bools.size()) + " " + bools));
        const int n = c.storedCount;
        // Each light takes five registers from c12 on, sent in one call: four lights fill 20, c12
        // to c31. Without lights no such call is made.
        EXPECT_EQ(Logged("SetVertexShaderConstantF 12 " + std::to_string(5 * n)), n > 0);
    }
}

TEST_F(MeshTween, LightValuesInObjectSpace)
{
    Matrix scale, move;
    MatrixScaling(&scale, 2.0f, 2.0f, 2.0f);
    MatrixTranslation(&move, 100.0f, 20.0f, 0.0f);
    mesh.world = scale * move;
    SelectedLights.count = 3;
    // World (150, 20, 0) becomes ((150 - 100) / 2, 0, 0) = (25, 0, 0). Directions ignore the
    // translation and are not normalised again, so a length of 1 turns into 0.5.
    SelectedLights.lights[0] = AddLight(0, { 150, 20, 0 }, { 0, 1, 0 }, 40, 240, 0, 0, { 1.0f, 0.5f, 0.25f });
    SelectedLights.lights[1] = AddLight(2, { 100, 60, 8 }, { 0, 0, 4 }, 10, 110, 0.9f, 0.7f, { 0.0f, 1.0f, 0.0f });
    SelectedLights.lights[2] = AddLight(1, { 0, 0, 0 }, { 2, 0, 0 }, 0, 0, 0, 0, { 0.5f, 0.5f, 0.5f });
    ASSERT_TRUE(SetupMeshTween(&mesh));
    // Omni at c12: position, direction, fall-off, (c15 unused), colour.
    ExpectNear(Constant(12), { 25, 0, 0, 1 }, "omni position");
    ExpectNear(Constant(13), { 0, 0.5f, 0, 0 }, "omni direction");
    // y is the attenuation end and z is 1 / (end - start) = 1 / (240 - 40). Both stay in world
    // units although the position is in object space.
    ExpectNear(Constant(14), { 0.5f, 240, 1.0f / 200.0f, 0 }, "omni fall-off");
    ExpectNear(Constant(16), { 1.0f, 0.5f, 0.25f, 1 }, "omni colour");
    // Spot at c17, with its cone.
    ExpectNear(Constant(17), { 0, 20, 4, 1 }, "spot position");
    ExpectNear(Constant(18), { 0, 0, 2, 0 }, "spot direction");
    ExpectNear(Constant(19), { 0.5f, 110, 0.01f, 0 }, "spot fall-off");
    // x is the outer cosine and y is 1 / (inner - outer) = 1 / (0.9 - 0.7) = 5, the scale of the
    // fade between the two cones.
    EXPECT_NEAR(Constant(20).x, 0.7f, 1e-6f);
    EXPECT_NEAR(Constant(20).y, 5.0f, 1e-4f);
    EXPECT_EQ(Constant(20).z, 1.0f);
    ExpectNear(Constant(21), { 0, 1, 0, 1 }, "spot colour");
    // Directional at c22: direction and colour only.
    ExpectNear(Constant(23), { 1, 0, 0, 0 }, "directional direction");
    ExpectNear(Constant(26), { 0.5f, 0.5f, 0.5f, 1 }, "directional colour");
}

} // namespace
