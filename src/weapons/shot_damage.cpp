// Damage entry points of shots, blows and the world, and the impact sound of a hit on a material.
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "core/math_helpers.h"
#include "effects/boom_emitters.h"
#include "effects/scene_effects.h"
#include "effects/world_lights.h"
#include "persons/person_random.h"
#include "sound/impact_voices.h"
#include "sound/sound.h"
#include "weapons/bullet_sounds.h"
#include "weapons/hero_weapons.h"
#include "weapons/tool_tables.h"
#include "weapons/weapon_sounds.h"
#include "world/legacy_collision.h"
#include "world/material_table.h"
#include "world/nak_model_table.h"

#include <algorithm>

// Takes health off map models, queues damage for the player and plays the sound of a hit. The blow
// that brings a model's health to zero or below fires its trigger or explodes it as a mine, may
// add a blast, and then changes the lights tied to it. Damage to the player is not applied here:
// it goes out as an event. The hit sound picks one variant by material class and hit kind, then
// tries the banks in turn.
BulletSoundBank BulletSoundBanks[kBulletSoundBanks];

namespace {

// Fields of the Nak record that the damage reads beyond those named in nakoff.
constexpr size_t kFirstExplosionKind = 1452, kAttachedLightFlags = 1396, kAttachedLightIndex = 1404;
constexpr size_t kAttachedLightStep = 1644, kMainLightFlag = 1952, kMainLightIndex = 2180;
constexpr uint8_t kLightBroken = 8, kLightFading = 11, kLightNoEffect = 255;

struct NakBlast {
    float radius;
    float damage;
};
// By explosion kind 1..3.
constexpr NakBlast kNakBlasts[3] = { { 450.0f, 150.0f }, { 550.0f, 200.0f }, { 650.0f, 250.0f } };

// The lights of a destroyed model go out (or flare, for attached lights that carry a step).
void BreakNakLights(const NakModel& nak)
{
    if (nak.bytes[kMainLightFlag])
        if (MapLight* l = GetWorldLight(nak.get<int32_t>(kMainLightIndex)))
            l->bytes[worldlight::kEffect] = kLightBroken;
    for (int i = 0; i < 8; ++i) {
        // Flags lie one byte apart, indices and steps four: light 2 has its flag at 1398, its
        // index at 1412 and its step at 1652.
        if (!nak.bytes[kAttachedLightFlags + size_t(i)])
            continue;
        MapLight* l = GetWorldLight(nak.get<int32_t>(kAttachedLightIndex + 4 * size_t(i)));
        if (!l)
            continue;
        const int32_t step = nak.get<int32_t>(kAttachedLightStep + 4 * size_t(i));
        if (step == 0) {
            l->bytes[worldlight::kEffect] = kLightBroken;
            continue;
        }
        // A light with effect 255 keeps it, but its intensity still changes below.
        if (l->bytes[worldlight::kEffect] != kLightNoEffect)
            l->bytes[worldlight::kEffect] = kLightFading;
        // Summed as int so that the clamp sees the real total: 250 with a step of 20 gives 270 and
        // is stored as 255, where a byte would wrap to 14.
        const int raised = int(l->bytes[worldlight::kFixedIntensity]) + step;
        l->bytes[worldlight::kFixedIntensity] = uint8_t(std::clamp(raised, 0, 255));
    }
}

} // namespace

// Later hits on a destroyed model still lower its health but return before the trigger and the
// blast. noExplode holds back just the mine's own explosion; the blast by explosion kind below
// still happens.
void DamageNakModel(int n, float damage, int noExplode, int secondDamage)
{
    NakModel* nak = GetNakModel(n);
    if (!nak)
        return;
    const float health = nak->get<float>(nakoff::kHealth) - damage;
    nak->set<float>(nakoff::kHealth, health);
    nak->set<float>(nakoff::kSecondDamage, nak->get<float>(nakoff::kSecondDamage) - float(secondDamage));
    if (health > 0.0f || nak->destroyed() != 0)
        return;
    // A mine is the explosive kind of model: it blows up where another fires its destroy trigger.
    if (nak->bytes[nakoff::kMineKind] != 0) {
        if (!noExplode)
            ExplodeNakModel(n);
    } else {
        FireNakDestroyTrigger(n);
    }
    nak->destroyed() = 1;

    // The first kind wins unless it is 0. With 0 here and 2 in the other byte, the blast has
    // radius 550 and damage 200; a kind outside 1..3 makes none.
    uint8_t kind = nak->bytes[kFirstExplosionKind];
    if (kind == 0)
        kind = nak->bytes[nakoff::kExplosionKind];
    if (kind >= 1 && kind <= 3) {
        vector3 position(nak->position());
        PlayBankSound(0, position);
        CreateDecal(&position, nullptr, 100.0f, 2, 0, 0, 0);
        const NakBlast& blast = kNakBlasts[kind - 1];
        AddExplosion(position, blast.radius, blast.damage, 0.5f, -1, 0xff782010u, 0, 1);
        if (kind == 2)
            StartMiddleBoom(position);
        else if (kind == 3)
            StartBigBoom(position);
    }
    // Outside the kind test, so a model that goes without a blast loses its lights too.
    BreakNakLights(*nak);
}

void DamageMainHero(float amount, int)
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    if (!player)
        return;
    auto* event = new CDamageEvent;
    event->target = player;
    event->data.amount = amount;
    event->data.amount2 = 0.0f;
    event->data.damageKind = 3;
    GetEventQueue()->Push(event);
}

void DamagePerson(int, float, int32_t, int) { }

void PlayMaterialHitSound(int hitKind, int material, const vector3& point)
{
    if (!SoundIsOn() || material < 0 || material >= kGameMaterialCount || hitKind < 0 || hitKind >= kBulletHitKinds)
        return;
    const int c = GameMaterial[material].stepSoundMaterial;
    if (c >= kBulletSoundClasses)
        return;
    // Bank 0's count stands for all banks, so the variant drawn below is looked up under the same
    // index in each.
    const int count = BulletSoundBanks[0].hitCounts[c][hitKind];
    if (count <= 0)
        return;
    // The cap keeps the index inside the voice array when the count exceeds the variants a bank
    // can hold.
    const int v = std::min(PersonRandomInt(float(count)), kBulletHitVariants - 1);
    const float position[3] = { point.x, point.y, point.z };
    // InitShoots fills the banks from the same folders, so a voice that cannot start here is
    // replaced by its counterpart in the next bank. If none starts, the hit stays silent.
    for (const BulletSoundBank& bank : BulletSoundBanks) {
        const int32_t voice = bank.hitVoices[c][hitKind][v];
        if (GetVoiceIfSoundOn(voice) != -1 && StartImpactVoice(voice, position))
            return;
    }
}
