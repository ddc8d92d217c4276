// Writes the sample tool descriptions into the data tree (made by code, never committed):
//   tools/tool_0005.tol   a combat knife: melee, no ammunition, no effects
//   tools/tool_0012.tol   a pistol: 12-round clip, muzzle flash with sparks and smoke, one casing per shot
//   tools/tool_0025.tol   an automatic rifle: 30-round clip, tracer trail, flash, casings and a laser sight
//   tools/tool_0035.tol   a rocket launcher: 3-round load of rockets (ammunition type 8), flash and smoke, no casings
//   tools/tool_0040.tol   the hand grenade's thrown body (the grenade's model; projectile kind 4 flies it)
//   tools/tool_0045.tol   a dart gun: 8 steel darts to a clip (ammunition type 13, shot as bullets), silent, no flash,
//                         no casings
//   tools/tool_0041.tol   a fire bottle: thrown (projectile kind 5), its model is also the flying bottle's body
//   tools/tool_0060.tol   a hand grenade: thrown with a fuse, 5 to a load (ammunition type 10)
//   tools/tool_0065.tol   an anti-personnel mine: a belt item laid on a surface, fires nothing
//   tools/tool_0070.tol   the hand-held computer: held while it is open, fires nothing
//   tools/tool_0075.tol   a med-kit: a belt item, fires nothing
//   tools/tool_99NN.tol   the weapons, the mine and the hand-held computer as the hero carries them in first person (id
//   + 9900) txt/tools.txt, txt/tools_up.txt   their texts, from tools/tolgen/tools.txt and tools_up.txt
// A tool file is int32 n, n bytes of the description record, int32 m, then two m-byte fire-mode blocks; the
// fields are written at their byte offsets, little-endian. The pistol's record stops before the text area and
// the knife's fire-mode blocks stop after the casing fields, as shorter files may.
// The models are the weapon meshes of tools/meshgen; the muzzle, casing and laser points are given in the
// space of their bone 0, whose origin is the grip.
// Usage: tolgen <data folder> <folder of the text sources>
#include "../menutex/text_table.h"
#include "weapon_meshes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kRecordSize = 1692;
constexpr size_t kModeSize = 616;
constexpr char kKnifeModel[] = "models/weapons/knife.msh";
constexpr char kPistolModel[] = "models/weapons/pistol.msh";
constexpr char kRifleModel[] = "models/weapons/rifle.msh";
constexpr char kLauncherModel[] = "models/weapons/launcher.msh";
constexpr char kDartGunModel[] = "models/weapons/dartgun.msh";
constexpr char kGrenadeModel[] = "models/weapons/grenade.msh";
constexpr char kMolotovModel[] = "models/weapons/molotov.msh";
constexpr char kMedkitModel[] = "models/weapons/medkit.msh";
// The hand-held computer, where its pages find the texture of its screen.
constexpr char kPdaModel[] = "Models/PREDMET/MHEROTOOL/cpc/cpc.msh";
// The mine's model, where the item belt's placement preview and the laid mine find it.
constexpr char kMineModel[] = "Models/PREDMET/0000_WEAPON/antipers_mine/antipers_mine.msh";
// Ammunition types: 3 fires nothing (the flash at most), 8 a rocket, 10 the count of the hero's hand grenades, which
// his own throw takes (a person's weapon of type 10 shoots grenade darts, but the hero's shoots nothing), 13 the
// dart gun's darts, which fly as bullets.
constexpr int32_t kNothingFired = 3, kRockets = 8, kGrenades = 10, kDarts = 13;
// The flash, emitter and laser points are stored in tenths of a centimetre (the loader scales them by 0.1).
constexpr float kTenths = 10.0f;

struct Bytes {
    std::vector<uint8_t> b;
    explicit Bytes(size_t size)
        : b(size, 0)
    { }
    void u32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    void i32(size_t at, int32_t v) { u32(at, uint32_t(v)); }
    void f32(size_t at, float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(at, u);
    }
    void vec(size_t at, float x, float y, float z)
    {
        f32(at, x);
        f32(at + 4, y);
        f32(at + 8, z);
    }
    void u8(size_t at, uint8_t v) { b[at] = v; }
    void text(size_t at, const char* s) { std::memcpy(&b[at], s, std::strlen(s)); }
};

// One fire mode's shot parameters at 336 (mode A) or 452 (mode B).
void Shot(Bytes& r, size_t at, int32_t bladeStart, int32_t range, int32_t speed, int32_t speedSpread, int32_t spread,
    int32_t damage, int32_t damageSpread, int32_t secondary)
{
    const int32_t v[] = { bladeStart, range, speed, speedSpread, spread, damage, damageSpread, secondary };
    for (size_t i = 0; i < 8; ++i)
        r.i32(at + 4 * i, v[i]);
}

// A muzzle flash at `muzzle` (model space, cm) with its model, its two emitters and a casing per shot thrown
// up and to the right from the ejection opening at `ejector`.
Bytes FlashMode(const char* flashModel, const meshgen::Vec3& muzzle, const meshgen::Vec3& ejector, uint32_t flashTime)
{
    Bytes m(kModeSize);
    m.i32(0, 0); // bone 0 of the weapon mesh
    m.u8(4, 1);
    m.text(5, flashModel);
    m.text(133, "emitters/weapon/muzzle_sparks.emt");
    m.text(261, "emitters/weapon/muzzle_smoke.emt");
    m.vec(392, muzzle[0] * kTenths, muzzle[1] * kTenths, muzzle[2] * kTenths);
    m.vec(416, 10.0f, 0.0f, 0.0f); // the flash's axis runs along the barrel
    m.u32(432, flashTime);
    m.u32(440, 120);
    m.u32(448, 400);
    m.u8(460, 1); // each flash turned about the barrel by a multiple of 30 degrees
    m.u32(464, 30);
    m.vec(468, muzzle[0] * kTenths, muzzle[1] * kTenths, muzzle[2] * kTenths);
    m.vec(480, muzzle[0] * kTenths, muzzle[1] * kTenths, muzzle[2] * kTenths);
    m.vec(516, 100.0f, 0.0f, 0.0f); // sparks forward
    m.vec(528, 0.0f, 100.0f, 0.0f); // smoke up
    m.u8(540, 1);
    m.u8(541, 1);
    m.u8(542, 0);
    m.vec(544, ejector[0], ejector[1], ejector[2]);
    m.vec(556, ejector[0], ejector[1] + 8.0f, ejector[2] - 8.0f);
    m.f32(568, 150.0f);
    return m;
}

Bytes Knife()
{
    Bytes r(kRecordSize);
    r.text(0, kKnifeModel);
    r.vec(256, 90.0f, 0.0f, 0.0f); // lies flat on its side
    r.vec(268, 0.0f, 1.5f, 0.0f);
    r.u8(292, 0);
    r.i32(296, 3); // nothing fired: the blow is the hero's melee sweep
    Shot(r, 336, -10, 60, 0, 0, 0, 35, 5, 0);
    Shot(r, 452, -10, 70, 0, 0, 0, 60, 10, 0);
    r.i32(548, 250); // push
    r.i32(552, 0); // silent
    return r;
}

// A weapon that takes a round of `ammoType` from its clip of `clip` for each shot, turned by `tilt` degrees
// about x and raised by `lift` where it lies.
Bytes Armed(const char* model, float tilt, float lift, uint32_t clip, int32_t ammoType)
{
    Bytes r(kRecordSize);
    r.text(0, model);
    r.vec(256, tilt, 0.0f, 0.0f);
    r.vec(268, 0.0f, lift, 0.0f);
    r.u32(288, clip);
    r.u8(292, 1);
    r.i32(296, ammoType);
    r.u32(300, 1);
    return r;
}

Bytes Pistol()
{
    Bytes r = Armed(kPistolModel, 90.0f, 1.5f, 12, 1);
    Shot(r, 336, 0, 5000, 900, 50, 20, 25, 5, 10);
    Shot(r, 452, 0, 5000, 900, 50, 20, 25, 5, 10);
    r.i32(544, 40); // impulse
    r.i32(548, 120); // push
    r.i32(552, 30); // noise radius, metres
    r.u32(1096, 1);
    return r;
}

Bytes Rifle()
{
    Bytes r = Armed(kRifleModel, 90.0f, 2.5f, 30, 2);
    Shot(r, 336, 0, 10000, 1500, 80, 35, 30, 6, 15);
    Shot(r, 452, 0, 10000, 1500, 80, 15, 30, 6, 15);
    r.i32(544, 60);
    r.i32(548, 150);
    r.i32(552, 60);
    r.u32(1096, 1);
    r.u8(1104, 1); // tracer trail
    r.u32(1108, 0xFFFFC040u);
    r.i32(1112, 2);
    r.i32(1116, 300);
    return r;
}

Bytes Launcher()
{
    Bytes r = Armed(kLauncherModel, 90.0f, 5.0f, 3, kRockets);
    // Rockets fly at 70 cm per frame unit (21 m/s); their blast is the "Grenade" explosion where they hit.
    Shot(r, 336, 0, 10000, 70, 0, 8, 200, 20, 100);
    Shot(r, 452, 0, 10000, 70, 0, 8, 200, 20, 100);
    r.i32(544, 100); // impulse
    r.i32(548, 200); // push
    r.i32(552, 80); // noise radius, metres
    return r;
}

Bytes DartGun()
{
    Bytes r = Armed(kDartGunModel, 90.0f, 2.0f, 8, kDarts);
    // A dart flies as a bullet, slower than the pistol's, with a thin silver trail; no explosion.
    Shot(r, 336, 0, 10000, 600, 20, 10, 30, 5, 0);
    Shot(r, 452, 0, 10000, 600, 20, 10, 30, 5, 0);
    r.i32(544, 20); // impulse
    r.i32(548, 50); // push
    r.i32(552, 5); // noise radius, metres: an air gun
    r.u32(1096, 1); // one dart a shot
    r.u8(1104, 1);
    r.u32(1108, 0xFFC0C0C0u);
    r.i32(1112, 1);
    r.i32(1116, 150);
    return r;
}

// A thrown tool: a clip of `clip` (refilled from the reserve at once), no effects, its damage handed to what
// it throws.
Bytes Thrown(const char* model, uint32_t clip, int32_t ammoType, int32_t damage, int32_t damageSpread)
{
    Bytes r = Armed(model, 0.0f, 4.0f, clip, ammoType);
    Shot(r, 336, 0, 0, 0, 0, 10, damage, damageSpread, 0);
    Shot(r, 452, 0, 0, 0, 0, 10, damage, damageSpread, 0);
    r.i32(552, 10); // noise radius, metres
    return r;
}

// A belt item: lies in the world and is held, fires nothing.
Bytes Item(const char* model)
{
    Bytes r(kRecordSize);
    r.text(0, model);
    r.vec(268, 0.0f, 2.0f, 0.0f);
    r.u8(292, 0);
    r.i32(296, kNothingFired);
    return r;
}

bool WriteTool(const std::string& root, int id, const Bytes& record, size_t recordLength, const Bytes& modeA,
    const Bytes& modeB, size_t modeLength)
{
    char name[32];
    std::snprintf(name, sizeof name, "tools/tool_%4.4d.tol", id);
    Bytes head(4);
    head.u32(0, uint32_t(recordLength));
    Bytes modeHead(4);
    modeHead.u32(0, uint32_t(modeLength));
    const std::filesystem::path path = std::filesystem::path(root) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    auto put = [&out](const Bytes& b, size_t n) {
        out.write(reinterpret_cast<const char*>(b.b.data()), std::streamsize(n));
    };
    put(head, 4);
    put(record, recordLength);
    put(modeHead, 4);
    put(modeA, modeLength);
    put(modeB, modeLength);
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tolgen <data folder> <folder of the text sources>\n");
        return 2;
    }
    const std::string root = argv[1], sources = argv[2];
    bool ok = true;
    const Bytes none(kModeSize);
    const Bytes pistolFlash
        = FlashMode("models/weapons/pistol_flash.msh", meshgen::kPistolMuzzle, { 2.0f, 3.5f, -1.4f }, 50);
    Bytes rifleA = FlashMode("models/weapons/rifle_flash.msh", meshgen::kRifleMuzzle, { 8.0f, 4.0f, -2.2f }, 40);
    const Bytes rifleB = rifleA;
    // The laser leaves the lamp under the barrel and runs parallel to it.
    const meshgen::Vec3& laser = meshgen::kRifleLaser;
    rifleA.vec(572, laser[0] * kTenths, laser[1] * kTenths, laser[2] * kTenths);
    rifleA.vec(596, (laser[0] + 100.0f) * kTenths, laser[1] * kTenths, laser[2] * kTenths);
    rifleA.u32(608, 1);
    // The launcher's flash and back-blast smoke; it throws out no casings.
    Bytes launcherFlash
        = FlashMode("models/weapons/launcher_flash.msh", meshgen::kLauncherMuzzle, { 0.0f, 0.0f, 0.0f }, 80);
    launcherFlash.u8(540, 0);
    launcherFlash.u8(541, 0);
    const Bytes grenade = Thrown(kGrenadeModel, 5, kGrenades, 120, 20);
    // Each tool and its first-person form (id + 9900, held by the hero's model of that weapon).
    for (int base : { 0, 9900 }) {
        ok &= WriteTool(root, base + 5, Knife(), kRecordSize, none, none, 540);
        ok &= WriteTool(root, base + 12, Pistol(), 1152, pistolFlash, none, kModeSize);
        ok &= WriteTool(root, base + 25, Rifle(), kRecordSize, rifleA, rifleB, kModeSize);
        ok &= WriteTool(root, base + 35, Launcher(), kRecordSize, launcherFlash, launcherFlash, kModeSize);
        ok &= WriteTool(root, base + 45, DartGun(), kRecordSize, none, none, kModeSize);
        ok &= WriteTool(
            root, base + 41, Thrown(kMolotovModel, 3, kNothingFired, 40, 10), kRecordSize, none, none, kModeSize);
        ok &= WriteTool(root, base + 60, grenade, kRecordSize, none, none, kModeSize);
        ok &= WriteTool(root, base + 65, Item(kMineModel), kRecordSize, none, none, kModeSize);
        ok &= WriteTool(root, base + 70, Item(kPdaModel), kRecordSize, none, none, kModeSize);
    }
    ok &= WriteTool(root, 40, grenade, kRecordSize, none, none, kModeSize);
    ok &= WriteTool(root, 75, Item(kMedkitModel), kRecordSize, none, none, kModeSize);
    ok &= WriteTable(root, "txt/tools.txt", sources + "/tools.txt");
    ok &= WriteTable(root, "txt/tools_up.txt", sources + "/tools_up.txt");
    if (!ok)
        std::fprintf(stderr, "tolgen: could not write every file below %s\n", root.c_str());
    return ok ? 0 : 1;
}
