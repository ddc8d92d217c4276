// The weapons' content that the build writes into data/, read back through the game's own loaders: the tool
// files with their models, flashes, emitters and sound banks, the shared hit emitters, the materials' shot
// effects, the bullets' sounds and the hero's models per weapon slot.
#include "effects/emitter_slots.h"
#include "effects/smoke_emitters.h"
#include "person_fixture.h"
#include "platform/audio/recording.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_desc.h"
#include "weapons/tool_loading.h"
#include "weapons/tool_tables.h"
#include "world/material_table.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kKnife = 5, kPistol = 12, kRifle = 25, kFirstPerson = 9900;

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

// The hero's model grid finds one model per weapon, in the slot named by the weapon's id, holding the weapon's
// first-person form with its model on the right hand.
TEST_F(SampleWeaponDataTest, HeroWeaponGridHoldsEachWeaponInHand)
{
    HeroFirstGroup = HeroFirstSlot = -1;
    LoadHeroWeaponPersonGrid("persons/mhero_0000.per");
    const struct {
        int group, slot, tool;
    } slots[] = { { 0, 5, kKnife }, { 1, 2, kPistol }, { 2, 5, kRifle } };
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
    EXPECT_EQ(HeroWeaponSlots.slots[0][0].person, -1);
    EXPECT_EQ(HeroFirstGroup, 0);
    EXPECT_EQ(HeroFirstSlot, 5);
}

} // namespace
