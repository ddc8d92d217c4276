// The tool description table: the start-up scan of the tool files, the lazy load of a description and the
// getters that the persons, the entities and the scripts read through a tool id.
#include "weapons/tool_desc.h"

#include "core/LogMgr.h"
#include "core/file_system.h"
#include "effects/smoke_emitters.h"
#include "persons/mesh_table.h"
#include "render/mesh.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_start.h"
#include "weapons/person_shots.h"
#include "weapons/person_weapon_events.h"
#include "weapons/tool_loading.h"
#include "weapons/tool_values.h"
#include "weapons/world_tools.h"

#include <cstdio>
#include <cstring>

int32_t ToolIdMap[kToolIdCount];
std::vector<ToolDesc> ToolDescTable;
int32_t ToolDescCount = 0;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// A record nothing is loaded into: no mesh, emitter or sample (a zero there would name slot 0).
void ResetRecord(ToolDesc& d)
{
    std::memset(&d, 0, sizeof d);
    d.modelSlot = -1;
    d.effectSoundSample = -1;
    for (FireModeDesc* m : { &d.modeA, &d.modeB })
        m->flashModelSlot = m->emitterSlot1 = m->emitterSlot2 = -1;
}

template <size_t N> void Terminate(char (&text)[N])
{
    text[N - 1] = 0;
}

void Scale(float (&v)[3], float factor)
{
    for (float& c : v)
        c *= factor;
}

int32_t ReadInt32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// An emitter of a fire mode, loaded stopped so that it runs only when a shot starts it.
// The shooting code's view of a loaded description.
void StoreShotView(int id, const ToolDesc& d)
{
    ToolShotView v;
    v.id = id;
    const ShotParams* shots[2] = { &d.shotA, &d.shotB };
    const uint8_t usesAmmo[2] = { d.usesAmmoA, d.usesAmmoB };
    const int32_t ammoType[2] = { d.ammoTypeA, d.ammoTypeB };
    const uint32_t clipSize[2] = { d.clipSizeA, d.clipSizeB };
    const uint32_t ammoPerShot[2] = { d.ammoPerShotA, d.ammoPerShotB };
    for (int i = 0; i < 2; ++i) {
        ToolFireMode& m = v.modes[i];
        m.usesAmmo = usesAmmo[i];
        m.ammoType = ammoType[i];
        m.spread = shots[i]->spread;
        m.speedBase = shots[i]->speed;
        m.speedRange = shots[i]->speedSpread;
        m.damageBase = shots[i]->damage;
        m.damageRange = shots[i]->damageSpread;
        m.clipSize = clipSize[i];
        m.ammoPerShot = ammoPerShot[i];
        m.range = shots[i]->range;
        m.secondaryDamage = shots[i]->secondaryDamage;
    }
    v.meleeReach = d.shotA.range;
    v.pushForce = ToolPushForce(d);
    v.zoom = d.zoom;
    v.repeatWord = d.repeatWord;
    v.pelletCount = d.pelletsPerShot;
    v.bullet.value = float(ToolHitImpulse(d));
    v.bullet.flag = d.trail;
    v.bullet.valueA = uint32_t(d.trailWidth);
    v.bullet.valueB = uint32_t(d.trailLength);
    v.bullet.colour = d.trailColor;
    ToolShotViews[id] = v;
}

int LoadStoppedEmitter(const char* file)
{
    if (!file[0])
        return -1;
    const int slot = LoadEmitterToFreeSlot(file);
    if (SmokeEmitter* e = GetSmokeEmitter(slot))
        e->finished = 1;
    return slot;
}

void LoadModeEmitters(FireModeDesc& m)
{
    m.emitterSlot1 = LoadStoppedEmitter(m.emitterFile1);
    m.emitterSlot2 = LoadStoppedEmitter(m.emitterFile2);
}

// Reads the tool file at path into the slot of id; false when it is missing or damaged. The slot is marked
// loaded either way and keeps its texts.
bool LoadSlot(int id, const std::string& path, bool meshOption)
{
    ToolDesc& d = ToolDescTable[size_t(ToolIdMap[id])];
    ResetRecord(d);
    ToolShotViews.erase(id);
    d.loaded = 1;
    LoadToolTexts(id);

    FileSystem* fs = GetFileSystem();
    FsFile* f = fs ? fs->Open(path) : nullptr;
    if (!f) {
        LOG_ERROR("Tool %d: the tool file \"%s\" does not open", id, path.c_str());
        d.loadFailed = 1;
        return false;
    }
    ToolDesc file;
    const bool ok = ReadToolFile(f->Data(), f->size, path.c_str(), &file);
    fs->Close(f);
    if (!ok) {
        d.loadFailed = 1;
        return false;
    }
    // The file's bytes over the texts and load-time fields would undo the text table and the loaded flag: those
    // are kept, everything else of the record (the bytes no code reads among it) and the fire modes is the file's.
    std::memcpy(&d, &file, offsetof(ToolDesc, modelSlot));
    const auto copy = [&](auto& field, const auto& from) { std::memcpy(&field, &from, sizeof field); };
    copy(d.pad1140, file.pad1140);
    copy(d.pad1664, file.pad1664);
    copy(d.pad1672, file.pad1672);
    copy(d.pad1677, file.pad1677);
    d.modeA = file.modeA;
    d.modeB = file.modeB;
    Terminate(d.modelFile);
    Terminate(d.soundFile);
    Terminate(d.effectSoundFile);
    for (FireModeDesc* m : { &d.modeA, &d.modeB }) {
        Terminate(m->flashModelFile);
        Terminate(m->emitterFile1);
        Terminate(m->emitterFile2);
        m->flashModelSlot = m->emitterSlot1 = m->emitterSlot2 = -1;
    }

    LoadToolFireModes(id, meshOption);
    d.effectSoundSample = d.effectSoundFile[0]
        ? LoadSample(d.effectSoundFile, -1.0f, -1.0f, 0, d.effectSoundOption, nullptr, 0, 0, 0, 0, 0)
        : -1;
    Scale(d.rotation, kDegreesToRadians);
    d.modelSlot = LoadMesh(d.modelFile, meshOption ? 1 : 0);
    if (d.modelSlot >= 0 && d.modelSlot < kMeshSlots && Meshes[d.modelSlot] && Meshes[d.modelSlot]->gameMaterial >= 0)
        d.modelMaterial = uint32_t(Meshes[d.modelSlot]->gameMaterial);
    StoreShotView(id, d);
    return true;
}

} // namespace

ToolDesc* GetToolDesc(int id)
{
    if (id < 0 || id >= kToolIdCount)
        return nullptr;
    const int32_t slot = ToolIdMap[id];
    return slot > 0 && slot < ToolDescCount && size_t(slot) < ToolDescTable.size() ? &ToolDescTable[size_t(slot)]
                                                                                   : nullptr;
}

std::string ToolFileName(int id)
{
    char name[32];
    std::snprintf(name, sizeof name, "tools/tool_%4.4d.tol", id);
    return name;
}

bool ReadToolFile(const uint8_t* data, size_t size, const char* fileName, ToolDesc* out)
{
    std::memset(out, 0, sizeof *out);
    if (size < 4) {
        LOG_ERROR("Tool file \"%s\" refused: it is too short for its record size", fileName);
        return false;
    }
    const int32_t n = ReadInt32(data);
    if (n < 0 || n > kToolRecordMax || size - 4 < size_t(n) + 4) {
        LOG_ERROR("Tool file \"%s\" refused: record size %d (at most %d) does not fit a file of %zu bytes", fileName, n,
            kToolRecordMax, size);
        return false;
    }
    const uint8_t* p = data + 4;
    std::memcpy(out, p, size_t(n));
    p += n;
    const int32_t m = ReadInt32(p);
    p += 4;
    const size_t rest = size - size_t(p - data);
    // Nothing follows the two blocks: a file of another length has lost or gained bytes.
    if (m < 0 || m > kFireModeMax || rest != 2 * size_t(m)) {
        LOG_ERROR("Tool file \"%s\" refused: fire-mode size %d (at most %d) does not match the %zu bytes left",
            fileName, m, kFireModeMax, rest);
        return false;
    }
    std::memcpy(&out->modeA, p, size_t(m));
    std::memcpy(&out->modeB, p + m, size_t(m));
    return true;
}

void EnumerateTools()
{
    FileSystem* fs = GetFileSystem();
    ToolDescCount = 1;
    // Id 9999 is never a tool file of its own.
    for (int id = 0; id < kToolIdCount; ++id) {
        ToolIdMap[id] = 0;
        if (id < kToolIdCount - 1 && fs && fs->Exists(ToolFileName(id)))
            ToolIdMap[id] = ToolDescCount++;
    }
    ToolDescTable.assign(size_t(ToolDescCount), ToolDesc {});
    for (ToolDesc& d : ToolDescTable)
        ResetRecord(d);
    LOG_INFO("Tool descriptions: %d tool files", ToolDescCount - 1);
}

void ClearLoadedTools()
{
    for (ToolDesc& d : ToolDescTable)
        d.loaded = 0;
}

int LoadTool(int id, bool meshOption)
{
    if (id < 1 || id >= kToolIdCount || !GetToolDesc(id))
        return 0;
    const ToolDesc& d = *GetToolDesc(id);
    if (d.loaded)
        return d.loadFailed ? -1 : id; // a failed file stays a failure for the rest of the level
    return LoadSlot(id, ToolFileName(id), meshOption) ? id : -1;
}

int LoadToolFile(const char* path, bool meshOption)
{
    if (!path)
        return 0;
    // The id is read before the extension of the file's own name: a dot in a folder name does not count.
    const std::string text = path;
    const size_t slash = text.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = text.find('.', nameStart);
    if (dot == std::string::npos)
        return 0;
    const size_t from = dot >= nameStart + 4 ? dot - 4 : nameStart;
    const int id = ParseToolId(text.substr(from, dot - from), -1);
    const ToolDesc* d = GetToolDesc(id);
    if (!d)
        return 0;
    if (d->loaded)
        return d->loadFailed ? 0 : id;
    return LoadSlot(id, text, meshOption) ? id : 0;
}

void LoadToolFireModes(int id, bool meshOption)
{
    ToolDesc* d = GetToolDesc(id);
    if (!d)
        return;
    for (FireModeDesc* m : { &d->modeA, &d->modeB }) {
        if (!m->hasEffects)
            continue;
        m->flashModelSlot = LoadMesh(m->flashModelFile, meshOption ? 1 : 0);
        Scale(m->flashOffset, 0.1f);
        Scale(m->emitterOffset1, 0.1f);
        Scale(m->emitterOffset2, 0.1f);
        Scale(m->emitterAim1, 0.1f);
        Scale(m->emitterAim2, 0.1f);
        LoadModeEmitters(*m);
    }
}

void ReloadToolEmitters(int id)
{
    ToolDesc* d = GetToolDesc(id);
    if (!d)
        return;
    for (FireModeDesc* m : { &d->modeA, &d->modeB })
        if (m->hasEffects)
            LoadModeEmitters(*m);
}

void PreloadTools800()
{
    for (int id = 800; id < 900; ++id)
        LoadTool(id, false);
}

int ParseToolId(const std::string& text, int fallback)
{
    size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    if (i >= text.size())
        return fallback;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return fallback;
        value = value * 10 + (text[i] - '0');
        if (value > int64_t(INT32_MAX) + 1)
            return fallback;
    }
    if (text[0] == '-')
        value = -value;
    return value < INT32_MIN || value > INT32_MAX ? fallback : int(value);
}

// What other folders read of a description.

int32_t GetToolModelMesh(int32_t toolId)
{
    const ToolDesc* d = GetToolDesc(toolId);
    return d ? d->modelSlot : -1;
}

float GetToolMeleeReach(int32_t toolId)
{
    const ToolDesc* d = GetToolDesc(toolId);
    return d ? float(d->shotA.range) : 0.0f;
}

float ToolDamage(int toolId)
{
    const ToolDesc* d = toolId == -1 ? nullptr : GetToolDesc(toolId);
    return d ? float(d->shotA.damage) : 0.0f;
}

float ToolStaminaDamage(int toolId)
{
    const ToolDesc* d = toolId == -1 ? nullptr : GetToolDesc(toolId);
    return d ? float(d->shotA.secondaryDamage) : 0.0f;
}

float ToolHitForce(int toolId)
{
    const ToolDesc* d = toolId == -1 ? nullptr : GetToolDesc(toolId);
    return d ? float(ToolHitImpulse(*d)) : 0.0f;
}

int32_t GetToolStrikeImpulse(int32_t toolId)
{
    const ToolDesc* d = GetToolDesc(toolId);
    return d ? ToolPushForce(*d) : 0;
}

bool GetToolAnimationValues(int toolId, int* animNumber, int* soundFolder)
{
    const ToolDesc* d = GetToolDesc(toolId);
    if (!d)
        return false;
    if (animNumber)
        *animNumber = d->animationNumber;
    if (soundFolder)
        *soundFolder = d->soundBank;
    return true;
}

namespace {
uint32_t TimedEffectWord(const ToolDesc& d, size_t at)
{
    const uint8_t* p = d.timedEffectValues + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

// The record's timed-effect fields go to the slot in their own order: the one word kept as an integer to the
// slot's integer value, the three words kept as numbers to its duration, second value and rate, and the four
// option bytes to its four flags.
bool GetToolTimedEffect(int toolId, ToolTimedEffect* out)
{
    const ToolDesc* d = GetToolDesc(toolId);
    if (!d || !out || d->timedEffect == 0)
        return false;
    out->value16 = int32_t(TimedEffectWord(*d, 0)); // 940
    out->duration = float(TimedEffectWord(*d, 8)); // 948
    out->value28 = float(TimedEffectWord(*d, 16)); // 956
    out->rate = float(TimedEffectWord(*d, 20)); // 960
    out->flag36 = d->timedEffectBytes[0]; // 937
    out->endsAfterDuration = d->timedEffectBytes[1]; // 938
    out->endsWhenUsedUp = d->timedEffectValues[4]; // 944
    out->flag39 = d->timedEffectValues[12]; // 952
    return true;
}

// The descriptions hold no aimed-weapon flag that this build knows of: no field of the record is said to mark an
// aimed weapon (the bytes at 1093 and 1100 belong to the hero's view), so a person switched back to its AI keeps
// the clip it plays whatever it holds.
bool ToolIsAimedWeapon(int)
{
    return false;
}

int GetToolLoopVoice(int toolId)
{
    const ToolDesc* d = GetToolDesc(toolId);
    return d ? d->effectSoundSample : -1;
}

bool GetToolMuzzle(int32_t toolId, ToolMuzzle* muzzle)
{
    const ToolDesc* d = GetToolDesc(toolId);
    if (!d || !muzzle || !d->modeA.hasEffects)
        return false;
    muzzle->bone = d->modeA.attachBone;
    for (int i = 0; i < 3; ++i) {
        muzzle->angles[i] = d->modeA.flashRotation[i];
        muzzle->offset[i] = d->modeA.flashOffset[i];
        muzzle->barrel[i] = d->modeA.flashAim[i];
    }
    return true;
}

bool ToolUsesAmmo(int toolId, bool secondary)
{
    const ToolDesc* d = GetToolDesc(toolId);
    return d && (secondary ? d->usesAmmoB : d->usesAmmoA);
}
