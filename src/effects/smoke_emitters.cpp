// The smoke emitter table: loading emitters from ".emt" files and from the level scene, and freeing them.
#include "effects/smoke_emitters.h"

#include "core/LogMgr.h"
#include "core/file_system.h"
#include "effects/console_vars.h"
#include "effects/level_reset.h"
#include "effects/scene_effects_tables.h"
#include "effects/smoke_emitters_private.h"
#include "effects/trigger_effects.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/texture_tables.h"
#include "sound/sound.h"
#include "world/nak_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

std::unique_ptr<SmokeEmitter> Smoke_Emitter[kMaxSmokeEmitters];
std::unique_ptr<SmokeParticle[]> Smoke_Particles[kMaxSmokeEmitters];
uint32_t Smoke_ParticleCapacity[kMaxSmokeEmitters];
uint32_t NumSmokes = 0;
uint32_t NumLevelSmokes = 0;
float SmokeTickAccumulator = 0.0f;

namespace {

// The ".emt" file each slot was last read from (empty for scene records): a freed slot handed back to a request
// for an emitter must hold that emitter, not whatever another owner loaded into it.
std::string SlotFile[kMaxSmokeEmitters];

constexpr float kPi = 3.1415927f;

bool ValidSlot(int slot)
{
    return slot >= 0 && uint32_t(slot) < kMaxSmokeEmitters;
}

// A whole ".emt" file, checked: the record bytes it carries (at most 896).
struct EmitterFile {
    uint8_t bytes[kSmokeEmitterSize] = {};
    uint32_t length = 0;
};

// Reads and checks an ".emt" file; false (with a log line for a damaged file) when it cannot be used. A missing
// file is silent: callers probe for optional emitters.
bool ReadEmitterFile(const char* file, EmitterFile* out)
{
    FileSystem* fs = GetFileSystem();
    FsFile* f = fs ? fs->Open(file) : nullptr;
    if (!f)
        return false;
    int32_t n = -1;
    bool ok = f->Read(&n, 4, 1) == 1;
    // The record cannot hold more than its own size, and a file shorter than it claims is damaged.
    if (!ok || n < 0 || uint32_t(n) > kSmokeEmitterSize || f->WouldPassEnd(uint32_t(n))) {
        LOG_ERROR("Emitter file \"%s\" refused: its record length %d does not fit (file of %u bytes, record of %zu)",
            file, n, f->size, kSmokeEmitterSize);
        ok = false;
    } else {
        out->length = uint32_t(n);
        f->Read(out->bytes, 1, out->length);
    }
    fs->Close(f);
    return ok;
}

float Length(const gfx::Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

SmokeEmitter* GetSmokeEmitter(int slot)
{
    return ValidSlot(slot) ? Smoke_Emitter[slot].get() : nullptr;
}

SmokeParticle* GetSmokeParticles(int slot)
{
    return ValidSlot(slot) ? Smoke_Particles[slot].get() : nullptr;
}

void SetLocalEmitterBox(SmokeEmitter& e)
{
    e.localBoxMin = e.boxMin;
    e.localBoxMax = e.boxMax;
    e.radius = Length(e.boxMax - e.boxMin) * 0.5f;
    e.boxCenter = (e.boxMin + e.boxMax) * 0.5f;
    e.boxHalfSize = (e.boxMax - e.boxMin) * 0.5f;
}

void SetWorldEmitterBox(SmokeEmitter& e)
{
    e.boxMin = e.position + e.localBoxMin;
    e.boxMax = e.position + e.localBoxMax;
    e.boxCenter = (e.boxMin + e.boxMax) * 0.5f;
    e.boxHalfSize = (e.boxMax - e.boxMin) * 0.5f;
}

void DeriveAlphaBlended(SmokeEmitter& e)
{
    switch (e.blendType) {
    case 2:
    case 5:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
        if (e.writeAlpha)
            e.alphaBlended = 1;
        break;
    default:
        break;
    }
}

bool AllocateParticles(int slot, float startAngle)
{
    Smoke_Particles[slot].reset();
    Smoke_ParticleCapacity[slot] = 0;
    const uint32_t count = Smoke_Emitter[slot]->maxParticles;
    // Bounded before the allocation: the count comes from a file.
    if (count > kMaxEmitterParticles) {
        LOG_ERROR("Emitter slot %d: %u particles asked for, at most %u are allowed", slot, count, kMaxEmitterParticles);
        return false;
    }
    SmokeParticle* p = new (std::nothrow) SmokeParticle[count]();
    if (!p && count != 0)
        return false;
    Smoke_Particles[slot].reset(p);
    Smoke_ParticleCapacity[slot] = count;
    for (uint32_t i = 0; i < count; ++i) {
        p[i].ticksLeft = 0;
        p[i].angle = startAngle;
    }
    return true;
}

namespace {

int32_t LoadEmitterTexture(const SmokeEmitter& e, gfx::Format format)
{
    return CreateMdlTexture(e.textureName, 0, 0.0f, 0, format, false, false, 0, false);
}

// Copies the record bytes of the file `name` over a slot's record (creating it zeroed when the slot is empty),
// with the defaults that a short record leaves in place. The particle count is checked before anything changes.
bool OverlayRecord(int slot, const char* name, const EmitterFile& file, uint8_t kind, uint8_t temporary, bool storeKind)
{
    SmokeEmitter next {};
    if (Smoke_Emitter[slot])
        next = *Smoke_Emitter[slot];
    if (storeKind) {
        next.kind = kind;
        next.freeSlot = 0;
        next.temporary = temporary;
    }
    next.fadeDistance = 100.0f;
    std::memcpy(&next, file.bytes, file.length);
    // A file's own kind byte stands (it may make the emitter an owned one), but whether the slot is free and
    // whether it goes at the next level are the loader's to say: a file cannot hand out its own slot or make a
    // temporary emitter outlive its level.
    if (storeKind) {
        next.freeSlot = 0;
        next.temporary = temporary;
    }
    if (std::memchr(next.textureName, '\0', sizeof next.textureName) == nullptr)
        LOG_ERROR("Emitter file \"%s\": its texture name has no terminating zero, cut to %zu characters", name,
            sizeof next.textureName - 1);
    next.textureName[sizeof next.textureName - 1] = '\0';
    next.soundName[sizeof next.soundName - 1] = '\0';
    if (next.maxParticles > kMaxEmitterParticles) {
        LOG_ERROR("Emitter file \"%s\" refused: %u particles asked for, at most %u are allowed", name,
            next.maxParticles, kMaxEmitterParticles);
        return false;
    }
    if (!Smoke_Emitter[slot])
        Smoke_Emitter[slot] = std::make_unique<SmokeEmitter>();
    *Smoke_Emitter[slot] = next;
    return true;
}

// The load-time fields common to both loaders, after the record was read.
void FinishLoad(SmokeEmitter& e)
{
    e.active = 0;
    e.soundOn = 0;
    e.soundVoice = -1;
    e.initialSpeed = Length(e.velocity);
    SetLocalEmitterBox(e);
    DeriveAlphaBlended(e);
}

} // namespace

int LoadEmitter(const char* path, int kind, int temporary)
{
    if (!path || std::strlen(path) < 4)
        return -1;
    int slot = -1;
    bool reuse = false;
    for (uint32_t i = 0; i < NumSmokes; ++i) {
        const SmokeEmitter* e = Smoke_Emitter[i].get();
        if (!e) {
            slot = int(i);
            break;
        }
        if (kind == 1 && e->freeSlot == 1 && e->kind == 1) {
            slot = int(i);
            reuse = true;
            break;
        }
    }
    // A freed kind-1 slot is handed back as it is only when it holds the same file; otherwise the file is read
    // into it, so that a caller never gets another owner's effect.
    if (reuse && SlotFile[slot] == path) {
        SmokeEmitter& e = *Smoke_Emitter[slot];
        e.freeSlot = 0;
        e.temporary = uint8_t(temporary);
        return slot;
    }
    if (slot < 0 && NumSmokes >= kMaxSmokeEmitters) {
        StartupLog("AddBloodParticle NumSmokes>4096");
        StartupLog(path);
        return -1;
    }
    EmitterFile file;
    if (!ReadEmitterFile(path, &file))
        return -1;
    if (slot < 0) {
        slot = int(NumSmokes);
        if (!OverlayRecord(slot, path, file, uint8_t(kind), uint8_t(temporary), true))
            return -1;
        ++NumSmokes;
    } else if (!OverlayRecord(slot, path, file, uint8_t(kind), uint8_t(temporary), true)) {
        return -1;
    }
    SlotFile[slot] = path;
    SmokeEmitter& e = *Smoke_Emitter[slot];
    e.texture = LoadEmitterTexture(e, gfx::FMT_DXT5);
    e.usedCount = 0;
    e.spawned = 0;
    const bool particles = AllocateParticles(slot, HalEmitters ? kPi : 0.0f);
    FinishLoad(e);
    return particles ? slot : -1;
}

int LoadEmitterToFreeSlot(const char* file)
{
    if (!file || std::strlen(file) < 4)
        return -1;
    EmitterFile data;
    if (!ReadEmitterFile(file, &data))
        return -1;
    int slot = -1;
    for (uint32_t i = 0; i < kMaxSmokeEmitters; ++i)
        if (!Smoke_Emitter[i] || Smoke_Emitter[i]->freeSlot == 1) {
            slot = int(i);
            break;
        }
    if (slot < 0)
        return -1;
    if (!OverlayRecord(slot, file, data, 0, 0, false))
        return -1;
    SlotFile[slot] = file;
    SmokeEmitter& e = *Smoke_Emitter[slot];
    e.freeSlot = 0;
    e.texture = LoadEmitterTexture(e, gfx::FMT_DXT5);
    e.usedCount = 0;
    e.spawned = 0;
    const bool particles = AllocateParticles(slot, 0.0f);
    NumSmokes = std::max(NumSmokes, uint32_t(slot) + 1);
    e.position = gfx::Vector3();
    e.kind = 1;
    FinishLoad(e);
    return particles ? slot : -1;
}

void SetPersonEmitter(int number, const char* file, int person)
{
    Person* p = GetPerson(person);
    if (!p || number < 0 || number >= kPersonBoneTableSize || !file || std::strlen(file) < 4)
        return;
    FileSystem* fs = GetFileSystem();
    FsFile* probe = fs ? fs->Open(file) : nullptr;
    if (!probe)
        return;
    fs->Close(probe);
    if (SmokeEmitter* old = GetSmokeEmitter(p->boneEmitterA[number]))
        old->freeSlot = 1;
    p->boneEmitterA[number] = LoadEmitterToFreeSlot(file);
}

void ReleaseEmitterSlot(uint32_t slot)
{
    Smoke_Particles[slot].reset();
    Smoke_ParticleCapacity[slot] = 0;
    Smoke_Emitter[slot].reset();
    SlotFile[slot].clear();
}

void FreeTemporaryEmitters()
{
    for (uint32_t i = 0; i < NumSmokes; ++i)
        if (Smoke_Emitter[i] && Smoke_Emitter[i]->temporary != 0)
            ReleaseEmitterSlot(i);
}

void ClearSmokeEmitters()
{
    for (uint32_t i = 0; i < kMaxSmokeEmitters; ++i)
        ReleaseEmitterSlot(i);
    NumSmokes = 0;
    NumLevelSmokes = 0;
}

void ReleaseDynamicSmokeEmitters()
{
    FreeTemporaryEmitters();
    // Emitters loaded during play stop; the level's own keep their state. Freed slots are skipped.
    for (uint32_t i = NumLevelSmokes; i < NumSmokes; ++i)
        if (Smoke_Emitter[i])
            Smoke_Emitter[i]->active = 0;
}

void LoadLevelSmokeEmitters()
{
    // The previous level's records are released, not only forgotten.
    ClearSmokeEmitters();
    const uint32_t count = uint32_t(std::min<size_t>(SceneSmokeEmitters.size(), kMaxSmokeEmitters));
    for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t>& r = SceneSmokeEmitters[i];
        Smoke_Emitter[i] = std::make_unique<SmokeEmitter>();
        SmokeEmitter& e = *Smoke_Emitter[i];
        std::memcpy(&e, r.data(), std::min(r.size(), kSmokeEmitterSize));
        e.textureName[sizeof e.textureName - 1] = '\0';
        e.soundName[sizeof e.soundName - 1] = '\0';
    }
    NumSmokes = NumLevelSmokes = count;
    for (uint32_t i = 0; i < count; ++i) {
        SmokeEmitter& e = *Smoke_Emitter[i];
        DeriveAlphaBlended(e);
        e.finished = 0;
        e.texture = LoadEmitterTexture(e, gfx::FMT_DXT3);
        e.spawned = 0;
        e.usedCount = 0;
        if (!AllocateParticles(int(i), HalEmitters ? kPi : 0.0f))
            LOG_ERROR("Scene emitter %u has no particles", i);
        e.wobblePhase = e.wobblePhaseStart;
        e.initialSpeed = Length(e.velocity);
    }
    for (uint32_t i = 0; i < count; ++i) {
        SmokeEmitter& e = *Smoke_Emitter[i];
        e.soundVoice = LoadSample(
            e.soundName, e.soundMinDistance, e.soundMaxDistance, 0, 1, e.position.data(), e.soundLoop, 0, 0, 0, 0);
        if (SoundSample* voice = GetSoundSample(e.soundVoice))
            voice->playRequested = e.soundOn && e.active ? 1 : 0;
        SetLocalEmitterBox(e);
        SetWorldEmitterBox(e);
    }
}

void SetEmitterPosition(int slot, const float* position)
{
    if (SmokeEmitter* e = GetSmokeEmitter(slot); e && position)
        e->position = gfx::Vector3(position[0], position[1], position[2]);
}

void SetEmitterRunState(int slot, uint8_t active, uint8_t stopped)
{
    if (SmokeEmitter* e = GetSmokeEmitter(slot)) {
        e->active = active;
        e->finished = stopped;
    }
}

void SetEmitterActive(int slot, uint8_t active)
{
    if (SmokeEmitter* e = GetSmokeEmitter(slot))
        e->active = active;
}

// An emitter hung on a bone is drawn like a free-standing one (its kind byte cleared): no owner sets its
// visibility each frame.
void ClearEmitterAttachByte(int slot)
{
    if (SmokeEmitter* e = GetSmokeEmitter(slot))
        e->kind = 0;
}

void MoveSmokeEmitterBy(int index, const gfx::Vector3& step)
{
    if (index < 0 || uint32_t(index) >= NumSmokes)
        return;
    if (SmokeEmitter* e = GetSmokeEmitter(index)) {
        e->position += step;
        e->boxMin += step;
        e->boxMax += step;
        e->boxCenter += step;
    }
}

bool SwitchSmokeEmitter(int32_t index, bool on)
{
    if (index < 0 || uint32_t(index) >= NumSmokes)
        return false;
    SmokeEmitter* e = GetSmokeEmitter(index);
    if (!e)
        return false;
    if (on) {
        e->finished = 0;
        e->active = 1;
        e->onPhase = 1;
        e->phaseTimer = 0.0f;
        e->wobblePhase = e->wobblePhaseStart;
        if (SmokeParticle* p = GetSmokeParticles(index))
            for (uint32_t j = 0; j < Smoke_ParticleCapacity[index]; ++j)
                p[j].ticksLeft = 0;
    } else {
        e->finished = 1;
    }
    if (e->soundOn)
        if (SoundSample* voice = GetSoundSample(e->soundVoice)) {
            voice->playRequested = on ? 1 : 0;
            if (!voice->loop)
                voice->restart = e->soundOn;
        }
    return true;
}

bool SetEmitterLightByte(int32_t emitter, uint8_t value)
{
    SmokeEmitter* e = GetSmokeEmitter(emitter);
    if (!e)
        return false;
    e->lightOn = value;
    return true;
}
