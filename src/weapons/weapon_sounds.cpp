// The weapons' sound banks and the boom effects.
#include "weapons/weapon_sounds.h"

#include "core/LogMgr.h"
#include "core/math_helpers.h"
#include "effects/emitter_slots.h"
#include "effects/smoke_emitters.h"
#include "persons/person_random.h"
#include "sound/impact_voices.h"
#include "sound/sound.h"
#include "world/map_visibility.h"

#include <cstdio>
#include <string>

WeaponSoundGroup WeaponSoundBanks[kSoundBankGroups];
WeaponSoundBank PlasmaSoundBanks[kSoundBankGroups][kSoundBanksPerGroup];
WeaponSoundBank GrenadeSoundBanks[kSoundBankGroups][kSoundBanksPerGroup];
int32_t BoomEmitterTables[kBoomEffectTables][kBoomEffectSlots];

namespace {

// Before the first level's set-up the tables hold no emitter (0 would name the level's first emitter).
const bool kBoomTablesEmpty = [] {
    for (auto& table : BoomEmitterTables)
        for (int32_t& slot : table)
            slot = -1;
    return true;
}();

} // namespace

namespace {

// A voice's bank state lives in its record: `held` is the bank-idle byte (a held voice is free for a bank and
// never started by the sound update), `holdWhenStopped` the release byte (the voice turns idle again when it
// stops) and `occluderClass` -2 the distance mode that makes the update trace the voice anew.
constexpr int32_t kRetraceDistanceMode = -2;
constexpr float kOrigin[3] = { 0.0f, 0.0f, 0.0f };

bool ValidBank(const char* caller, const char* file, int group, int bank, int count)
{
    if (file && group >= 0 && group < kSoundBankGroups && bank >= 0 && bank < kSoundBanksPerGroup && count >= 0
        && count <= kSoundBankEntries)
        return true;
    LOG_ERROR("%s: group %d, bank %d, count %d refused", caller, group, bank, count);
    return false;
}

void EmptyBank(WeaponSoundBank& b)
{
    b.count = 0;
    for (int32_t& v : b.voices)
        v = -1;
}

// Loads count voices into an emptied bank, the name of entry i from nameOf(i); the first failure ends the bank.
// Each voice is idle for the bank; none asks for the cached voice back, so that every entry is a voice of its
// own (a copy bank of one file would otherwise hold the same voice sixty-four times).
template <typename NameOf>
void FillBank(WeaponSoundBank& b, int count, NameOf nameOf, float minDistance, float maxDistance, uint8_t loop)
{
    for (int i = 0; i < count; ++i) {
        const int voice = LoadSample(nameOf(i).c_str(), minDistance, maxDistance, 0, 1, kOrigin, loop, 1, 0, 0, 0);
        if (voice == -1)
            break;
        b.voices[i] = voice;
        ++b.count;
        if (SoundSample* s = GetSoundSample(voice))
            s->held = 1;
    }
}

void FillVariantBank(WeaponSoundBank& b, const char* file, int count, float minDistance)
{
    EmptyBank(b);
    std::string name = file;
    const size_t dot = name.find('.');
    if (dot == std::string::npos)
        return;
    if (dot < 2) {
        LOG_ERROR("sound bank: \"%s\" has no variant number before its extension", file);
        return;
    }
    const auto variant = [&name, dot](int i) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "%2.2d.wav", i);
        return name.substr(0, dot - 2) + tail;
    };
    FillBank(b, count, variant, minDistance, 2500.0f, 1);
}

// The first voice of entry c over the groups that is free for a bank; -1 none.
template <typename BankOf> int32_t FreeVoice(int c, BankOf bankOf)
{
    for (int g = 0; g < kSoundBankGroups; ++g) {
        const int32_t v = GetVoiceIfSoundOn(bankOf(g).voices[c]);
        const SoundSample* s = v != -1 ? GetSoundSample(v) : nullptr;
        if (s && s->held)
            return v;
    }
    return -1;
}

// A random entry of a bank's group-0 count (0 for an empty bank, whose entry 0 is -1).
int RandomEntry(uint32_t count)
{
    const int c = PersonRandomInt(float(count));
    return c < kSoundBankEntries ? c : kSoundBankEntries - 1;
}

void TakeVoice(SoundSample& s, const float position[3], uint8_t releaseWhenStopped)
{
    s.holdWhenStopped = releaseWhenStopped;
    s.held = 0;
    for (int k = 0; k < 3; ++k) {
        s.position[k] = position[k];
        s.velocity[k] = 0.0f;
    }
    s.playRequested = 1;
    s.is3D = 1;
}

template <typename BankOf> int32_t StartLoop(BankOf bankOf, const float position[3], bool retrace)
{
    if (!SoundIsOn())
        return -1;
    const int32_t v = FreeVoice(RandomEntry(bankOf(0).count), bankOf);
    SoundSample* s = GetSoundSample(v);
    if (!s)
        return -1;
    TakeVoice(*s, position, 0);
    if (retrace)
        s->occluderClass = kRetraceDistanceMode;
    return v;
}

bool BurstBoomCopy(int32_t slot, const vector3& position)
{
    SmokeEmitter* e = slot == -1 ? nullptr : GetSmokeEmitter(slot);
    if (!e || e->active)
        return false;
    e->kind = 0;
    e->finished = 0;
    e->position = position;
    e->active = 1;
    e->alwaysVisible = 1;
    e->alwaysOn = 1;
    e->textureFrame = -1.0f;
    e->spawnTimer = 0.0f;
    UpdateEmitter(slot);
    // The emitter switches itself off once its particles are gone, and is free for the next boom.
    e->noAutoSpawn = 1;
    e->oneShot = 1;
    return true;
}

void PlayBoom(const vector3& position, int firstEntry)
{
    PlayBankSound(kBankExplosion1, position);
    for (const auto& table : BoomEmitterTables)
        for (int i = firstEntry; i < firstEntry + 8; ++i)
            if (BurstBoomCopy(table[i], position))
                break;
}

} // namespace

void LoadVariantBank(const char* file, int group, int bank, int count)
{
    if (SoundIsOn() && ValidBank("LoadVariantBank", file, group, bank, count))
        FillVariantBank(WeaponSoundBanks[group].variant[bank], file, count, 30.0f);
}

void LoadPlasmaVariantBank(const char* file, int group, int bank, int count)
{
    if (SoundIsOn() && ValidBank("LoadPlasmaVariantBank", file, group, bank, count))
        FillVariantBank(PlasmaSoundBanks[group][bank], file, count, 30.0f);
}

void LoadGrenadeVariantBank(const char* file, int group, int bank, int count)
{
    if (SoundIsOn() && ValidBank("LoadGrenadeVariantBank", file, group, bank, count))
        FillVariantBank(GrenadeSoundBanks[group][bank], file, count, 80.0f);
}

void LoadCopyBank(const char* file, int group, int bank, int count)
{
    if (!SoundIsOn() || !ValidBank("LoadCopyBank", file, group, bank, count))
        return;
    WeaponSoundBank& b = WeaponSoundBanks[group].copy[bank];
    EmptyBank(b);
    std::string name = file;
    const size_t dot = name.find('.');
    if (dot == std::string::npos)
        return;
    name.replace(dot, std::string::npos, ".wav");
    FillBank(
        b, count, [&name](int) { return name; }, 30.0f, 5000.0f, 0);
}

void LoadBoomEffectEmitters()
{
    for (auto& table : BoomEmitterTables)
        for (int32_t& slot : table)
            slot = -1;
    for (int t = 0; t < kBoomEffectTables; ++t) {
        char boom[64], bow[64];
        std::snprintf(boom, sizeof boom, "emitters/boom/boom_%2.2d.emt", t + 1);
        std::snprintf(bow, sizeof bow, "emitters/boom/bow_boom_%2.2d.emt", t + 1);
        for (int i = 0; i < 8; ++i) {
            BoomEmitterTables[t][i] = LoadEmitter(boom, 1, 0);
            BoomEmitterTables[t][i + 8] = LoadEmitter(bow, 1, 0);
        }
    }
}

int32_t StartFlightSound(const float position[3])
{
    return StartLoop([](int g) -> const WeaponSoundBank& { return WeaponSoundBanks[g].variant[0]; }, position, true);
}

int32_t StartPlasmaFlightSound(const float position[3])
{
    return StartLoop([](int g) -> const WeaponSoundBank& { return PlasmaSoundBanks[g][0]; }, position, false);
}

void UpdateFlightSound(int32_t voice, const float position[3], const float velocity[3])
{
    SoundSample* s = GetSoundSample(voice);
    if (!s)
        return;
    for (int k = 0; k < 3; ++k) {
        s->position[k] = position[k];
        s->velocity[k] = velocity[k];
    }
}

void StopBankVoice(int32_t voice)
{
    SoundSample* s = GetSoundSample(voice);
    if (!s)
        return;
    s->holdWhenStopped = 1;
    s->held = 1;
    s->playRequested = 0;
    StopSample(voice);
}

void PlayBankSound(int bank, const vector3& position)
{
    if (!SoundIsOn() || bank < 0 || bank >= kSoundBanksPerGroup)
        return;
    const int32_t v = FreeVoice(RandomEntry(WeaponSoundBanks[0].copy[bank].count),
        [bank](int g) -> const WeaponSoundBank& { return WeaponSoundBanks[g].copy[bank]; });
    SoundSample* s = GetSoundSample(v);
    if (!s)
        return;
    const float at[3] = { position.x, position.y, position.z };
    TakeVoice(*s, at, 1);
    s->occluderClass = kRetraceDistanceMode;
    float squared = 0.0f;
    for (int k = 0; k < 3; ++k)
        squared += (at[k] - ViewPosition[k]) * (at[k] - ViewPosition[k]);
    PlayVoice(v, s->loop, 1, squared);
}

void PlayBoomEffect(const vector3& position)
{
    PlayBoom(position, 0);
}

void PlayBowBoomEffect(const vector3& position)
{
    PlayBoom(position, 8);
}
