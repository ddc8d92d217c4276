// Posing and skinning a crowd: 159 persons (the most a level creates) of the sample figure per frame, each posed from
// its channels (PersonMotion::SetupMeshState and UpdatePose) and skinned on the processor, against a plain loop doing
// the same key sampling, matrix products and skinning over the mesh's arrays. Items are persons; both
// sides must end with the same skinned vertices, else the benchmark reports an error.
#include "core/file_system.h"
#include "msh_writer.h"
#include "persons/person.h"
#include "persons/person_files.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "platform/os/paths.h"
#include "render/mesh.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace gfx;
namespace fs = std::filesystem;

namespace {

constexpr int kPersons = 159; // the table never creates a person in its last slot
constexpr size_t kFloatsPerVertex = 8; // position and normal, four floats each

// A data folder with the figure, and the persons created from it.
class Crowd {
public:
    Crowd()
    {
        m_dir = fs::temp_directory_path() / ("persons_bench_" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "models");
        m_old = fs::current_path();
        fs::current_path(m_dir);
        const std::vector<uint8_t> bytes = meshgen::Write(Figure());
        std::ofstream("models/figure.msh", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        os::RefreshPathIndex();
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        for (int i = 0; i < kPersons; ++i) {
            Person* p = AllocPerson(i);
            std::strcpy(p->meshPath, "models/figure.msh");
            CreatePerson("models/figure.msh", vector3(float(i) * 100.0f, 0, 0), 0.3f * float(i), false, 0, false, false,
                false, -1);
            p->usesAnimFile = 0;
            for (PersonAnimChannel& c : p->channels)
                c = PersonAnimChannel();
            p->channels[kChannelA].anim = p->channels[kChannelB].anim = 0;
        }
        mesh = Models[0]->personMotion->m_pMesh;
    }
    ~Crowd()
    {
        ReleasePersons();
        DestroyFileSystem();
        fs::current_path(m_old);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // The sample figure with the skeleton names persons use.
    static meshgen::MeshFile Figure()
    {
        meshgen::MeshFile m = meshgen::SampleFigure();
        const char* names[4] = { "Bip01", "Bip01 Pelvis", "Bip01 Spine", "Bip01 Head" };
        for (size_t b = 0; b < 4; ++b) {
            m.bones[b].name = names[b];
            m.bones[b].parent = b == 0 ? "Scene Root" : names[b - 1];
        }
        return m;
    }
    // The frame of person i at step k.
    static float Frame(int i, int64_t k) { return std::fmod(0.37f * float(i) + 0.5f * float(k), 8.9f); }

    Mesh* mesh = nullptr;
    std::vector<float> engineOut = std::vector<float>(size_t(kPersons) * 64 * kFloatsPerVertex);
    std::vector<float> plainOut = std::vector<float>(size_t(kPersons) * 64 * kFloatsPerVertex);

private:
    fs::path m_dir, m_old;
};

Crowd& TheCrowd()
{
    static Crowd crowd;
    return crowd;
}

void EngineFrame(Crowd& c, int64_t k)
{
    for (int i = 0; i < kPersons; ++i) {
        Person& p = *Models[i];
        p.channels[kChannelA].frame = p.channels[kChannelB].frame = Crowd::Frame(i, k);
        PersonMotion& m = *p.personMotion;
        m.SetupMeshState();
        m.UpdatePose();
        SkinMesh(m.m_pMesh, &c.engineOut[size_t(i) * 64 * kFloatsPerVertex], m.m_pSkin);
    }
}

// The same work as a plain loop over the mesh's arrays.
void PlainFrame(Crowd& c, int64_t k)
{
    const Mesh& m = *c.mesh;
    const AnimationSet& set = m.embeddedSet;
    Matrix model[8], skin[8];
    for (int i = 0; i < kPersons; ++i) {
        const Person& p = *Models[i];
        const float f = Crowd::Frame(i, k);
        const uint32_t f0 = uint32_t(f), f1 = std::min(f0 + 1, set.frameCount - 1);
        const float s = f - float(f0);
        Matrix root;
        MatrixRotationY(&root, p.yaw);
        for (uint32_t n = 0; n < m.boneCount; ++n) {
            const uint32_t b = m.boneOrder[n];
            const BoneTrack& t = set.tracks[b];
            Quaternion q;
            QuaternionSlerp(
                &q, &set.rotationKeys[t.rotationKeyIndices[f0]], &set.rotationKeys[t.rotationKeyIndices[f1]], s);
            Vector3 pos;
            Vec3Lerp(&pos, &set.positionKeys[t.positionKeyIndices[f0]], &set.positionKeys[t.positionKeyIndices[f1]], s);
            Matrix local;
            MatrixRotationQuaternion(&local, &q);
            local._41 = pos.x, local._42 = pos.y, local._43 = pos.z;
            model[b] = local * (n == 0 ? root : model[m.bones[b].parentIndex]);
            skin[b] = m.bones[b].inverseBind * model[b];
        }
        float* out = &c.plainOut[size_t(i) * 64 * kFloatsPerVertex];
        for (uint32_t w = 0; w < m.weightCount; ++w) {
            const VertexWeights& vw = m.weights[w];
            const Vector3 pt { m.positions[vw.vertex].x, m.positions[vw.vertex].y, m.positions[vw.vertex].z };
            const Vector3 nm { m.normals[vw.vertex].x, m.normals[vw.vertex].y, m.normals[vw.vertex].z };
            Vector3 sum;
            for (uint16_t j = 0; j < vw.count; ++j) {
                Vector3 q;
                Vec3TransformCoord(&q, &pt, &skin[vw.bones[j]]);
                sum = sum + q * vw.weights[j];
            }
            Vector3 normal;
            Vec3TransformNormal(&normal, &nm, &skin[vw.bones[0]]);
            float* o = out + size_t(vw.vertex) * kFloatsPerVertex;
            o[0] = sum.x, o[1] = sum.y, o[2] = sum.z;
            o[4] = normal.x, o[5] = normal.y, o[6] = normal.z;
        }
    }
}

// Both sides at the same step give the same positions and normals.
bool SameEndState(Crowd& c, int64_t k)
{
    EngineFrame(c, k);
    PlainFrame(c, k);
    for (size_t v = 0; v < c.engineOut.size(); ++v)
        if ((v % 4) != 3 && std::fabs(c.engineOut[v] - c.plainOut[v]) > 1e-3f)
            return false;
    return true;
}

void BM_PoseAndSkinPersons(benchmark::State& state)
{
    Crowd& c = TheCrowd();
    int64_t k = 0;
    for (auto _ : state) {
        EngineFrame(c, k++);
        benchmark::DoNotOptimize(c.engineOut.data());
    }
    if (!SameEndState(c, k))
        state.SkipWithError("the engine and the plain loop disagree");
    state.SetItemsProcessed(state.iterations() * kPersons);
}
BENCHMARK(BM_PoseAndSkinPersons)->Unit(benchmark::kMillisecond);

void BM_PoseAndSkinPlainLoop(benchmark::State& state)
{
    Crowd& c = TheCrowd();
    int64_t k = 0;
    for (auto _ : state) {
        PlainFrame(c, k++);
        benchmark::DoNotOptimize(c.plainOut.data());
    }
    if (!SameEndState(c, k))
        state.SkipWithError("the engine and the plain loop disagree");
    state.SetItemsProcessed(state.iterations() * kPersons);
}
BENCHMARK(BM_PoseAndSkinPlainLoop)->Unit(benchmark::kMillisecond);

} // namespace
