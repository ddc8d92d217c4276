// Writes the sample persons below the data folder given as the only argument: their meshes, the base
// animation set and the person files.
#include "anm_writer.h"
#include "hero_hands.h"
#include "msh_writer.h"
#include "per_writer.h"
#include "rgd_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

bool Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "persongen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The figure of the mesh samples with the skeleton names persons use; its own clips are too few, so the
// persons animate from the base set. With `origin`, a fifth root bone "tag_origin" (no vertices) carries the
// clips' root motion, so that the person walks by its clips. With `neck`, a bone "Bip01 Neck" (no vertices,
// no ragdoll part) at the spine bone's joint carries the head, which hangs 25 above it as before: the hero
// looks up and down with it. It comes last, so that the other bones keep their numbers.
meshgen::MeshFile PersonMesh(float scale, bool origin = false, bool neck = false)
{
    meshgen::MeshFile m = meshgen::SampleFigure();
    const char* names[4] = { "Bip01", "Bip01 Pelvis", "Bip01 Spine", "Bip01 Head" };
    for (size_t b = 0; b < m.bones.size() && b < 4; ++b) {
        m.bones[b].name = names[b];
        m.bones[b].parent = b == 0 ? "Scene Root" : names[b - 1];
        // Ragdoll part: an upright capsule over the bone's segment, hanging from the bone below.
        m.bones[b].ragdoll = true;
        m.bones[b].ragdollKind = 2;
        m.bones[b].ragdollPosition = { 0.0f, 12.5f * scale, 0.0f };
        m.bones[b].ragdollRotation = { 90.0f, 0.0f, 0.0f }; // the capsule's own axis is turned upright
        m.bones[b].ragdollRadius = 10.0f * scale;
        m.bones[b].ragdollHeight = 5.0f * scale;
        m.bones[b].ragdollMass = 10.0f;
        m.bones[b].ragdollParent = int32_t(b) - 1;
    }
    for (auto& p : m.positions)
        for (float& c : p)
            c *= scale;
    if (neck) {
        meshgen::Bone bone;
        bone.name = "Bip01 Neck";
        bone.parent = "Bip01 Spine";
        bone.inverseBind = meshgen::TranslationMatrix(0.0f, -50.0f, 0.0f); // at the spine bone, 50 up
        bone.rotationKeys.assign(m.frameCount, 0u);
        bone.positionKeys.assign(m.frameCount, 0u); // the figure's first key: no offset from the spine
        m.bones.push_back(bone);
        m.bones[3].parent = bone.name;
    }
    if (origin) {
        meshgen::Bone tag;
        tag.name = "tag_origin";
        tag.rotationKeys.assign(m.frameCount, 0u);
        tag.positionKeys.assign(m.frameCount, 0u); // the embedded set's first key: the origin
        m.bones.push_back(tag);
    }
    return m;
}

// The ragdoll settings of that figure: each bone's part built where the bone stands (25 units up the chain
// per bone), each joint at the bone with its linear motions locked and its twist and swings limited.
std::vector<uint8_t> PersonRagdoll(float scale)
{
    std::vector<rgdwriter::Record> records;
    for (uint32_t b = 0; b < 4; ++b) {
        rgdwriter::Record r;
        r.bone = b;
        r.motions = { 0, 0, 0, 1, 1, 1 };
        r.twistHigh = { 0.35f, 0.0f, 0.0f, 0.0f };
        r.twistLow = { -0.35f, 0.0f, 0.0f, 0.0f };
        r.swing1 = { 0.6f, 0.0f, 0.0f, 0.0f };
        r.swing2 = { 0.6f, 0.0f, 0.0f, 0.0f };
        r.anchor = { 0.0f, 0.25f * float(b) * scale, 0.0f };
        r.pose[13] = 25.0f * float(b) * scale;
        records.push_back(r);
    }
    return rgdwriter::Write(records);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: persongen <data folder>\n");
        return 2;
    }
    const std::filesystem::path data = argv[1];
    bool ok = true;
    ok &= Save(data / "models/persons/hero/hero.msh", meshgen::Write(PersonMesh(1.0f, false, true)));
    ok &= Save(data / "models/persons/soldier/soldier.msh", meshgen::Write(PersonMesh(1.1f, true)));
    ok &= Save(data / "models/persons/soldier/soldier_l1.msh", meshgen::Write(PersonMesh(1.1f, true)));
    ok &= Save(data / "models/persons/worker/worker.msh", meshgen::Write(PersonMesh(0.9f)));
    ok &= Save(data / "models/persons/hero/hero.rgd", PersonRagdoll(1.0f));
    ok &= Save(data / "models/persons/soldier/soldier.rgd", PersonRagdoll(1.1f));
    ok &= Save(data / "models/persons/worker/worker.rgd", PersonRagdoll(0.9f));
    ok &= Save(data / "models/animation/base/00.anm", persongen::WriteAnm(persongen::SampleBaseSet()));
    ok &= Save(data / "persons/hero.per", persongen::WritePer(persongen::SampleHero()));
    ok &= Save(data / "persons/soldier.per", persongen::WritePer(persongen::SampleSoldier()));
    ok &= Save(data / "persons/worker.per", persongen::WritePer(persongen::SampleWorker()));
    ok &= Save(data / "models/persons/hero/hands.msh", meshgen::Write(persongen::HeroHandsMesh()));
    ok &= Save(data / "persons/hero_hands.per", persongen::WritePer(persongen::SampleHeroHands()));
    return ok ? 0 : 1;
}
