#include "hero_hands.h"

#include <cmath>

namespace persongen {

namespace {

meshgen::Quat RotationAboutZ(float degrees)
{
    const float h = degrees * 0.5f * 0.017453292f;
    return { 0.0f, 0.0f, std::sin(h), std::cos(h) };
}

// A box from lo to hi whose eight corners all follow one bone.
void AddBox(meshgen::MeshFile& m, meshgen::Subset& s, const meshgen::Vec3& lo, const meshgen::Vec3& hi, uint16_t bone)
{
    const uint16_t first = uint16_t(m.positions.size());
    for (int i = 0; i < 8; ++i) {
        const meshgen::Vec3 p { (i & 4) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 1) ? hi[2] : lo[2] };
        const float nx = (i & 4) ? 1.0f : -1.0f, ny = (i & 2) ? 1.0f : -1.0f, nz = (i & 1) ? 1.0f : -1.0f;
        const float k = 1.0f / std::sqrt(3.0f);
        m.positions.push_back(p);
        m.normals.push_back({ nx * k, ny * k, nz * k });
        m.tangents.push_back({ -nz * k, 0.0f, nx * k });
        m.binormals.push_back({ 0.0f, 1.0f, 0.0f });
        m.uvs.push_back({ (i & 4) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f });
        m.weights.push_back({ uint16_t(first + i), { { bone, 1.0f } } });
    }
    // Six faces, two triangles each, wound outward.
    const int faces[6][4]
        = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
    for (const auto& f : faces)
        for (int c : { 0, 1, 2, 0, 2, 3 })
            s.indices.push_back(uint16_t(first + f[c]));
}

} // namespace

namespace {

// Where the forearms of a hands model lie: each elbow (model space) and the hand 30 further forward.
struct ArmsPose {
    meshgen::Vec3 rightElbow, leftElbow;
    bool gunBlock = false; // a block in the right hand standing for the weapon
};

constexpr float kForearm = 30.0f;

meshgen::MeshFile ArmsMesh(const ArmsPose& pose)
{
    meshgen::MeshFile m;
    meshgen::Subset skin, gun;
    const meshgen::Vec3 &r = pose.rightElbow, &l = pose.leftElbow;
    AddBox(m, skin, { r[0], r[1] - 4, r[2] - 4 }, { r[0] + kForearm, r[1] + 4, r[2] + 4 }, 1);
    AddBox(m, skin, { l[0], l[1] - 4, l[2] - 4 }, { l[0] + kForearm, l[1] + 4, l[2] + 4 }, 2);
    skin.material.diffuse = "textures/samples/checker.bmp";
    m.subsets = { skin };
    if (pose.gunBlock) {
        AddBox(m, gun, { 30, -24, -14 }, { 58, -16, -6 }, 1);
        gun.material.diffuse = "textures/samples/spot_argb.dds";
        m.subsets.push_back(gun);
    }
    for (const auto& s : m.subsets)
        m.indices.insert(m.indices.end(), s.indices.begin(), s.indices.end());

    // Frames: idle 0..29 (a slow breath), walk sway 30..59, weapon raise 60..89 (from 60 degrees down),
    // and still frames up to 109 so that the mesh carries all of its clips itself. Idle and walk go on with
    // themselves, the raise with the idle.
    m.frameCount = 110;
    m.rotationKeys = { { 0, 0, 0, 1 }, RotationAboutZ(4.0f), RotationAboutZ(-4.0f), RotationAboutZ(-60.0f),
        RotationAboutZ(-40.0f), RotationAboutZ(-20.0f) };
    // Position keys: the root, the two elbows, the idle and walk offsets of the root, the hand on its forearm.
    m.positionKeys = { { 0, 0, 0 }, r, l, { 0, 1, 0 }, { 0, -1, 0 } };
    const char* names[3] = { "Bip01", "Bip01 R Forearm", "Bip01 L Forearm" };
    for (uint16_t b = 0; b < 3; ++b) {
        meshgen::Bone bone;
        bone.name = names[b];
        bone.parent = b == 0 ? "Scene Root" : names[0];
        const meshgen::Vec3 elbow = m.positionKeys[b];
        bone.bindPose = meshgen::TranslationMatrix(elbow[0], elbow[1], elbow[2]);
        bone.inverseBind = meshgen::TranslationMatrix(-elbow[0], -elbow[1], -elbow[2]);
        for (uint32_t f = 0; f < m.frameCount; ++f) {
            uint32_t rot = 0, pos = b;
            if (b == 0 && f < 30 && (f / 15) % 2 == 1)
                pos = 3; // idle: the hands rise a little
            if (b == 0 && f >= 30 && f < 60)
                pos = (f / 5) % 2 ? 3 : 4; // walk: the hands bob
            if (b != 0 && f >= 30 && f < 60)
                rot = (f / 5) % 2 ? 1 : 2; // and sway
            if (b != 0 && f >= 60 && f < 90)
                rot = f < 70 ? 3 : (f < 80 ? 4 : 5); // raise: up from below
            bone.rotationKeys.push_back(rot);
            bone.positionKeys.push_back(pos);
        }
        bone.hitBoxHalfExtents = { 15.0f, 4.0f, 4.0f };
        bone.hitBoxOffset = elbow; // the box stands about the bone's bind position
        m.bones.push_back(bone);
    }
    m.clips.push_back({ 0, meshgen::Clip { 0.0f, 29.0f, -1.0f, 15.0f, 0 } });
    m.clips.push_back({ 9, meshgen::Clip { 30.0f, 59.0f, -1.0f, 30.0f, 9 } });
    m.clips.push_back({ 95, meshgen::Clip { 60.0f, 89.0f, -1.0f, 30.0f, 0 } });
    return m;
}

} // namespace

meshgen::MeshFile HeroHandsMesh()
{
    // Forearms from the elbows (10 forward, 25 down, 12 to each side) to the hands 30 further forward.
    return ArmsMesh({ { 10, -25, -12 }, { 10, -25, 12 }, true });
}

PerFile SampleHeroHands()
{
    PerFile f;
    f.meshPath = "models/persons/hero/hands.msh";
    f.initialHealth = 100;
    return f;
}

} // namespace persongen
