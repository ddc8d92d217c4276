#include "weapon_meshes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace meshgen {

namespace {

constexpr float kMinColliderHalf = 2.5f;

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
}

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
}

Vec3 Unit(const Vec3& v)
{
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return l > 0.0f ? Vec3 { v[0] / l, v[1] / l, v[2] / l } : Vec3 { 0.0f, 1.0f, 0.0f };
}

// Appends a flat polygon (3 or 4 corners, fanned from the first) to the mesh and the subset.
void AddFace(MeshFile& m, Subset& s, std::initializer_list<Vec3> corners)
{
    const std::vector<Vec3> c(corners);
    const Vec3 n = Unit(Cross(Sub(c[1], c[0]), Sub(c[2], c[0])));
    const Vec3 t = Unit(Sub(c[1], c[0]));
    const Vec3 b = Cross(n, t);
    const uint16_t base = uint16_t(m.positions.size());
    const std::array<float, 2> uvs[4] = { { 0, 1 }, { 0, 0 }, { 1, 0 }, { 1, 1 } };
    for (size_t i = 0; i < c.size(); ++i) {
        m.positions.push_back(c[i]);
        m.normals.push_back(n);
        m.tangents.push_back(t);
        m.binormals.push_back(b);
        m.uvs.push_back(uvs[i % 4]);
    }
    for (uint16_t i = 1; i + 1 < c.size(); ++i)
        for (uint16_t k : { uint16_t(0), i, uint16_t(i + 1) }) {
            s.indices.push_back(uint16_t(base + k));
            m.indices.push_back(uint16_t(base + k));
        }
}

// An axis-aligned box from lo to hi, each face's corners clockwise seen from outside (drawn from both sides).
void AddBox(MeshFile& m, Subset& s, const Vec3& lo, const Vec3& hi)
{
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    AddFace(m, s, { { x0, y0, z0 }, { x0, y1, z0 }, { x1, y1, z0 }, { x1, y0, z0 } });
    AddFace(m, s, { { x1, y0, z1 }, { x1, y1, z1 }, { x0, y1, z1 }, { x0, y0, z1 } });
    AddFace(m, s, { { x0, y0, z1 }, { x0, y1, z1 }, { x0, y1, z0 }, { x0, y0, z0 } });
    AddFace(m, s, { { x1, y0, z0 }, { x1, y1, z0 }, { x1, y1, z1 }, { x1, y0, z1 } });
    AddFace(m, s, { { x0, y1, z0 }, { x0, y1, z1 }, { x1, y1, z1 }, { x1, y1, z0 } });
    AddFace(m, s, { { x0, y0, z1 }, { x0, y0, z0 }, { x1, y0, z0 }, { x1, y0, z1 } });
}

// One rigid bone over every vertex, a box collider and hit box around the whole model, the subsets drawn from
// both sides (the model is seen from every angle in the hand and on the ground).
MeshFile Finish(MeshFile m, std::vector<Subset> subsets, const char* bone, int32_t gameMaterial)
{
    Vec3 lo { 1e9f, 1e9f, 1e9f }, hi { -1e9f, -1e9f, -1e9f };
    for (const Vec3& p : m.positions)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    const Vec3 centre { (lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f };
    Vec3 half { (hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f };
    m.version = 258;
    Bone b;
    b.name = bone;
    for (uint16_t v = 0; v < m.positions.size(); ++v)
        b.rigidVertices.push_back(v);
    b.hitBoxHalfExtents = half;
    b.hitBoxOffset = centre;
    m.bones = { b };
    // The collider is at least 5 cm thick: a thinner box dropped onto the floor from a little height passes
    // through it between two physics steps.
    for (float& h : half)
        h = std::max(h, kMinColliderHalf);
    m.colliders = { { 0, centre, half, { 0, 0, 0 }, 0, 0.0f, 0.0f } };
    for (Subset& s : subsets)
        s.material.cull = 0;
    m.subsets = std::move(subsets);
    m.oldMaterial = m.subsets.front().material;
    m.oldCull = 0;
    m.gameMaterial = gameMaterial;
    m.lodDistance = 2000.0f;
    return m;
}

Subset Textured(const char* texture)
{
    Subset s;
    s.material.diffuse = texture;
    return s;
}

constexpr char kMetal[] = "textures/eff/gray.bmp";
constexpr char kBrass[] = "textures/eff/brass.bmp";
constexpr char kGrip[] = "textures/samples/checker.bmp";
constexpr char kPdaScreen[] = "textures/Interface/cpc_screen.dds";
constexpr int32_t kMetalMaterial = 2;

} // namespace

MeshFile PistolMesh()
{
    MeshFile m;
    Subset metal = Textured(kMetal), grip = Textured(kGrip);
    AddBox(m, metal, { -3.0f, 0.0f, -1.4f }, { kPistolMuzzle[0], 3.5f, 1.4f }); // slide over the barrel
    AddBox(m, metal, { 1.5f, -2.5f, -0.5f }, { 5.0f, 0.0f, 0.5f }); // trigger guard
    AddBox(m, grip, { -2.5f, -10.0f, -1.5f }, { 1.5f, 0.0f, 1.5f }); // grip in the hand
    return Finish(m, { metal, grip }, "Weapon", kMetalMaterial);
}

MeshFile RifleMesh()
{
    MeshFile m;
    Subset metal = Textured(kMetal), wood = Textured(kGrip);
    AddBox(m, wood, { -24.0f, -5.0f, -2.0f }, { -6.0f, 2.0f, 2.0f }); // stock
    AddBox(m, metal, { -6.0f, -1.0f, -2.2f }, { 18.0f, 4.0f, 2.2f }); // receiver
    AddBox(m, metal, { 18.0f, 1.0f, -0.8f }, { kRifleMuzzle[0], 3.0f, 0.8f }); // barrel
    AddBox(m, metal, { 6.0f, -13.0f, -1.5f }, { 11.0f, -1.0f, 1.5f }); // magazine
    AddBox(m, wood, { -3.0f, -9.0f, -1.5f }, { 1.0f, -1.0f, 1.5f }); // pistol grip
    AddBox(m, wood, { 18.0f, -1.5f, -1.6f }, { 30.0f, 1.0f, 1.6f }); // handguard for the other hand
    AddBox(m, metal, { 24.0f, -2.5f, -1.0f }, { kRifleLaser[0], 0.0f, 1.0f }); // laser lamp under the barrel
    return Finish(m, { metal, wood }, "Weapon", kMetalMaterial);
}

MeshFile KnifeMesh()
{
    MeshFile m;
    Subset blade = Textured(kMetal), handle = Textured(kGrip);
    AddBox(m, handle, { -5.0f, -1.2f, -1.0f }, { 4.0f, 1.2f, 1.0f });
    AddBox(m, blade, { 4.0f, -2.5f, -1.3f }, { 5.0f, 2.5f, 1.3f }); // guard
    // The blade: a flat wedge from the guard to the point, its back straight and its edge rising to the tip.
    const float back = 1.6f, edge = -1.4f, tip = 24.0f, w = 0.3f;
    AddFace(m, blade, { { 5, edge, -w }, { 5, back, -w }, { tip, back, 0 } });
    AddFace(m, blade, { { 5, back, w }, { 5, edge, w }, { tip, back, 0 } });
    AddFace(m, blade, { { 5, back, -w }, { 5, back, w }, { tip, back, 0 } });
    AddFace(m, blade, { { 5, edge, w }, { 5, edge, -w }, { tip, back, 0 } });
    return Finish(m, { handle, blade }, "Weapon", kMetalMaterial);
}

MeshFile LauncherMesh()
{
    MeshFile m;
    Subset tube = Textured(kMetal), grip = Textured(kGrip);
    const float x1 = kLauncherMuzzle[0], y = kLauncherMuzzle[1];
    AddBox(m, tube, { -35.0f, y - 5.0f, -5.0f }, { x1, y + 5.0f, 5.0f }); // the tube over the shoulder
    AddBox(m, tube, { 10.0f, y + 5.0f, -1.0f }, { 18.0f, y + 9.0f, 1.0f }); // sight
    AddBox(m, grip, { -2.5f, -10.0f, -1.5f }, { 1.5f, y - 5.0f, 1.5f }); // grip in the hand
    AddBox(m, grip, { 22.0f, -8.0f, -1.5f }, { 26.0f, y - 5.0f, 1.5f }); // front grip
    return Finish(m, { tube, grip }, "Weapon", kMetalMaterial);
}

MeshFile DartGunMesh()
{
    MeshFile m;
    Subset metal = Textured(kMetal), grip = Textured(kGrip);
    const float x1 = kDartGunMuzzle[0], y = kDartGunMuzzle[1];
    AddBox(m, metal, { -4.0f, y - 1.0f, -1.0f }, { x1, y + 1.0f, 1.0f }); // the barrel
    AddBox(m, metal, { 4.0f, y - 5.0f, -1.8f }, { 26.0f, y - 1.0f, 1.8f }); // the gas bottle under it
    AddBox(m, grip, { -2.5f, -10.0f, -1.5f }, { 1.5f, y - 1.0f, 1.5f }); // grip in the hand
    AddBox(m, grip, { -20.0f, -4.0f, -1.5f }, { -4.0f, y + 1.0f, 1.5f }); // short stock
    return Finish(m, { metal, grip }, "Weapon", kMetalMaterial);
}

MeshFile GrenadeMesh()
{
    MeshFile m;
    Subset body = Textured(kGrip), fuse = Textured(kMetal);
    AddBox(m, body, { -3.0f, -4.0f, -3.0f }, { 3.0f, 4.0f, 3.0f });
    AddBox(m, fuse, { -1.0f, 4.0f, -1.0f }, { 1.0f, 6.0f, 1.0f }); // the fuse head
    AddBox(m, fuse, { 1.0f, -2.0f, -0.5f }, { 3.5f, 5.5f, 0.5f }); // its lever along the body
    return Finish(m, { body, fuse }, "Weapon", kMetalMaterial);
}

MeshFile MolotovMesh()
{
    MeshFile m;
    Subset glass = Textured(kMetal), rag = Textured(kGrip);
    AddBox(m, glass, { -3.5f, -8.0f, -3.5f }, { 3.5f, 6.0f, 3.5f }); // the bottle
    AddBox(m, glass, { -1.2f, 6.0f, -1.2f }, { 1.2f, 11.0f, 1.2f }); // its neck
    AddBox(m, rag, { -1.5f, 11.0f, -1.5f }, { 1.5f, 15.0f, 1.5f }); // the rag in it
    return Finish(m, { glass, rag }, "Weapon", 0);
}

MeshFile MineMesh()
{
    MeshFile m;
    Subset casing = Textured(kMetal), top = Textured(kGrip);
    // An octagonal charge 16 across and 4 high with a fuse cap on top.
    const float r = 8.0f, h = 4.0f, k = r * 0.4142f;
    const Vec3 ring[8] = { { r, 0, k }, { k, 0, r }, { -k, 0, r }, { -r, 0, k }, { -r, 0, -k }, { -k, 0, -r },
        { k, 0, -r }, { r, 0, -k } };
    for (int i = 0; i < 8; ++i) {
        const Vec3 &a = ring[i], &b = ring[(i + 1) % 8];
        AddFace(m, casing, { { a[0], 0, a[2] }, { a[0], h, a[2] }, { b[0], h, b[2] }, { b[0], 0, b[2] } });
        AddFace(m, top, { { 0, h, 0 }, { b[0], h, b[2] }, { a[0], h, a[2] } });
        AddFace(m, casing, { { 0, 0, 0 }, { a[0], 0, a[2] }, { b[0], 0, b[2] } });
    }
    AddBox(m, casing, { -2.0f, h, -2.0f }, { 2.0f, h + 1.5f, 2.0f });
    return Finish(m, { casing, top }, "Mine", kMetalMaterial);
}

MeshFile MedkitMesh()
{
    MeshFile m;
    Subset box = Textured(kGrip), cross = Textured(kMetal);
    AddBox(m, box, { -12.0f, 0.0f, -8.0f }, { 12.0f, 8.0f, 8.0f });
    AddBox(m, cross, { -6.0f, 8.0f, -1.5f }, { 6.0f, 8.5f, 1.5f }); // the cross on the lid
    AddBox(m, cross, { -1.5f, 8.0f, -6.0f }, { 1.5f, 8.5f, 6.0f });
    AddBox(m, cross, { -4.0f, 8.0f, -1.0f }, { 4.0f, 10.0f, 1.0f }); // the handle
    return Finish(m, { box, cross }, "Item", 0);
}

MeshFile PdaMesh()
{
    MeshFile m;
    Subset body = Textured(kGrip), screen = Textured(kPdaScreen);
    screen.material.loadOption = 1; // the game draws the PDA's pages into this texture
    screen.material.selfIllum = 1; // a lit display
    // Held up before the eyes to be read: a flat case 14 wide and 20 tall, from 6 below the grip to 14 above it
    // and 5 to 19 to its left (the hand is below and right of the view's middle), its face towards the viewer (-x).
    AddBox(m, body, { 0.0f, -6.0f, 5.0f }, { 2.0f, 14.0f, 19.0f });
    // The screen just before the face: 381 x 511 texels of the 512 x 512 texture, its left edge at +z.
    AddFace(m, screen,
        { { -0.1f, -4.5f, 18.35f }, { -0.1f, 12.5f, 18.35f }, { -0.1f, 12.5f, 5.65f }, { -0.1f, -4.5f, 5.65f } });
    for (size_t i = m.uvs.size() - 4; i < m.uvs.size(); ++i) {
        m.uvs[i][0] *= 381.0f / 512.0f;
        m.uvs[i][1] *= 511.0f / 512.0f;
    }
    return Finish(m, { body, screen }, "Item", 0);
}

MeshFile RocketMesh()
{
    MeshFile m;
    Subset body = Textured(kMetal);
    AddBox(m, body, { -15.0f, -3.0f, -3.0f }, { 10.0f, 3.0f, 3.0f });
    AddFace(m, body, { { 10, -3, -3 }, { 10, 3, -3 }, { 18, 0, 0 } }); // the nose
    AddFace(m, body, { { 10, 3, -3 }, { 10, 3, 3 }, { 18, 0, 0 } });
    AddFace(m, body, { { 10, 3, 3 }, { 10, -3, 3 }, { 18, 0, 0 } });
    AddFace(m, body, { { 10, -3, 3 }, { 10, -3, -3 }, { 18, 0, 0 } });
    AddBox(m, body, { -15.0f, -6.0f, -0.3f }, { -9.0f, 6.0f, 0.3f }); // fins
    AddBox(m, body, { -15.0f, -0.3f, -6.0f }, { -9.0f, 0.3f, 6.0f });
    MeshFile out = Finish(m, { body }, "Rocket", kMetalMaterial);
    out.colliders.clear(); // drawn only: the flight tests its own segment
    return out;
}

MeshFile DartMesh()
{
    MeshFile m;
    Subset body = Textured(kMetal);
    AddBox(m, body, { -6.0f, -0.3f, -0.3f }, { 4.0f, 0.3f, 0.3f });
    AddFace(m, body, { { 4, -0.3f, -0.3f }, { 4, 0.3f, -0.3f }, { 6, 0, 0 } });
    AddFace(m, body, { { 4, 0.3f, 0.3f }, { 4, -0.3f, 0.3f }, { 6, 0, 0 } });
    MeshFile out = Finish(m, { body }, "Dart", kMetalMaterial);
    out.colliders.clear();
    return out;
}

MeshFile MuzzleFlashMesh(float length, float radius)
{
    MeshFile m;
    Subset fire = Textured("textures/particles/muzzle_flash.dds"); // its flame in the colour, black around it
    fire.material.blend = 3; // added to what lies behind
    fire.material.selfIllum = 1;
    const float r0 = radius * 0.25f;
    // Two crossed fins along the barrel axis and a star facing forward.
    AddFace(m, fire, { { 0, -r0, 0 }, { 0, r0, 0 }, { length, radius, 0 }, { length, -radius, 0 } });
    AddFace(m, fire, { { 0, 0, -r0 }, { 0, 0, r0 }, { length, 0, radius }, { length, 0, -radius } });
    const float x = length * 0.3f;
    AddFace(
        m, fire, { { x, -radius, -radius }, { x, radius, -radius }, { x, radius, radius }, { x, -radius, radius } });
    MeshFile out = Finish(m, { fire }, "Flash", 0);
    out.colliders.clear(); // light only: nothing to collide with
    return out;
}

MeshFile DebrisChipMesh(float size, const char* texture, int32_t gameMaterial)
{
    MeshFile m;
    Subset s = Textured(texture);
    // A lopsided double pyramid: four corners round the middle, a peak above and a flatter one below.
    const float h = size * 0.5f;
    const Vec3 top { 0.1f * size, h, 0.0f }, bottom { -0.1f * size, -0.6f * h, 0.1f * size };
    const Vec3 ring[4]
        = { { h, 0, 0 }, { 0, 0.1f * size, 0.7f * h }, { -0.8f * h, 0, 0 }, { 0, -0.1f * size, -0.9f * h } };
    for (int i = 0; i < 4; ++i) {
        const Vec3 &a = ring[i], &b = ring[(i + 1) % 4];
        AddFace(m, s, { a, top, b });
        AddFace(m, s, { b, bottom, a });
    }
    return Finish(m, { s }, "Chip", gameMaterial);
}

MeshFile ShellCasingMesh(float radius, float length)
{
    MeshFile m;
    Subset brass = Textured(kBrass);
    constexpr int kSides = 8;
    constexpr float kTurn = 6.2831853f / kSides;
    const float y0 = -length * 0.5f, y1 = length * 0.5f;
    for (int i = 0; i < kSides; ++i) {
        const float ax = radius * std::cos(kTurn * i), az = radius * std::sin(kTurn * i);
        const float bx = radius * std::cos(kTurn * (i + 1)), bz = radius * std::sin(kTurn * (i + 1));
        AddFace(m, brass, { { ax, y0, az }, { ax, y1, az }, { bx, y1, bz }, { bx, y0, bz } });
        AddFace(m, brass, { { 0, y1, 0 }, { bx, y1, bz }, { ax, y1, az } }); // the mouth, closed
        AddFace(m, brass, { { 0, y0, 0 }, { ax, y0, az }, { bx, y0, bz } }); // the base
    }
    MeshFile out = Finish(m, { brass }, "Casing", kMetalMaterial);
    out.colliders.clear(); // drawn only: the case bounces off the ground queries, not off bodies
    return out;
}

MeshFile LaserBeamMesh()
{
    MeshFile m;
    Subset beam = Textured("textures/eff/laser_shoot.bmp");
    beam.material.blend = 3; // added to what lies behind
    beam.material.selfIllum = 1;
    // Three strips through the axis, 60 degrees apart, so the beam looks as thick from every side.
    for (int i = 0; i < 3; ++i) {
        const float a = 1.0471976f * i, x = std::cos(a), z = std::sin(a);
        AddFace(m, beam, { { -x, 0, -z }, { x, 0, z }, { x, 1, z }, { -x, 1, -z } });
    }
    MeshFile out = Finish(m, { beam }, "Beam", 0);
    out.colliders.clear(); // light only: nothing to collide with
    return out;
}

MeshFile GrassTuftMesh(float height, float width)
{
    MeshFile m;
    Subset blades = Textured("textures/samples/grass.dds");
    // Three upright blades through the middle, 60 degrees apart, so the tuft looks as full from every side.
    for (int i = 0; i < 3; ++i) {
        const float a = 1.0471976f * i, x = 0.5f * width * std::cos(a), z = 0.5f * width * std::sin(a);
        AddFace(m, blades,
            { { -x, 0, -z }, { x, 0, z }, { 0.3f * x, height, 0.3f * z }, { -0.3f * x, height, -0.3f * z } });
    }
    MeshFile out = Finish(m, { blades }, "Grass", -1);
    out.colliders.clear(); // drawn only
    return out;
}

} // namespace meshgen
