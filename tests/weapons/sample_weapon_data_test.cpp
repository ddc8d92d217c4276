// The weapons' content that the build writes into data/, read back through the game's own loaders: the tool
// files with their models, flashes, emitters and sound banks, the tool names, the shared hit emitters, the
// materials' shot effects, what launchers and thrown weapons fire and show, the bullets', rockets' and
// explosions' sounds and the hero's models per weapon slot.
#include "PhysX/Explosions.h"
#include "core/app_window.h"
#include "core/config.h"
#include "effects/RigidEmittersFactory.h"
#include "effects/emitter_slots.h"
#include "effects/smoke_emitters.h"
#include "person_fixture.h"
#include "platform/audio/recording.h"
#include "platform/gfx/device.h"
#include "render/texture_tables.h"
#include "sound/sound.h"
#include "weapons/beam_effects.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_start.h"
#include "weapons/person_weapon_events.h"
#include "weapons/shell_casings.h"
#include "weapons/tool_desc.h"
#include "weapons/tool_loading.h"
#include "weapons/tool_names.h"
#include "weapons/tool_tables.h"
#include "weapons/weapon_pools.h"
#include "world/material_table.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kKnife = 5, kPistol = 12, kRifle = 25, kFirstPerson = 9900;
constexpr int kLauncher = 35, kMolotov = 41, kDartGun = 45, kGrenade = 60, kMine = 65, kPda = 70, kHealth = 75;
// The bodies that thrown hand grenades and fire bottles fly as (projectile kinds 4 and 5).
constexpr int kGrenadeBody = 40, kBottleBody = 41;

class SampleWeaponDataTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        UseRepositoryData();
        ClearSmokeEmitters();
        ResetTools();
        EnumerateTools();
    }
    void TearDown() override
    {
        ResetTools();
        ClearSmokeEmitters();
        Materials.Reset();
        if (m_sound) {
            ReleaseAllSamples();
            ReleaseDirectSound();
            audio::SetDeviceFactory(nullptr);
        }
        PersonFixture::TearDown();
    }
    static void ResetTools()
    {
        ToolDescTable.clear();
        ToolDescCount = 0;
        std::fill(std::begin(ToolIdMap), std::end(ToolIdMap), 0);
        HeroWeaponSlots = HeroWeaponState();
    }
    // Samples load into the recording device: the files are read and parsed as in the game.
    void StartSound()
    {
        m_sound = true;
        SoundOn = 1;
        audio::SetDeviceFactory(
            [](bool) -> std::unique_ptr<audio::SoundDevice> { return std::make_unique<audio::RecordingDevice>(); });
        InitDSound();
    }
    static int Sample(const std::string& name)
    {
        static const float origin[3] = { 0, 0, 0 };
        return LoadSample(name.c_str(), 60.0f, 2500.0f, 0, 1, origin, 0, 0, 0, 0, 0);
    }
    static const Mesh* MeshAt(int slot) { return slot >= 0 && slot < kMeshSlots ? Meshes[slot] : nullptr; }

    bool m_sound = false;
};

// Each weapon and its first-person form load with their model, and the guns with a flash model, two stopped
// emitters and the muzzle at the front of the barrel; the rifle's laser leaves from below the barrel and runs
// along it.
TEST_F(SampleWeaponDataTest, ToolsLoadTheirModelsFlashesAndEmitters)
{
    for (int base : { 0, kFirstPerson }) {
        for (int id : { base + kKnife, base + kPistol, base + kRifle }) {
            SCOPED_TRACE(id);
            ASSERT_EQ(LoadTool(id, false), id);
            const ToolDesc& d = *GetToolDesc(id);
            const Mesh* model = MeshAt(GetToolModelMesh(id));
            ASSERT_NE(model, nullptr);
            EXPECT_GT(model->vertexCount, 24u) << "more than the sample box";
            EXPECT_EQ(d.soundBank, id % kFirstPerson);
            if (id % kFirstPerson == kKnife) {
                EXPECT_EQ(d.modeA.hasEffects, 0);
                continue;
            }
            ASSERT_LT(d.modeA.attachBone, int32_t(model->boneCount));
            const Mesh* flash = MeshAt(d.modeA.flashModelSlot);
            ASSERT_NE(flash, nullptr);
            EXPECT_NE(flash, model);
            for (int slot : { d.modeA.emitterSlot1, d.modeA.emitterSlot2 }) {
                ASSERT_NE(GetSmokeEmitter(slot), nullptr);
                EXPECT_EQ(GetSmokeEmitter(slot)->finished, 1);
            }
            // The flash sits at the barrel's front end (bone 0 carries the model unmoved).
            float front = -1e9f;
            for (uint32_t v = 0; v < model->vertexCount; ++v)
                front = std::max(front, model->positions[v].x);
            EXPECT_NEAR(d.modeA.flashOffset[0], front, 0.01f);
            EXPECT_EQ(d.modeA.ejectsShells, 1);
            EXPECT_GT(d.modeA.shellSpeed, 0.0f);
        }
        const FireModeDesc& rifle = GetToolDesc(base + kRifle)->modeA;
        EXPECT_EQ(rifle.hasLaser, 1u);
        EXPECT_LT(rifle.laserStart[1] * 0.1f, rifle.flashOffset[1]);
        EXPECT_GT(rifle.laserAim[0], rifle.laserStart[0]);
        EXPECT_FLOAT_EQ(rifle.laserAim[1], rifle.laserStart[1]);
        EXPECT_FLOAT_EQ(rifle.laserAim[2], rifle.laserStart[2]);
    }
}

// The hit resources of the shots: the shared emitters, and for every material of the sample's material file its
// shot and grenade emitters and its debris mesh.
TEST_F(SampleWeaponDataTest, SharedAndMaterialHitEffectsLoad)
{
    for (const char* name : { "emitters/weapon/targ/global/t_musor.emt", "emitters/blood/blood_shoot_01.emt",
             "emitters/blood/blood_shoot_02.emt", "emitters/water_buble.emt", "emitters/blood/blood_shoot_03.emt",
             "emitters/burn.emt" })
        EXPECT_NE(LoadEmitter(name, 0, 0), -1) << name;

    Materials.Reset();
    Materials.LoadMaterialNum();
    EXPECT_EQ(Materials.FindByName("water"), 7);
    EXPECT_EQ(Materials.FindByName("flesh"), 25);
    int defined = 0;
    for (int m = 0; m < kGameMaterialCount; ++m) {
        const GameMaterialRecord& r = GameMaterial[m];
        if (!r.defined)
            continue;
        ++defined;
        SCOPED_TRACE(GameMaterialNames[m].name);
        EXPECT_NE(r.shotEmitter1[0], 0);
        EXPECT_NE(r.shotEmitter2[0], 0);
        EXPECT_NE(r.grenadeEmitter1[0], 0);
        for (const char* file : { r.shotEmitter1, r.shotEmitter2, r.grenadeEmitter1, r.grenadeEmitter2 })
            if (file[0])
                EXPECT_NE(LoadEmitter(file, 0, 0), -1) << file;
        if (r.particle3D[0])
            EXPECT_NE(LoadMesh(r.particle3D, 0), -1) << r.particle3D;
    }
    EXPECT_EQ(defined, 8);
    // The surfaces the sample map is built of (all of them UNKNOWN) throw debris.
    EXPECT_NE(GameMaterial[0].particle3D[0], 0);
}

// The bullets' flight variants, the hit sounds of every material for each hit kind (folder as the bullet sound
// banks build it) and the weapons' sound banks all load as samples.
TEST_F(SampleWeaponDataTest, BulletAndWeaponSoundsLoad)
{
    StartSound();
    char name[160];
    for (int v = 0; v < 8; ++v) {
        std::snprintf(name, sizeof name, "sounds/predmet/zar_9mm/bfly/bfly_%2.2d.wav", v);
        EXPECT_NE(Sample(name), -1) << name;
    }
    Materials.Reset();
    Materials.LoadMaterialNum();
    for (const char* kind : { "zar_9mm", "zar_rip", "zar_hand", "zar_truba", "zar_bita" })
        for (int m = 0; m < kGameMaterialCount; ++m)
            if (GameMaterial[m].defined)
                for (int v = 0; v < 4; ++v) {
                    std::snprintf(name, sizeof name, "sounds/predmet/%s/steps/%s/hit_%2.2d.wav", kind,
                        GameMaterialNames[m].name, v);
                    EXPECT_NE(Sample(name), -1) << name;
                }
    for (int id : { kKnife, kPistol, kRifle }) {
        ASSERT_EQ(LoadTool(id, false), id);
        std::snprintf(name, sizeof name, "sounds/persons/weapon/%4.4d/fire_00.wav", GetToolDesc(id)->soundBank);
        EXPECT_NE(Sample(name), -1) << name;
        if (id == kKnife)
            continue;
        std::snprintf(name, sizeof name, "sounds/persons/weapon/%4.4d/reld1_00.wav", GetToolDesc(id)->soundBank);
        EXPECT_NE(Sample(name), -1) << name;
    }
}

// The hero's model grid finds one model per weapon and the hand-held computer, in the slot named by the weapon's id,
// holding the weapon's first-person form with its model on the right hand.
TEST_F(SampleWeaponDataTest, HeroWeaponGridHoldsEachWeaponInHand)
{
    HeroFirstGroup = HeroFirstSlot = -1;
    LoadHeroWeaponPersonGrid("persons/mhero_0000.per");
    const struct {
        int group, slot, tool;
    } slots[] = { { 0, 5, kKnife }, { 1, 2, kPistol }, { 2, 5, kRifle }, { 3, 5, kLauncher }, { 4, 1, kMolotov },
        { 4, 5, kDartGun }, { 6, 0, kGrenade }, { 6, 5, kMine }, { 7, 0, kPda } };
    for (const auto& s : slots) {
        SCOPED_TRACE(s.tool);
        const HeroWeaponSlot& slot = HeroWeaponSlots.slots[s.group][s.slot];
        Person* p = GetPerson(slot.person);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(slot.toolId, kFirstPerson + s.tool);
        EXPECT_EQ(p->toolState.toolId, kFirstPerson + s.tool);
        const int32_t hand = FindMeshBone("Bip01 R Hand", MeshAt(p->meshIndex));
        ASSERT_GE(hand, 0);
        EXPECT_EQ(p->boneAttachedMesh[hand], GetToolModelMesh(kFirstPerson + s.tool));
    }
    EXPECT_EQ(HeroGroupSlotCount[0], 6);
    EXPECT_EQ(HeroGroupSlotCount[1], 3);
    EXPECT_EQ(HeroGroupSlotCount[2], 6);
    EXPECT_EQ(HeroGroupSlotCount[3], 6);
    EXPECT_EQ(HeroGroupSlotCount[4], 6);
    EXPECT_EQ(HeroGroupSlotCount[5], 0);
    EXPECT_EQ(HeroGroupSlotCount[6], 6);
    EXPECT_EQ(HeroGroupSlotCount[7], 1) << "the hand-held computer; the med-kit is used from the belt, never held";
    EXPECT_EQ(HeroWeaponSlots.slots[0][0].person, -1);
    EXPECT_EQ(HeroFirstGroup, 0);
    EXPECT_EQ(HeroFirstSlot, 5);
}

// The tools the scripts, the level and the item belt name load under those names, as what they are: the
// launcher fires rockets with a flash and no casings, the thrown weapons count their throws, the belt items fire
// nothing; the mine's model is the one the belt's preview and the laid mine load.
TEST_F(SampleWeaponDataTest, NamedToolsLoadAsWhatTheyAre)
{
    LoadToolsMapping();
    const struct {
        const char* name;
        int id;
        bool usesAmmo, firstPerson;
        int32_t ammoType;
    } tools[] = {
        { "knife", kKnife, false, true, 3 },
        { "pistol", kPistol, true, true, 1 },
        { "rifle", kRifle, true, true, 2 },
        { "launcher", kLauncher, true, true, 8 },
        { "molotov", kMolotov, true, true, 3 },
        { "dartgun", kDartGun, true, true, 13 }, // fires darts, as bullets
        { "grenade", kGrenade, true, true, 10 },
        { "mine", kMine, false, true, 3 },
        { "health", kHealth, false, false, 3 },
    };
    for (const auto& t : tools) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(ToolIdFromName(t.name), t.id);
        EXPECT_EQ(ToolNameFromId(t.id), t.name);
        for (int id : { t.id, t.id + kFirstPerson }) {
            if (id != t.id && !t.firstPerson) {
                EXPECT_EQ(LoadTool(id, false), 0) << "no first-person form";
                continue;
            }
            ASSERT_EQ(LoadTool(id, false), id);
            const ToolDesc& d = *GetToolDesc(id);
            ASSERT_NE(MeshAt(GetToolModelMesh(id)), nullptr) << id;
            EXPECT_EQ(d.usesAmmoA != 0, t.usesAmmo) << id;
            EXPECT_EQ(d.ammoTypeA, t.ammoType) << id;
            if (t.usesAmmo)
                EXPECT_GT(d.clipSizeA, 0u) << id;
        }
    }
    const ToolDesc& launcher = *GetToolDesc(kLauncher + kFirstPerson);
    EXPECT_GT(launcher.shotA.speed, 0);
    EXPECT_GT(launcher.shotA.damage, 0);
    EXPECT_NE(MeshAt(launcher.modeA.flashModelSlot), nullptr);
    EXPECT_EQ(launcher.modeA.ejectsShells, 0);
    for (int slot : { launcher.modeA.emitterSlot1, launcher.modeA.emitterSlot2 })
        EXPECT_NE(GetSmokeEmitter(slot), nullptr);
    EXPECT_GT(GetToolDesc(kGrenade + kFirstPerson)->shotA.damage, 0);
    const ToolDesc& darts = *GetToolDesc(kDartGun);
    EXPECT_GT(darts.shotA.speed, 0);
    EXPECT_GT(darts.shotA.damage, 0);
    EXPECT_EQ(darts.modeA.hasEffects, 0) << "an air gun: no flash";
    EXPECT_EQ(GetToolModelMesh(kMine), LoadMesh("Models/PREDMET/0000_WEAPON/antipers_mine/antipers_mine.msh", 0));
}

// What launchers, dart guns and thrown weapons fire, fly as and leave: the projectile and dart models, the
// bodies of thrown grenades and bottles (with a collider to fly by), and every emitter their flights, blasts
// and fires start.
TEST_F(SampleWeaponDataTest, ProjectileBodiesModelsAndBlastEmittersLoad)
{
    for (const char* name : { "models/predmet/0100_clip/rocket.msh", "models/predmet/0100_clip/igla.msh" })
        EXPECT_NE(MeshAt(LoadMesh(name, 0)), nullptr) << name;
    for (int id : { kGrenadeBody, kBottleBody }) {
        ASSERT_EQ(LoadTool(id, false), id);
        const Mesh* body = MeshAt(GetToolModelMesh(id));
        ASSERT_NE(body, nullptr) << id;
        EXPECT_GT(body->colliderCount, 0) << id;
    }
    std::vector<std::string> names = { "emitters/granata.emt", "emitters/granata_smok.emt", "emitters/bow_smok.emt",
        "emitters/roket_smok.emt", "emitters/molotov.emt", "emitters/molotov_smoke.emt" };
    for (const char* kind : { "boom", "bow_boom" })
        for (int v = 1; v <= 4; ++v)
            names.push_back(std::string("emitters/boom/") + kind + "_0" + std::to_string(v) + ".emt");
    for (const std::string& name : names)
        EXPECT_NE(LoadEmitter(name.c_str(), 1, 0), -1) << name;
}

// The rockets' and darts' flight variants, the explosions (the banks' copies and the explosion types' own
// sounds), the mine's leap, the belt's pick-up and use, and the launcher's and the throws' banks load.
TEST_F(SampleWeaponDataTest, BlastThrowAndItemSoundsLoad)
{
    StartSound();
    char name[160];
    for (const char* kind : { "zar_rocket", "zar_granata" })
        for (int v = 0; v < 8; ++v) {
            std::snprintf(name, sizeof name, "sounds/predmet/%s/bfly/bfly_%2.2d.wav", kind, v);
            EXPECT_NE(Sample(name), -1) << name;
        }
    for (const char* file : { "sounds/predmet/explosion/explosion_01.wav", "sounds/predmet/explosion/explosion_02.wav",
             "sounds/predmet/explosion/explosion_plazma.wav", "sounds/predmet/explosion/watersplash.wav",
             "sounds/predmet/mine/mina_jump.wav", "sounds/pickup_tool.wav", "sounds/use_tool.wav" })
        EXPECT_NE(Sample(file), -1) << file;
    for (const char* type : { "Grenade", "Rocket", "Barrel", "Mine" }) {
        const ExplosionSettings* settings = CExplosionManager::get()->findSettings(type);
        ASSERT_NE(settings, nullptr) << type;
        ASSERT_FALSE(settings->sounds.empty()) << type;
        for (const std::string& sound : settings->sounds)
            EXPECT_NE(Sample(sound), -1) << type << " " << sound;
    }
    CExplosionManager::release();
    for (int id : { kLauncher, kMolotov, kDartGun, kGrenade }) {
        ASSERT_EQ(LoadTool(id, false), id);
        std::snprintf(name, sizeof name, "sounds/persons/weapon/%4.4d/fire_00.wav", GetToolDesc(id)->soundBank);
        EXPECT_NE(Sample(name), -1) << name;
    }
    for (const char* file : { "sounds/persons/weapon/0035/reld1_00.wav", "sounds/persons/weapon/0045/reld1_00.wav" })
        EXPECT_NE(Sample(file), -1) << file;
}

// The extent of a mesh's vertices along each axis.
struct Extent {
    float lo[3] = { 1e9f, 1e9f, 1e9f }, hi[3] = { -1e9f, -1e9f, -1e9f };
    explicit Extent(const Mesh& m)
    {
        for (uint32_t v = 0; v < m.vertexCount; ++v)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], (&m.positions[v].x)[a]);
                hi[a] = std::max(hi[a], (&m.positions[v].x)[a]);
            }
    }
};

// The program's device as a recording device, so that textures load; the texture slots are emptied afterwards.
class RecordingDeviceScope {
public:
    RecordingDeviceScope()
    {
        m_adapter = gfx::Ref<gfx::Adapter>(gfx::CreateAdapter(gfx::Backend::Recording));
        gfx::PresentParameters pp;
        pp.backBufferWidth = 40;
        pp.backBufferHeight = 30;
        if (m_adapter)
            m_adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, gfx::CREATE_MULTITHREADED, &pp, m_device.put());
        D3DDevice = m_device.get();
        FormatSupport.dxt1 = 1;
        TextureCompression = 1;
    }
    ~RecordingDeviceScope()
    {
        for (MdlTexture& slot : MdlTextures)
            slot.pinned = false;
        ReleaseAllTextures();
        for (MdlTexture& slot : MdlTextures)
            slot = MdlTexture();
        ClearTextureTables();
        MdlTextureCount = 0;
        D3DDevice = nullptr;
    }
    RecordingDeviceScope(const RecordingDeviceScope&) = delete;
    RecordingDeviceScope& operator=(const RecordingDeviceScope&) = delete;
    [[nodiscard]] bool Ready() const { return D3DDevice != nullptr; }

private:
    gfx::Ref<gfx::Adapter> m_adapter;
    gfx::Ref<gfx::Device> m_device;
};

// The guns' spent cases: the three case models load as small drawn meshes (no body of their own), and the eight
// clinks of the two sets load as voices of their own.
TEST_F(SampleWeaponDataTest, ShellCaseModelsAndClinksLoad)
{
    StartSound();
    InitShellCasings();
    for (int type = 0; type < kShellCasingTypes; ++type) {
        SCOPED_TRACE(type);
        const Mesh* mesh = MeshAt(CasingMeshes[type]);
        ASSERT_NE(mesh, nullptr);
        ASSERT_GT(mesh->subsetCount, 0u);
        EXPECT_EQ(mesh->colliderCount, 0);
        const Extent e(*mesh);
        for (int a = 0; a < 3; ++a) {
            EXPECT_GT(e.hi[a] - e.lo[a], 0.5f) << "axis " << a;
            EXPECT_LT(e.hi[a] - e.lo[a], 10.0f) << "axis " << a;
            EXPECT_NEAR(e.hi[a] + e.lo[a], 0.0f, 0.01f) << "spins about its middle, axis " << a;
        }
    }
    std::vector<int32_t> voices(std::begin(CasingVoices9mm), std::end(CasingVoices9mm));
    voices.insert(voices.end(), std::begin(CasingVoices195), std::end(CasingVoices195));
    for (size_t i = 0; i < voices.size(); ++i) {
        EXPECT_NE(voices[i], -1) << i;
        for (size_t k = 0; k < i; ++k)
            EXPECT_NE(voices[i], voices[k]) << i << " " << k;
    }
}

// The laser shot's beam: its mesh runs one unit up its Y axis and one unit to either side of it (the draw scales
// it to the beam's length and half-width) and is drawn with the beam texture; the beam and halo textures load.
TEST_F(SampleWeaponDataTest, LaserBeamMeshAndTexturesLoad)
{
    RecordingDeviceScope device;
    ASSERT_TRUE(device.Ready());
    BeamEffects::init();
    const Mesh* laser = MeshAt(BeamEffects::laserMesh);
    ASSERT_NE(laser, nullptr);
    const Extent e(*laser);
    EXPECT_NEAR(e.lo[1], 0.0f, 1e-4f);
    EXPECT_NEAR(e.hi[1], 1.0f, 1e-4f);
    for (int a : { 0, 2 }) {
        EXPECT_GE(e.lo[a], -1.0001f) << "axis " << a;
        EXPECT_LE(e.hi[a], 1.0001f) << "axis " << a;
        EXPECT_GT(e.hi[a] - e.lo[a], 1.0f) << "axis " << a;
    }
    for (int32_t texture : { BeamEffects::beamTexture, BeamEffects::glowTexture }) {
        ASSERT_GE(texture, 0);
        EXPECT_NE(MdlTextures[texture].texture, nullptr);
    }
    EXPECT_NE(BeamEffects::beamTexture, BeamEffects::glowTexture);
    ASSERT_GT(laser->subsetCount, 0u);
    EXPECT_EQ(laser->subsets[0].texture, BeamEffects::beamTexture);
}

// The burst of a fire bottle: the sample's debris file defines "molotov_explosion" with a shard mesh trailing
// an emitter, and the definitions that were there before are kept.
TEST_F(SampleWeaponDataTest, MolotovDebrisDefinitionLoads)
{
    RigidEmittersFactory factory;
    ASSERT_TRUE(factory.loadRigidEmittersInfo("scripts/particles/sample.txt"));
    EXPECT_NE(factory.FindDefinition("sample_debris"), nullptr);
    const RigidEmitterDef* d = factory.FindDefinition("molotov_explosion");
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->total_num, 0);
    EXPECT_GT(d->life_time, 0.0f);
    EXPECT_LT(d->gravity.y, 0.0f);
    ASSERT_FALSE(d->meshes.empty());
    for (const auto& [id, mesh] : d->meshes) {
        EXPECT_NE(MeshAt(mesh), nullptr) << int(id);
        const auto trail = d->emitters.find(id);
        ASSERT_NE(trail, d->emitters.end()) << int(id);
        for (int32_t slot : trail->second)
            EXPECT_NE(GetSmokeEmitter(slot), nullptr) << int(id);
    }
}

} // namespace
