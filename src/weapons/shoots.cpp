// The weapons module's two entry points: the set-up of every pool and shared hit resource at level load, and
// the per-frame update of the pools in the world pass.
#include "core/app_window.h"
#include "effects/emitter_slots.h"
#include "effects/fire_sources.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "weapons/bullet_sounds.h"
#include "weapons/bullets.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_reset.h"
#include "weapons/level_start.h"
#include "weapons/scene_drawing.h"
#include "weapons/shot_effects.h"
#include "weapons/tool_desc.h"
#include "weapons/weapon_pools.h"
#include "world/impact_sounds.h"
#include "world/material_table.h"

#include <iterator>

namespace {

constexpr const char* kFlightSound = "sounds/predmet/zar_9mm/bfly/bfly_00.wav";
constexpr const char* kHitFolders[] = { " ", "sounds/predmet/zar_rip/steps/", "sounds/predmet/zar_hand/steps/",
    "sounds/predmet/zar_truba/steps/", "sounds/predmet/zar_bita/steps/" };
constexpr int kLastToolId = 9998;

} // namespace

void InitShoots()
{
    if (HeroWeaponSet == 1)
        ApplyHeroSetGroupCounts(1);
    InitProjectiles();
    InitPlasmaBalls();
    InitGrenades();
    InitShellCasings();
    ClearExplosions();
    InitMolotovFires();
    InitPersonFireEmitters();
    ResetBeamEffects(); // the lightning object, then the beam effects, emptied
    for (int id = 0; id <= kLastToolId; ++id)
        ReloadToolEmitters(id);

    BulletCount = 0;
    for (Bullet& b : Bullets) {
        b.active = 0;
        b.voice = -1;
    }
    ClearDebrisTracers();

    // The whole grid of the hero's models counts as the main hero for relations and hit tests.
    LoadHeroWeaponPersons();
    for (const auto& group : HeroWeaponSlots.slots)
        for (const HeroWeaponSlot& slot : group)
            if (Person* p = slot.person != -1 ? GetPerson(slot.person) : nullptr)
                p->partyMember = 1;

    DebrisEmitter = LoadEmitter("emitters/weapon/targ/global/t_musor.emt", 0, 0);
    BloodEmitters[0] = LoadEmitter("emitters/blood/blood_shoot_01.emt", 0, 0);
    BloodEmitters[1] = LoadEmitter("emitters/blood/blood_shoot_02.emt", 0, 0);
    WaterBubbleEmitter = LoadEmitter("emitters/water_buble.emt", 0, 0);
    BloodEmitters[2] = LoadEmitter("emitters/blood/blood_shoot_03.emt", 0, 0);
    BurnEmitter = LoadEmitter("emitters/burn.emt", 0, 0);

    for (int bank = 0; bank < kBulletSoundBanks; ++bank) {
        LoadBulletFlightSounds(kFlightSound, bank, 0, kBulletFlightVariants);
        for (int kind = 0; kind < int(std::size(kHitFolders)); ++kind)
            LoadBulletHitSounds(bank, kind, kHitFolders[kind]);
    }

    for (GameMaterialRecord& m : GameMaterial) {
        m.shotEmitterSlot1 = m.shotEmitterSlot2 = -1;
        m.particleMeshSlot = -1;
        if (!m.defined)
            continue;
        m.shotEmitterSlot1 = LoadEmitter(m.shotEmitter1, 0, 0);
        m.shotEmitterSlot2 = LoadEmitter(m.shotEmitter2, 0, 0);
        m.grenadeEmitterSlot1 = LoadEmitter(m.grenadeEmitter1, 0, 0);
        m.grenadeEmitterSlot2 = LoadEmitter(m.grenadeEmitter2, 0, 0);
        m.particleMeshSlot = m.particle3D[0] ? LoadMesh(m.particle3D, 0) : -1;
    }
    LoadImpactSounds();
}

void UpdateShoots()
{
    // Reflection, cube-map and capture passes of the frame never advance a pool.
    if (ClipVolumeFirstPlane == 0)
        return;
    UpdateMolotovFires();
    UpdateProjectiles();
    UpdatePlasmaBalls();
    UpdateGrenades();
    UpdateLightningEffects();
    UpdateBeamEffects();
    if (D3DDevice) {
        const gfx::Matrix identity = gfx::Matrix::Identity();
        D3DDevice->SetTransform(gfx::TS_WORLD, identity.data());
    }
    UpdateExplosions();
    if (BulletCount != 0)
        UpdateBullets();
}

// Nothing here counts mines: a placed mine is a mine trap of the AI objects, which the level load empties with
// the rest of them, and a mine Nak model keeps its state in its own record, which the scene load fills afresh.
// The level load's call finds nothing to reset.
void ResetMineState() { }
