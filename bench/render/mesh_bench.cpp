// Mesh posing and skinning.
//  - SkinMesh over 10,000 vertices with four influences each, against a plain loop of the same weighted point
//    and direction transforms written inline over the same arrays (items = vertices).
//  - DrawMesh of 200 instances of the sample figure on the recording device, against posing the
//    same bones with plain slerp, lerp and matrix products and issuing the same device calls
//    (items = instances).
// Both sides of each pair must end in the same state, else the benchmark reports an error.
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/math_helpers.h"
#include "msh_writer.h"
#include "platform/gfx/device.h"
#include "platform/gfx/recording.h"
#include "platform/os/paths.h"
#include "render/console_vars.h"
#include "render/effect_table.h"
#include "render/mesh.h"
#include "render/mesh_stream.h"
#include "render/shader_tables.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace gfx;
namespace fs = std::filesystem;

namespace {

// A data folder of its own with the mesh files the benchmarks read.
class BenchData {
public:
    // Moves the whole process into a temporary folder, because the meshes are loaded by relative
    // names. The files are written before the path index is refreshed so that they are on disk
    // when it is rebuilt.
    BenchData()
    {
        // The process id keeps runs at the same time out of each other's folder.
        m_dir = fs::temp_directory_path() / ("mesh_bench_" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "meshes");
        m_old = fs::current_path();
        fs::current_path(m_dir);
        Write("meshes/crowd.msh", Crowd());
        Write("meshes/figure.msh", meshgen::SampleFigure());
        os::RefreshPathIndex();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
    }
    ~BenchData()
    {
        DestroyFileSystem();
        // The old working directory is restored before the folder is deleted. The error_code
        // overload keeps a failed removal from throwing out of the destructor.
        fs::current_path(m_old);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

private:
    static void Write(const char* name, const meshgen::MeshFile& file)
    {
        const std::vector<uint8_t> bytes = meshgen::Write(file);
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // 10,000 vertices on a 100 x 100 sheet, 32 bones, four influences per vertex.
    static meshgen::MeshFile Crowd()
    {
        meshgen::MeshFile m;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                m.positions.push_back({ float(x), float(y), 0.0f });
                m.normals.push_back({ 0.0f, 0.0f, -1.0f });
                m.uvs.push_back({ x / 100.0f, y / 100.0f });
            }
        // Triangles cover only the first strip of the sheet: 99 quads, 594 indices, the highest
        // being 98 + 101 = 199. PlainSkin walks the weights and not the indices, so it still
        // handles all 10,000 vertices.
        for (int i = 0; i < 99; ++i)
            for (uint16_t k : { 0, 100, 101, 0, 101, 1 })
                m.indices.push_back(uint16_t(i + k));
        // A chain in which each bone sits 3 units above its parent. Bone 5 is therefore at y = 15
        // and its inverse bind moves by -15, which cancels the bind pose.
        for (int b = 0; b < 32; ++b) {
            meshgen::Bone bone;
            bone.name = "bone" + std::to_string(b);
            bone.parent = b == 0 ? "Scene Root" : "bone" + std::to_string(b - 1);
            bone.bindPose = meshgen::TranslationMatrix(0.0f, b == 0 ? 0.0f : 3.0f, 0.0f);
            bone.inverseBind = meshgen::TranslationMatrix(0.0f, -3.0f * float(b), 0.0f);
            m.bones.push_back(bone);
        }
        for (uint16_t v = 0; v < 10000; ++v) {
            // All 100 vertices of a sheet row share their four bones. The modulus 29 keeps b + 3
            // within the 32 bones: row 28 uses bones 28 to 31 and row 29 starts again at 0. The
            // weights add up to 1.
            const uint16_t b = uint16_t((v / 100) % 29);
            m.weights.push_back({ v,
                { { b, 0.4f }, { uint16_t(b + 1), 0.3f }, { uint16_t(b + 2), 0.2f }, { uint16_t(b + 3), 0.1f } } });
        }
        m.subsets.push_back({ m.indices, {} });
        return m;
    }
    fs::path m_dir, m_old;
};

// Writes the skinning matrices directly, in place of an animated pose. Every bone gets its own
// turn and shift (bone 31 turns 0.31 radians and moves 31 along x), so a mixed-up influence
// changes the result.
void Pose(Mesh& m)
{
    for (uint32_t b = 0; b < m.boneCount; ++b) {
        Matrix r;
        MatrixRotationZ(&r, 0.01f * float(b));
        m.skinning[b] = r;
        m.skinning[b]._41 = float(b);
    }
}

// The same skinning as a plain loop: weighted affine point transforms written out inline (bone matrices are
// affine, so no division by w), the first influence's direction.
void PlainSkin(const Mesh& m, std::vector<float>& out)
{
    for (uint32_t i = 0; i < m.weightCount; ++i) {
        const VertexWeights& w = m.weights[i];
        const float px = m.positions[w.vertex].x, py = m.positions[w.vertex].y, pz = m.positions[w.vertex].z;
        float sx = 0.0f, sy = 0.0f, sz = 0.0f;
        for (uint16_t k = 0; k < w.count; ++k) {
            const Matrix& b = m.skinning[w.bones[k]];
            const float f = w.weights[k];
            // Vectors are rows here, so the translation is in _41 to _43. The sum isn't divided by
            // the total weight, so the weights must add up to 1 already.
            sx += f * (px * b._11 + py * b._21 + pz * b._31 + b._41);
            sy += f * (px * b._12 + py * b._22 + pz * b._32 + b._42);
            sz += f * (px * b._13 + py * b._23 + pz * b._33 + b._43);
        }
        // The normal follows the first listed bone alone, unweighted, and leaves out the
        // translation because it is a direction.
        const Matrix& b = m.skinning[w.bones[0]];
        const float nx = m.normals[w.vertex].x, ny = m.normals[w.vertex].y, nz = m.normals[w.vertex].z;
        // Each vertex takes eight floats: position in 0 to 2, direction in 4 to 6. Slots 3 and 7
        // are left as they were.
        float* o = &out[size_t(w.vertex) * 8];
        o[0] = sx, o[1] = sy, o[2] = sz;
        o[4] = nx * b._11 + ny * b._21 + nz * b._31;
        o[5] = nx * b._12 + ny * b._22 + nz * b._32;
        o[6] = nx * b._13 + ny * b._23 + nz * b._33;
    }
}

// Compares only the six floats per vertex that PlainSkin writes. The tolerance of 0.001 allows for
// rounding when the two sides add in a different order. Both arrays must have the same length.
bool SameXyz(const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t v = 0; v < a.size() / 8; ++v)
        for (size_t k : { 0, 1, 2, 4, 5, 6 })
            if (std::fabs(a[v * 8 + k] - b[v * 8 + k]) > 1e-3f)
                return false;
    return true;
}

void BM_SkinMesh(benchmark::State& state)
{
    BenchData data;
    Mesh m;
    LoadMeshFile(m, "meshes/crowd.msh", 0, 0, 0, 1);
    if (!m.loaded) {
        state.SkipWithError("mesh not loaded");
        return;
    }
    // Posed once before the loop, so the timing covers skinning alone.
    Pose(m);
    std::vector<float> out(size_t(m.vertexCount) * 8, 0.0f), check(out.size(), 0.0f);
    for (auto _ : state) {
        SkinMesh(&m, out.data(), m.skinning);
        // Makes the compiler treat the output as read, so the writes of an iteration can't be
        // dropped or merged with the next.
        benchmark::ClobberMemory();
    }
    // The reference is computed after the timed loop and compared with what the last iteration
    // left in out.
    PlainSkin(m, check);
    if (!SameXyz(out, check))
        state.SkipWithError("SkinMesh and the plain loop differ");
    state.SetItemsProcessed(int64_t(state.iterations()) * m.vertexCount);
}
BENCHMARK(BM_SkinMesh)->Unit(benchmark::kMicrosecond);

void BM_SkinPlainLoop(benchmark::State& state)
{
    BenchData data;
    Mesh m;
    LoadMeshFile(m, "meshes/crowd.msh", 0, 0, 0, 1);
    if (!m.loaded) {
        state.SkipWithError("mesh not loaded");
        return;
    }
    Pose(m);
    std::vector<float> out(size_t(m.vertexCount) * 8, 0.0f), check(out.size(), 0.0f);
    for (auto _ : state) {
        PlainSkin(m, out);
        benchmark::ClobberMemory();
    }
    // The roles are swapped here: SkinMesh gives the reference for the plain loop, so a mismatch
    // is reported by both benchmarks.
    SkinMesh(&m, check.data(), m.skinning);
    if (!SameXyz(out, check))
        state.SkipWithError("SkinMesh and the plain loop differ");
    state.SetItemsProcessed(int64_t(state.iterations()) * m.vertexCount);
}
BENCHMARK(BM_SkinPlainLoop)->Unit(benchmark::kMicrosecond);

constexpr int kInstances = 200;

// A recording device with the deferred effect of the repository's data and the mesh declarations.
struct DrawSetup {
    Ref<Adapter> adapter;
    Ref<Device> device;
    std::unique_ptr<Mesh> mesh;
    AnimChannel channel;
    bool ok = false;

    // Needs a live BenchData, since the shader copy and the figure are reached by relative paths
    // in its folder. Any early return leaves ok false, and the benchmarks then stop with an error.
    explicit DrawSetup(const fs::path& repoData)
    {
        adapter = Ref<Adapter>(CreateAdapter(Backend::Recording));
        PresentParameters pp;
        if (!adapter || adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, 0, &pp, device.put()) != GFX_OK)
            return;
        D3DDevice = device.get();
        RendererMode = 1;
        BumpEnabled = 1;
        HwSkinning = 1;
        // The shader file is copied into the temporary folder and the index refreshed before the
        // effects are created, so that they can find it by its relative name.
        fs::create_directories("pshaders");
        fs::copy_file(
            repoData / "pshaders/deffered.psh", "pshaders/deffered.psh", fs::copy_options::overwrite_existing);
        os::RefreshPathIndex();
        CreateDeferredEffects();
        // Slot 30 is the declaration that BM_DrawInstancesPlain binds itself.
        for (int slot : { 15, 18, 19, 30, 31 })
            device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Main, slot), &VertexDecls[slot]);
        for (int slot : { 2, 6 })
            device->CreateVertexDeclaration(VertexDeclElements(VertexDeclTable::Model, slot), &ModelVertexDecls[slot]);
        mesh = std::make_unique<Mesh>();
        LoadMeshFile(*mesh, "meshes/figure.msh", 0, 0, 0, 0);
        // Both channels point at the one member, so setting channel.frame changes the two
        // together. The channel has to live as long as the mesh uses it.
        mesh->channelA = mesh->channelB = &channel;
        ok = mesh->loaded && DeferredEffectSet.Slot(0);
    }
    // The open pass is ended while its effect still exists. Mesh, stream buffer, effects and
    // tables go next, and the device and adapter last, as members released after this body.
    ~DrawSetup()
    {
        EndBatch();
        mesh.reset();
        if (MeshStreamBuffer)
            MeshStreamBuffer->Release();
        // The buffer is a global, so pointer and size are cleared to keep the next DrawSetup from
        // using one that belonged to this device.
        MeshStreamBuffer = nullptr;
        MeshStreamBufferBytes = 0;
        ReleaseAllEffects();
        ReleaseShaderTables();
        D3DDevice = nullptr;
    }
    // Ends the pass still open on the current effect after a run of DrawMesh calls. Setting both
    // indices to -1 marks that none is open, so a second call, such as the destructor's, relies on
    // Slot(-1) giving null.
    static void EndBatch()
    {
        if (Effect* fx = DeferredEffectSet.Slot(CurrentEffectSlot)) {
            fx->EndPass();
            fx->End();
        }
        CurrentEffectSlot = CurrentTechniqueCell = -1;
    }
};

fs::path RepoData()
{
    const char* env = std::getenv("ENGINE_DATA_DIR");
    // The environment variable takes precedence over the data folder of the source tree fixed at
    // build time.
    return env ? fs::path(env) : fs::path(ENGINE_SOURCE_DIR) / "data";
}

void BM_DrawMeshInstances(benchmark::State& state)
{
    BenchData data;
    // Declared after data so that it is destroyed first, while the temporary folder is still there
    // and current.
    DrawSetup setup(RepoData());
    if (!setup.ok) {
        state.SkipWithError("no figure or no deferred effect");
        return;
    }
    Recorder* rec = GetRecorder(setup.device.get());
    for (auto _ : state) {
        // Emptied on every iteration, so the record doesn't grow and the count checked after the
        // loop is that of one iteration.
        rec->Clear();
        for (int i = 0; i < kInstances; ++i) {
            // Frames run from 0 to 9 and repeat, so neighbouring instances differ in pose:
            // instance 13 shows frame 3.
            setup.channel.frame = float(i % 10);
            setup.mesh->worldPosition = { float(i), 0.0f, 0.0f };
            DrawMesh(setup.mesh.get(), false, false, false);
        }
        // Inside the timed loop because the plain side also ends its pass on each iteration.
        DrawSetup::EndBatch();
    }
    if (rec->DrawCount() != size_t(kInstances) * setup.mesh->subsetCount)
        state.SkipWithError("wrong number of draws");
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_DrawMeshInstances)->Unit(benchmark::kMicrosecond);

// The same poses and draws written straight against the math library, the effect and the device.
void BM_DrawInstancesPlain(benchmark::State& state)
{
    BenchData data;
    DrawSetup setup(RepoData());
    if (!setup.ok) {
        state.SkipWithError("no figure or no deferred effect");
        return;
    }
    Mesh& m = *setup.mesh;
    Recorder* rec = GetRecorder(setup.device.get());
    Effect* fx = DeferredEffectSet.Slot(0);
    // The technique depends on the mesh's largest influence count: with four influences the cell
    // is 122.
    const int cell = 118 + m.maxInfluences;
    std::vector<Matrix> model(m.boneCount), palette(m.paletteSize);
    const Matrix view = Matrix::Identity();
    for (auto _ : state) {
        rec->Clear();
        uint32_t passes = 0;
        // One technique and one pass enclose all 200 instances; only parameters and device state
        // change between them.
        fx->SetTechnique(DeferredEffectSet.Cell(0, cell));
        fx->Begin(&passes, 1);
        fx->BeginPass(0);
        for (int i = 0; i < kInstances; ++i) {
            const float f = float(i % 10);
            for (uint32_t k = 0; k < m.boneCount; ++k) {
                // boneOrder has to list parents before children, because model[parent] is read
                // below and must already hold this instance's matrix.
                const uint32_t b = m.boneOrder[k];
                const BoneTrack& t = m.embeddedSet.tracks[b];
                const uint32_t f0 = uint32_t(f);
                Quaternion q;
                Vector3 p;
                // f is a whole number, so no blending between keys is needed: both ends are the
                // same key and the factor is 0. The slerp costs its time but yields that key's
                // rotation.
                QuaternionSlerp(&q, &m.embeddedSet.rotationKeys[t.rotationKeyIndices[f0]],
                    &m.embeddedSet.rotationKeys[t.rotationKeyIndices[f0]], 0.0f);
                p = m.embeddedSet.positionKeys[t.positionKeyIndices[f0]];
                Matrix local;
                MatrixRotationQuaternion(&local, &q);
                local._41 = p.x, local._42 = p.y, local._43 = p.z;
                // With row vectors the local matrix comes first and the parent's second. A
                // negative parentIndex marks a root, whose local matrix is already its model
                // matrix.
                model[b] = m.bones[b].parentIndex >= 0 ? local * model[m.bones[b].parentIndex] : local;
            }
            for (uint32_t k = 0; k < m.paletteSize; ++k)
                palette[k] = m.bones[m.paletteBones[k]].inverseBind * model[m.paletteBones[k]];
            Matrix world;
            MatrixTranslation(&world, float(i), 0.0f, 0.0f);
            fx->SetMatrixArray(DeferredEffectSet.Cell(0, 46), palette.data(), int(palette.size()));
            fx->SetMatrix(DeferredEffectSet.Cell(0, 0), world * view);
            fx->SetMatrix(DeferredEffectSet.Cell(0, 6), world);
            // The parameters changed while the pass is open, so they must be committed before the
            // draws or those would use the previous instance's matrices.
            fx->CommitChanges();
            D3DDevice->SetVertexDeclaration(VertexDecls[30]);
            D3DDevice->SetStreamSource(0, m.paletteBuffer, 0, m.paletteStride);
            D3DDevice->SetStreamSource(1, m.texCoordBuffer, 0, 8);
            for (uint32_t s = 0; s < m.subsetCount; ++s) {
                D3DDevice->SetRenderState(RS_CULLMODE, CULL_CW);
                D3DDevice->SetIndices(m.subsetIndexBuffers[s]);
                D3DDevice->SetTexture(0, nullptr);
                D3DDevice->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.subsetTriangleCounts[s]);
            }
        }
        fx->EndPass();
        fx->End();
    }
    if (rec->DrawCount() != size_t(kInstances) * m.subsetCount)
        state.SkipWithError("wrong number of draws");
    // Both sides pose the last instance alike.
    setup.channel.frame = float((kInstances - 1) % 10);
    m.drawMode = 3;
    // Placed after the draw count check because it records draws of its own. palette still holds
    // the last instance, number 199 at frame 9, which is the frame DrawMesh gets here. The pass it
    // may leave open is ended by setup's destructor.
    DrawMesh(&m, false, false, false);
    for (uint32_t k = 0; k < m.paletteSize; ++k)
        for (int e = 0; e < 16; ++e)
            if (std::fabs(m.skinning[m.paletteBones[k]].data()[e] - palette[k].data()[e]) > 1e-4f)
                state.SkipWithError("the plain pose differs from DrawMesh's");
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_DrawInstancesPlain)->Unit(benchmark::kMicrosecond);

} // namespace
