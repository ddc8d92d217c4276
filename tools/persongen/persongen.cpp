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
#include <utility>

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
    // The engine's main view keeps counter-clockwise triangles: the persons' faces turn that way outward, so
    // that the side toward the camera, and toward a light beside it, is the one drawn.
    m.indices.clear();
    for (meshgen::Subset& s : m.subsets) {
        for (size_t t = 0; t + 2 < s.indices.size(); t += 3)
            std::swap(s.indices[t + 1], s.indices[t + 2]);
        m.indices.insert(m.indices.end(), s.indices.begin(), s.indices.end());
    }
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

// Adds the right hand "Bip01 R Hand" (no vertices, no ragdoll part, last, so that the other bones keep their
// numbers), where a held tool's model hangs and from where a person's shots leave: `grip` from the parent bone,
// whose joint stands `parentHeight` above the feet. The animation sets leave it in the mesh's own pose.
void AddRightHand(meshgen::MeshFile& m, const char* parent, float parentHeight, const meshgen::Vec3& grip)
{
    meshgen::Bone hand;
    hand.name = "Bip01 R Hand";
    hand.parent = parent;
    hand.bindPose = meshgen::TranslationMatrix(grip[0], grip[1], grip[2]);
    hand.inverseBind = meshgen::TranslationMatrix(-grip[0], -(parentHeight + grip[1]), -grip[2]);
    const uint32_t gripKey = uint32_t(m.positionKeys.size());
    m.positionKeys.push_back(grip);
    hand.rotationKeys.assign(m.frameCount, 0u);
    hand.positionKeys.assign(m.frameCount, gripKey);
    m.bones.push_back(hand);
}

// The soldier: the figure 1.1 times as wide and high, walking by its clips, the rifle held at the chest, 30
// before the spine's joint (50 up), 20 above it and 12 to the right.
meshgen::MeshFile SoldierMesh()
{
    meshgen::MeshFile m = PersonMesh(1.1f, true);
    AddRightHand(m, "Bip01 Spine", 50.0f, { 30.0f, 20.0f, -12.0f });
    return m;
}

// Heights above the feet of the hero figure's joints, by bone: "Bip01", "Bip01 Pelvis", "Bip01 Spine" and
// "Bip01 Head" 25 apart up to the spine as the base animation set places them, the head 25 above the neck,
// which stands 85 above the spine, at the top of a person's chest.
constexpr float kHeroJoint[5] = { 0.0f, 25.0f, 50.0f, 160.0f, 135.0f };

// The main hero's figure: a person-sized column (feet to chest, 110 high) with the neck above it, 135 above
// the feet, and the head 25 above the neck. The hero's eye (its person file) sits just below the head bone,
// 20 above the neck: looking up and down turns it about the neck by so little that it stays inside the
// capsule, however close to a wall the hero stands. The clips of the base set turn the pelvis and the spine
// about the upright chain only, and the mesh's own clip not at all, which leaves the neck above the feet.
meshgen::MeshFile HeroMesh()
{
    meshgen::MeshFile m = PersonMesh(1.0f, false, true);
    const float rings[5] = { 0.0f, 30.0f, 60.0f, 90.0f, 110.0f };
    for (size_t v = 0; v < m.positions.size(); ++v)
        m.positions[v][1] = rings[v / 4];
    for (size_t b = 0; b < m.bones.size(); ++b) {
        m.bones[b].inverseBind = meshgen::TranslationMatrix(0.0f, -kHeroJoint[b], 0.0f);
        // The mesh's own clip holds the chain upright: a bend below the neck would carry the eye forward.
        m.bones[b].rotationKeys.assign(m.frameCount, 0u);
    }
    // The neck's own key: 85 above the spine (no animation set moves it).
    const uint32_t neckKey = uint32_t(m.positionKeys.size());
    m.positionKeys.push_back({ 0.0f, kHeroJoint[4] - kHeroJoint[2], 0.0f });
    m.bones[4].bindPose = meshgen::TranslationMatrix(0.0f, kHeroJoint[4] - kHeroJoint[2], 0.0f);
    m.bones[4].positionKeys.assign(m.frameCount, neckKey);
    // The column follows the root, the pelvis and the spine, two or three influences a ring.
    const std::vector<std::pair<uint16_t, float>> ringWeights[5] = {
        { { 0, 0.6f }, { 1, 0.4f } },
        { { 0, 0.3f }, { 1, 0.5f }, { 2, 0.2f } },
        { { 1, 0.4f }, { 2, 0.6f } },
        { { 1, 0.2f }, { 2, 0.8f } },
        { { 1, 0.1f }, { 2, 0.9f } },
    };
    for (auto& w : m.weights)
        w.influences = ringWeights[w.vertex / 4];
    // The right hand, where a held tool's model hangs: on the neck, so that the weapon turns up and down with the
    // view, 30 before it, 5 above and 12 to the right (+x forward, +z to the left): 15 below the eye, so that the
    // held tool stands in the lower right of the view.
    AddRightHand(m, "Bip01 Neck", kHeroJoint[4], { 30.0f, 5.0f, -12.0f });
    return m;
}

// The ragdoll settings of a figure: each bone's part built where the bone stands (by default 25 units up the
// chain per bone), each joint at the bone with its linear motions locked and its twist and swings limited.
std::vector<uint8_t> PersonRagdoll(float scale, const float* joints = nullptr)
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
        const float height = joints ? joints[b] : 25.0f * float(b) * scale;
        r.anchor = { 0.0f, height * 0.01f, 0.0f };
        r.pose[13] = height;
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
    ok &= Save(data / "models/persons/hero/hero.msh", meshgen::Write(HeroMesh()));
    ok &= Save(data / "models/persons/soldier/soldier.msh", meshgen::Write(SoldierMesh()));
    ok &= Save(data / "models/persons/soldier/soldier_l1.msh", meshgen::Write(SoldierMesh()));
    // The soldier's body once its head slot is lost: the same figure, drawn in place of the whole one (the
    // drawing collapses the cut-off head bone).
    ok &= Save(data / "models/persons/soldier/soldier_stump.msh", meshgen::Write(SoldierMesh()));
    ok &= Save(data / "models/persons/worker/worker.msh", meshgen::Write(PersonMesh(0.9f)));
    ok &= Save(data / "models/persons/hero/hero.rgd", PersonRagdoll(1.0f, kHeroJoint));
    ok &= Save(data / "models/persons/soldier/soldier.rgd", PersonRagdoll(1.1f));
    ok &= Save(data / "models/persons/worker/worker.rgd", PersonRagdoll(0.9f));
    ok &= Save(data / "models/animation/base/00.anm", persongen::WriteAnm(persongen::SampleBaseSet()));
    ok &= Save(data / "models/animation/base/01.anm", persongen::WriteAnm(persongen::SampleHeroWeaponSet()));
    ok &= Save(data / "models/animation/base/02.anm", persongen::WriteAnm(persongen::SampleHeroKnifeSet()));
    ok &= Save(data / "models/animation/base/03.anm", persongen::WriteAnm(persongen::SampleHeroThrowSet()));
    ok &= Save(data / "persons/hero.per", persongen::WritePer(persongen::SampleHero()));
    ok &= Save(data / "persons/soldier.per", persongen::WritePer(persongen::SampleSoldier()));
    ok &= Save(data / "persons/worker.per", persongen::WritePer(persongen::SampleWorker()));
    ok &= Save(data / "persons/teammate.per", persongen::WritePer(persongen::SampleTeamMate()));
    ok &= Save(data / "models/persons/hero/hands.msh", meshgen::Write(persongen::HeroHandsMesh()));
    ok &= Save(data / "persons/hero_hands.per", persongen::WritePer(persongen::SampleHeroHands()));
    // The hero's model per weapon slot: group and slot are the two digits of the tool's id (knife 5 in group 0,
    // slot 5; pistol 12 in group 1, slot 2; rifle 25 in group 2, slot 5; launcher 35, fire bottle 41, hand
    // grenade 60, the dart gun 45, the mine 65, held while it is laid, and the hand-held computer 70, held while it
    // is open), and the right hand holds the tool's first-person form (id + 9900).
    for (int tool : { 5, 12, 25, 35, 41, 45, 60, 65, 70 }) {
        char per[64], tol[64];
        std::snprintf(per, sizeof per, "persons/mhero_00%2.2d.per", tool);
        std::snprintf(tol, sizeof tol, "tools/tool_%4.4d.tol", 9900 + tool);
        ok &= Save(data / per, persongen::WritePer(persongen::SampleHeroWeaponModel(tol)));
    }
    return ok ? 0 : 1;
}
