// The named particle emitters: creation and script operations, the per-step slot feed and the ".pesav" part.
#include "effects/ParticleEmittersFactory.h"

#include "core/LogMgr.h"
#include "core/game_rand.h"
#include "core/guarded_archive.h"
#include "effects/smoke_emitters.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "weapons/tool_tables.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <exception>
#include <istream>
#include <optional>
#include <ostream>

namespace {

// Named particle emitters sit in a map from name to a heap record, and a record drives one slot of
// the smoke emitter table. Creation loads a slot from an emitter file and copies its values into
// the record; script setters change the record, and the step writes it back into the slot at the
// carrier's place. Removal is delayed: the record is flagged, its slot told to stop, and a
// countdown later deletes the record and frees the slot. Unbind moves the record to a second list
// with the same countdown. Saving writes the map alone; loading rebuilds it with newly loaded
// slots.
constexpr float kRemovalDelay = 10.0f;
// These numbers are stored in saved games through attachKind and passed in by callers of
// BindToObject, so renumbering them would change the meaning of existing saves.
constexpr int kAttachNak = 1, kAttachTool = 2, kAttachPerson = 3;

void LogNotCreated(const std::string& file)
{
    LogWritef(kLogWarning, "Boxes/ParticleEmitter", 0, true, "don't create emitter [%s]", file.c_str());
}

// Replaces the top byte of the colour and keeps the lower 24 bits. The fraction is cut off:
// 0xFF112233 with alpha 128.7 gives 0x80112233. The mask wraps instead of clamping, so 256 would
// give alpha 0; the alpha setters keep the value within 0..255 for this reason.
uint32_t WithAlpha(uint32_t color, float alpha)
{
    return (color & 0x00FFFFFFu) | (uint32_t(int32_t(alpha)) & 0xFFu) << 24;
}

// Writes the three components as bare floats, so the archive holds no object record for the vector
// itself.
template <class Archive> void SerializeVector(Archive& ar, gfx::Vector3& v)
{
    ar& v.x& v.y& v.z;
}

} // namespace

// ---- ParticleEmitter ----

ParticleEmitter::ParticleEmitter() = default;

ParticleEmitter::ParticleEmitter(int slot_, int kind, int index, bool active_)
    : slot(slot_)
    , attachKind(kind)
    , attachIndex(index)
    , active(active_ ? 1 : 0)
{
    const SmokeEmitter* e = GetSmokeEmitter(slot);
    // Without a slot the particle fields keep their member defaults.
    if (slot == -1 || !e)
        return;
    // The record starts with the slot's own values because Update writes these fields back on each
    // active step; left at zero they would wipe out what the emitter file set. The alphas come
    // from the top byte of the colours, so 0x80FFFFFF gives 128.0.
    particleSize = e->size;
    startAlpha = float(e->startColor >> 24);
    endAlpha = float(e->endColor >> 24);
    volumeSize = e->volumeSize;
    particleLifeTime = float(e->lifeTicks);
    initialVelocity = e->velocity;
}

int ParticleEmitter::Attach(int kind, int index, bool on)
{
    int limit = 0;
    switch (kind) {
    case kAttachNak:
        limit = NakModelCount;
        break;
    case kAttachTool:
        limit = GetToolCount();
        break;
    case kAttachPerson:
        limit = kMaxPersons;
        break;
    default:
        return -1;
    }
    // The kind and the index are both checked before a field is written, so a refused call leaves
    // the former attachment intact. The index must be below the table size: with 10 models, 9 is
    // accepted and 10 is refused.
    if (index < 0 || index >= limit)
        return -1;
    attachKind = kind;
    attachIndex = index;
    active = on ? 1 : 0;
    return index;
}

// Only marks the record; the factory's countdown deletes it. The removal timer is not reset, so a
// second request, or the one repeated after loading, continues the wait already begun.
void ParticleEmitter::RequestRemoval()
{
    attachKind = -1;
    attachIndex = -1;
    removalPending = 1;
    if (SmokeEmitter* e = GetSmokeEmitter(slot))
        e->finished = 1;
}

void ParticleEmitter::Update(float dt)
{
    SmokeEmitter* e = GetSmokeEmitter(slot);
    // An inactive emitter keeps its slot but stops it emitting. Its elapsed time stands still, so
    // the automatic detach counts active time only.
    if (!active) {
        if (e)
            e->finished = 1;
        return;
    }
    elapsed += dt;
    // The comparison is strict: with a limit of 1.0 and steps of 0.5 the emitter still runs at 1.0
    // and detaches in the third step, at 1.5. Its name stays in the map until the countdown ends,
    // unlike after Unbind.
    if (autoUnbindTime != 0.0f && elapsed > autoUnbindTime) {
        RequestRemoval();
        return;
    }
    // These are the values of an unbound emitter; they also stand when the carrier cannot be found
    // below.
    gfx::Vector3 p = globalPos;
    gfx::Vector3 d = relDir;
    // The index was checked when the emitter was attached, but a loaded record brings its index
    // from the saved game, so it is compared with the present model table again.
    if (attachIndex != -1 && attachKind == kAttachNak && NakModels && attachIndex < NakModelCount) {
        gfx::Matrix w = NakModels[attachIndex].worldMatrix();
        gfx::Vec3TransformCoord(&p, &relPos, &w);
        if (!onlyPosUpdate) {
            // With the translation cleared in this local copy, the matrix turns the direction
            // without adding the model's position to it.
            w._41 = w._42 = w._43 = 0.0f;
            gfx::Vec3TransformCoord(&d, &relDir, &w);
        }
    } else if (attachKind == kAttachPerson) {
        // The emitter follows the person it is bound to, by that person's position and yaw (a missing person
        // leaves it where it is).
        if (const Person* person = GetPerson(attachIndex)) {
            gfx::Matrix turn;
            gfx::MatrixRotationY(&turn, person->yaw);
            gfx::Vector3 offset;
            gfx::Vec3TransformCoord(&offset, &relPos, &turn);
            p = gfx::Vector3(person->position.x, person->position.y, person->position.z) + offset;
            if (!onlyPosUpdate)
                gfx::Vec3TransformCoord(&d, &relDir, &turn);
        }
    }
    // Elapsed time and the automatic detach above work without a slot too; from here on there is
    // nothing to write to.
    if (!e)
        return;
    e->active = 1;
    e->startColor = WithAlpha(e->startColor, startAlpha);
    e->endColor = WithAlpha(e->endColor, endAlpha);
    e->size = particleSize;
    e->tint = 0;
    e->volumeSize = volumeSize;
    // The fraction is dropped on the way to whole ticks: 59.9 becomes 59.
    e->lifeTicks = uint32_t(int32_t(particleLifeTime));
    // Undoes the stop that an inactive step left in the slot, so switching an emitter on again
    // resumes its emission.
    e->finished = 0;
    e->position = p;
    gfx::Vector3 unit;
    // The direction is reduced to unit length so that the speed comes from the slot alone: a
    // relDir of (0, 2, 0) with an initial speed of 3 gives (0, 3, 0). This also removes any scale
    // the carrier's matrix brought in.
    gfx::Vec3Normalize(&unit, &d);
    e->velocity = unit * e->initialSpeed;
    if (e->lightOn) {
        const int a = GameRand();
        const int b = GameRand();
        // The difference of two random values gives a jitter of -0.5..0.5, so a radius of 100 with
        // a radius jitter of 20 varies between 90 and 110 from step to step.
        const float jitter = float(a - b) / 65534.0f;
        const float radius = float(e->lightRadius) + float(e->lightRadiusJitter) * jitter;
        AddDynamicLight(&e->position.x, radius, e->lightColor, 0, 0, 0.0f, 0.0f, nullptr, -1, 0.0f);
    }
    UpdateEmitter(slot);
}

namespace {
// Emitters whose load broke off: the archive made them but keeps no hold of them, so the load frees them.
std::vector<ParticleEmitter*> BrokenLoads;
} // namespace

// The saved fields in their fixed order (the ".pesav" payload of one emitter).
template <class Archive> void ParticleEmitter::serialize(Archive& ar, unsigned int)
{
    if constexpr (Archive::is_loading::value) {
        // When a field fails to load, the record notes itself before the exception goes on,
        // because ReadSavedEmitters has no other way to reach a half-loaded object.
        try {
            SerializeFields(ar);
        } catch (...) {
            BrokenLoads.push_back(this);
            throw;
        }
    } else {
        SerializeFields(ar);
    }
}

// One list serves both writing and reading. The binary archive stores no field names, so the order
// and the types here are the format itself: a field moved, added or retyped makes older saves
// unreadable, and the version argument of serialize is not consulted.
template <class Archive> void ParticleEmitter::SerializeFields(Archive& ar)
{
    ar& emitterFile;
    ar& slot& attachKind& attachIndex& active;
    SerializeVector(ar, relPos);
    SerializeVector(ar, relDir);
    ar& particleSize;
    SerializeVector(ar, volumeSize);
    ar& particleLifeTime& onlyPosUpdate& removalPending& removalTimer& startAlpha& endAlpha;
    SerializeVector(ar, globalPos);
    ar& reserved;
    SerializeVector(ar, initialVelocity);
    ar& autoUnbindTime& elapsed;
}

// ---- ParticleEmittersFactory ----

ParticleEmittersFactory::ParticleEmittersFactory()
{
    LogWrite(kLogWarning, "Creating ParticleEmittersFactory", "Boxes/ParticleEmitter", 0, true);
}

ParticleEmittersFactory::~ParticleEmittersFactory()
{
    LogWrite(kLogWarning, "Destroying ParticleEmittersFactory", "Boxes/ParticleEmitter", 0, true);
    Clear();
}

namespace {

// One step of an emitter waiting for deletion: true (the record deleted, its slot freed) once its removal timer
// has passed the delay, else the timer grows.
bool CountDownRemoval(ParticleEmitter* e, float dt)
{
    // The timer is tested before it grows. With steps of 4 seconds it reaches 4, 8 and 12, and the
    // record is deleted in the fourth step. After true the pointer is dead, so the caller must
    // drop its entry at once.
    if (e->removalTimer > kRemovalDelay) {
        if (SmokeEmitter* s = GetSmokeEmitter(e->slot))
            s->freeSlot = 1;
        delete e;
        return true;
    }
    e->removalTimer += dt;
    return false;
}

} // namespace

void ParticleEmittersFactory::update(float dt)
{
    for (auto it = m_emitters.begin(); it != m_emitters.end();) {
        ParticleEmitter* e = it->second;
        // An emitter that detaches itself inside Update is counted down from the next step on.
        if (!e->removalPending) {
            e->Update(dt);
            ++it;
        } else if (CountDownRemoval(e, dt)) {
            // erase returns the following entry, which keeps the walk valid after the removal.
            it = m_emitters.erase(it);
        } else {
            ++it;
        }
    }
    // Emitters whose names were taken by Unbind wait the same time, then give back their slots.
    std::erase_if(m_detached, [dt](ParticleEmitter* e) { return CountDownRemoval(e, dt); });
}

void ParticleEmittersFactory::Clear()
{
    for (auto& [name, e] : m_emitters)
        delete e;
    m_emitters.clear();
    for (ParticleEmitter* e : m_detached)
        delete e;
    m_detached.clear();
}

ParticleEmitter* ParticleEmittersFactory::Lookup(const std::string& name) const
{
    if (name.empty())
        return nullptr;
    auto it = m_emitters.find(name);
    return it == m_emitters.end() ? nullptr : it->second;
}

const ParticleEmitter* ParticleEmittersFactory::Find(const std::string& name) const
{
    return Lookup(name);
}

bool ParticleEmittersFactory::HasEmitter(const std::string& name) const
{
    return Lookup(name) != nullptr;
}

bool ParticleEmittersFactory::CreateEmitter(const std::string& name, const std::string& file)
{
    // The name is checked before the file is loaded, so a duplicate does not use up an emitter
    // slot.
    if (name.empty() || file.empty() || HasEmitter(name))
        return false;
    const int slot = LoadEmitter(file.c_str(), 0, 1);
    if (slot == -1) {
        LogNotCreated(file);
        return false;
    }
    auto* e = new ParticleEmitter(slot, -1, -1, false);
    e->emitterFile = file;
    m_emitters.emplace(name, e);
    return true;
}

bool ParticleEmittersFactory::BindToObject(const std::string& name, int kind, int index, bool active)
{
    ParticleEmitter* e = Lookup(name);
    return e && e->Attach(kind, index, active) != -1;
}

// Ownership passes from the map to the detached list. The name can be used by CreateEmitter at
// once, while the old record can no longer be reached by name.
bool ParticleEmittersFactory::Unbind(const std::string& name)
{
    auto it = name.empty() ? m_emitters.end() : m_emitters.find(name);
    if (it == m_emitters.end())
        return false;
    ParticleEmitter* e = it->second;
    e->RequestRemoval();
    m_emitters.erase(it);
    m_detached.push_back(e);
    return true;
}

bool ParticleEmittersFactory::IsActive(const std::string& name) const
{
    const ParticleEmitter* e = Lookup(name);
    return e && e->active;
}

bool ParticleEmittersFactory::Activate(const std::string& name, bool on)
{
    ParticleEmitter* e = Lookup(name);
    if (e)
        e->active = on ? 1 : 0;
    // The pointer converts to the result: true when the name was found.
    return e;
}

bool ParticleEmittersFactory::SetOnlyPosUpdate(const std::string& name, bool on)
{
    ParticleEmitter* e = Lookup(name);
    if (e)
        e->onlyPosUpdate = on ? 1 : 0;
    return e;
}

// Makes a getter and setter pair for one vector field. For an unknown name the getter leaves the
// caller's vector untouched.
#define EMITTER_VECTOR(Get, Set, field)                                                                                \
    bool ParticleEmittersFactory::Get(const std::string& name, gfx::Vector3& out) const                                \
    {                                                                                                                  \
        const ParticleEmitter* e = Lookup(name);                                                                       \
        if (e)                                                                                                         \
            out = e->field;                                                                                            \
        return e;                                                                                                      \
    }                                                                                                                  \
    bool ParticleEmittersFactory::Set(const std::string& name, const gfx::Vector3& v)                                  \
    {                                                                                                                  \
        ParticleEmitter* e = Lookup(name);                                                                             \
        if (e)                                                                                                         \
            e->field = v;                                                                                              \
        return e;                                                                                                      \
    }

EMITTER_VECTOR(GetRelPos, SetRelPos, relPos)
EMITTER_VECTOR(GetGlobalPos, SetGlobalPos, globalPos)
EMITTER_VECTOR(GetDir, SetDir, relDir)
EMITTER_VECTOR(GetVolumeSize, SetVolumeSize, volumeSize)
#undef EMITTER_VECTOR

namespace {
float NotNegative(float x)
{
    return x < 0.0f ? 0.0f : x;
}
// Keeps an alpha within the one byte that WithAlpha can store: 300 becomes 255 instead of wrapping
// to 44.
float AlphaRange(float x)
{
    return std::clamp(x, 0.0f, 255.0f);
}
} // namespace

// Makes a getter and setter pair for one float field. The limit runs when the value is set, so
// SetSize with -2 stores 0 and the getter then returns 0. An unknown name also reads as 0.0, so
// HasEmitter is needed to tell the two apart.
#define EMITTER_FLOAT(Get, Set, field, limit)                                                                          \
    float ParticleEmittersFactory::Get(const std::string& name) const                                                  \
    {                                                                                                                  \
        const ParticleEmitter* e = Lookup(name);                                                                       \
        return e ? e->field : 0.0f;                                                                                    \
    }                                                                                                                  \
    bool ParticleEmittersFactory::Set(const std::string& name, float x)                                                \
    {                                                                                                                  \
        ParticleEmitter* e = Lookup(name);                                                                             \
        if (e)                                                                                                         \
            e->field = limit(x);                                                                                       \
        return e;                                                                                                      \
    }

EMITTER_FLOAT(GetAutoUnbindTime, SetAutoUnbindTime, autoUnbindTime, NotNegative)
EMITTER_FLOAT(GetSize, SetSize, particleSize, NotNegative)
EMITTER_FLOAT(GetLifeTime, SetLifeTime, particleLifeTime, NotNegative)
EMITTER_FLOAT(GetStartAlpha, SetStartAlpha, startAlpha, AlphaRange)
EMITTER_FLOAT(GetEndAlpha, SetEndAlpha, endAlpha, AlphaRange)
#undef EMITTER_FLOAT

bool ParticleEmittersFactory::Save(std::ostream& stream) const
{
    try {
        boost::archive::binary_oarchive ar(stream);
        // The copy holds the same pointers, not new emitters. Detached emitters are not in this
        // map and so are not saved.
        std::map<std::string, ParticleEmitter*> emitters = m_emitters;
        ar << emitters;
    } catch (const std::exception& error) {
        LOG_ERROR("named emitters: the saved state could not be written (%s)", error.what());
        return false;
    }
    return stream.good();
}

namespace {
// Reads the saved named emitters whole; false (logged, everything it made freed) for a damaged state.
bool ReadSavedEmitters(std::istream& stream, std::map<std::string, ParticleEmitter*>& emitters)
{
    BrokenLoads.clear();
    // Declared outside the try block so that the handler can still reach the archive; it stays
    // empty when its construction is what failed.
    std::optional<GuardedInputArchive> ar;
    try {
        // The bytes left in the stream bound every size the archive reads (a damaged count must not allocate).
        ar.emplace(stream, StreamBytesLeft(stream));
        *ar >> emitters;
    } catch (const std::exception& error) {
        // Every emitter the archive made is freed: those it loaded by the archive, the one whose load broke off
        // here.
        if (ar)
            ar->delete_created_pointers();
        for (ParticleEmitter* e : BrokenLoads)
            delete e;
        BrokenLoads.clear();
        emitters.clear();
        LOG_ERROR("named emitters: damaged saved state (%s)", error.what());
        return false;
    }
    return true;
}
} // namespace

bool ParticleEmittersFactory::CheckSaved(std::istream& stream)
{
    std::map<std::string, ParticleEmitter*> emitters;
    // On success the caller owns the records, and on failure they are already freed, so only the
    // successful path deletes them.
    if (!ReadSavedEmitters(stream, emitters))
        return false;
    // Read only to be checked: none of them was given an emitter slot.
    for (auto& [name, e] : emitters)
        delete e;
    return true;
}

bool ParticleEmittersFactory::Load(std::istream& stream)
{
    // Clearing comes first, so a refused state leaves the factory empty and loaded names cannot
    // collide with old ones.
    Clear();
    std::map<std::string, ParticleEmitter*> emitters;
    if (!ReadSavedEmitters(stream, emitters))
        return false;
    for (auto& [name, e] : emitters) {
        if (!e) // a null entry names no emitter
            continue;
        // The saved slot number belongs to the run that wrote it, so the file is loaded into a new
        // slot. The particle values stay as saved and reach the slot through Update. A record
        // whose file does not load is still kept under its name.
        e->slot = LoadEmitter(e->emitterFile.c_str(), 0, 1);
        if (e->slot == -1)
            LogNotCreated(e->emitterFile);
        else if (e->removalPending)
            e->RequestRemoval(); // a detached emitter's new slot must not start emitting
        m_emitters.emplace(name, e);
    }
    return true;
}
