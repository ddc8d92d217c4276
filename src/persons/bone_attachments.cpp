/*
 * Moves lights, emitters and sounds along with the person bones they hang on. The attach functions
 * append records to three lists, the enable and disable functions flip only a record's enabled
 * byte, and UpdateBoneAttachments acts on it. Records hold person and bone indices that BoneMatrix
 * resolves anew on each update, so a missing person leaves a record idle, not dangling. A record
 * the update switches off because its person is not drawn stays off until enabled again. A
 * separate pool holds blood emitters.
 */
#include "persons/bone_attachments.h"

#include "core/config.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "effects/emitter_slots.h"
#include "persons/console_vars.h"
#include "persons/level_start.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "sound/sound.h"

#include <algorithm>
#include <cmath>

std::vector<std::unique_ptr<AttachedLight>> AttachedLights;
std::vector<std::unique_ptr<AttachedEmitter>> AttachedEmitters;
std::vector<std::unique_ptr<AttachedSound>> AttachedSounds;
int32_t BoneBleeding::slots[BoneBleeding::kSlots] = {};
uint8_t BoneBleeding::inUse[BoneBleeding::kSlots] = {};

namespace {

// The bone's model matrix with the offset in front, or null when the person, its pose or the bone is
// missing (a bad index from a script touches nothing).
bool BoneMatrix(int person, int bone, const vector3& offset, gfx::Matrix& out, const Person** who)
{
    // out and who are written only on success, so callers must skip the record on false.
    const Person* p = GetPerson(person);
    const PersonMotion* m = p ? p->personMotion : nullptr;
    if (!m || !m->m_pBoneModel || bone < 0 || bone >= m->BufferBones())
        return false;
    gfx::Matrix t;
    gfx::MatrixTranslation(&t, offset.x, offset.y, offset.z);
    // The offset is applied before the bone's matrix, so it is measured along the bone's own axes
    // and turns with it.
    out = t * m->m_pBoneModel[bone];
    *who = p;
    return true;
}

vector3 PointOf(const gfx::Matrix& m, const Person& p)
{
    // The bone matrix is relative to the person and keeps its translation in the fourth row;
    // adding the person's position gives the world point.
    return vector3(m._41 + p.position.x, m._42 + p.position.y, m._43 + p.position.z);
}

template <class List> void Switch(List& list, int person, int bone, uint8_t enabled)
{
    for (auto& r : list)
        if (r->person == person && r->bone == bone && r->enabled != enabled)
            r->enabled = enabled;
}

float UnitRandom()
{
    return float(GameRand()) / 32767.0f;
}

// Modes 0 and 2 flicker toward random targets; 4 and 7 are steady; 8 is off; others keep their intensity.
void NewFlickerTarget(AttachedLight& l)
{
    switch (uint8_t(l.flickerMode)) {
    case 0:
        // A draw of 0 gives 0.6 * 255 = 153 and a draw of 1 gives 255, so mode 0 keeps to the
        // upper part of mode 2's range.
        l.flickerTarget = (UnitRandom() * 0.4f + 0.6f) * 255.0f;
        break;
    case 2:
        l.flickerTarget = UnitRandom() * 255.0f;
        break;
    case 4:
    case 7:
        l.intensity = 1.0f;
        break;
    case 8:
        l.intensity = 0.0f;
        break;
    default:
        break;
    }
}

uint32_t ScaleColour(uint32_t colour, float intensity)
{
    // Only the low three bytes are scaled; the top byte comes out 0. The cap stops a channel
    // spilling into the next: 200 at intensity 2 gives about 1.57 and is stored as 255.
    uint32_t out = 0;
    for (int shift : { 0, 8, 16 }) {
        const float c = std::min(1.0f, float((colour >> shift) & 0xFF) * intensity * 0.003921569f);
        out |= uint32_t(c * 255.0f) << shift;
    }
    return out;
}

void UpdateLight(AttachedLight& l)
{
    gfx::Matrix m;
    const Person* p = nullptr;
    if (!BoneMatrix(l.person, l.bone, l.offset, m, &p))
        return;
    if (!p->draw) {
        l.enabled = 0;
        return;
    }
    vector3 point = PointOf(m, *p);
    gfx::Vector3 dir;
    gfx::Vec3TransformNormal(&dir, &l.direction, &m);
    gfx::Vec3Normalize(&dir, &dir);
    // For draws of 0..32767, h lies between -0.5 and 0.5. One h serves all three axes, so the
    // light shifts along the jitter vector by at most half its length.
    const int r1 = GameRand(), r2 = GameRand();
    const float h = float(r1 - r2) / 65534.0f;
    point = vector3(point + l.jitter * h);
    const uint8_t mode = uint8_t(l.flickerMode);
    // Only modes 0 and 2 have timed steps. For the others this stays true, so NewFlickerTarget
    // sets any fixed intensity on each update.
    bool stepEnded = true;
    if (mode == 0 || mode == 2) {
        l.flickerRate = 0.25f;
        l.flickerTimer -= AnimFrameUnits;
        // From 100 towards 200, with the blend at 0 and one frame unit passed, the blend becomes
        // 0.25 and the intensity 125.
        l.flickerBlend = std::min(1.0f, l.flickerBlend + AnimFrameUnits * 0.25f);
        l.intensity = float(uint8_t(int(l.flickerFrom + (l.flickerTarget - l.flickerFrom) * l.flickerBlend)));
        stepEnded = !(l.flickerTimer > 0.0f);
        if (stepEnded) {
            // The next step starts from the value just reached, so a new target does not make the
            // intensity jump.
            l.flickerFrom = l.intensity;
            l.flickerTimer = 0.033333335f;
            l.flickerBlend = 0.0f;
        }
    }
    if (stepEnded)
        NewFlickerTarget(l);
    l.colour = ScaleColour(l.colour, l.intensity);
    const float at[3] = { point.x, point.y, point.z }, towards[3] = { dir.x, dir.y, dir.z };
    AddDynamicLight(at, l.radius, l.colour, 0, l.lightType, l.cone, l.cone, towards, -1, 0.0f);
}

} // namespace

int AttachPersonLight(int person, int bone, int lightType, float radius, float coneDegrees, const vector3& direction,
    uint32_t colour, const vector3& offset, const vector3& jitter, int flickerMode)
{
    auto l = std::make_unique<AttachedLight>();
    l->lightType = uint8_t(lightType);
    l->person = person;
    l->bone = bone;
    l->radius = radius;
    // The caller gives the full angle in degrees; the record keeps half of it in radians, so 90
    // becomes about 0.785.
    l->cone = coneDegrees * 0.5f * 0.017453292f;
    l->direction = direction;
    l->colour = colour;
    l->offset = offset;
    l->jitter = jitter;
    l->flickerMode = flickerMode;
    AttachedLights.push_back(std::move(l));
    return 0;
}

int AttachPersonEmitter(int person, int bone, const char* emitterFile, const vector3& offset)
{
    const int slot = LoadEmitterToFreeSlot(emitterFile);
    if (slot == -1)
        return -1;
    ClearEmitterAttachByte(slot);
    auto e = std::make_unique<AttachedEmitter>();
    e->person = person;
    e->bone = bone;
    e->emitter = slot;
    e->offset = offset;
    AttachedEmitters.push_back(std::move(e));
    return 0;
}

int AttachPersonSound(int person, int bone, const char* soundFile, uint8_t flagA, uint8_t flagB, const vector3& offset,
    float rangeA, float rangeB)
{
    // The sample is loaded at the origin; UpdateBoneAttachments writes the bone's position into it
    // before it calls PlayVoice.
    const float origin[3] = {};
    const int sample = LoadSample(soundFile, rangeA, rangeB, 0, flagB, origin, flagA, 1, 0, 0, 0);
    if (sample == -1)
        return -1;
    auto s = std::make_unique<AttachedSound>();
    s->person = person;
    s->bone = bone;
    s->sample = sample;
    s->offset = offset;
    AttachedSounds.push_back(std::move(s));
    return 0;
}

void EnablePersonLight(int person, int bone)
{
    Switch(AttachedLights, person, bone, 1);
}
void DisablePersonLight(int person, int bone)
{
    Switch(AttachedLights, person, bone, 0);
}
void EnablePersonEmitter(int person, int bone)
{
    Switch(AttachedEmitters, person, bone, 1);
}
void DisablePersonEmitter(int person, int bone)
{
    Switch(AttachedEmitters, person, bone, 0);
}
void PlayPersonAttachedSound(int person, int bone)
{
    // Only marks the record; PlayVoice is called from the next UpdateBoneAttachments and from each
    // later one while the record stays enabled.
    Switch(AttachedSounds, person, bone, 1);
}
void StopPersonAttachedSound(int person, int bone)
{
    Switch(AttachedSounds, person, bone, 0);
}

void UpdateBoneAttachments()
{
    if (RendererMode == 1)
        for (auto& l : AttachedLights)
            if (l->enabled)
                UpdateLight(*l);
    for (auto& e : AttachedEmitters) {
        gfx::Matrix m;
        const Person* p = nullptr;
        // Without a bone the emitter keeps its last position and run state.
        if (!BoneMatrix(e->person, e->bone, e->offset, m, &p))
            continue;
        // There is no early exit here, because the cleared byte must reach the branch below that
        // changes the run state.
        if (!p->draw)
            e->enabled = 0;
        const vector3 point = PointOf(m, *p);
        SetEmitterPosition(e->emitter, &point.x);
        if (e->enabled) {
            SetEmitterRunState(e->emitter, 1, 0);
            UpdateEmitter(e->emitter);
        } else {
            SetEmitterRunState(e->emitter, 0, 1);
        }
    }
    for (auto& s : AttachedSounds) {
        gfx::Matrix m;
        const Person* p = nullptr;
        if (!BoneMatrix(s->person, s->bone, s->offset, m, &p))
            continue;
        if (!p->draw) {
            s->enabled = 0;
            continue;
        }
        SoundSample* sample = GetSoundSample(s->sample);
        if (!sample)
            continue;
        const vector3 point = PointOf(m, *p);
        std::copy(&point.x, &point.x + 3, sample->position);
        if (!s->enabled) {
            sample->held = 0;
            StopSample(s->sample);
            continue;
        }
        sample->playRequested = sample->started = 0;
        sample->held = 1;
        // The listener stands at the camera.
        const float dx = point.x - CameraPosition[0], dy = point.y - CameraPosition[1],
                    dz = point.z - CameraPosition[2];
        // The distance is passed squared: differences of 3, 4 and 0 give 25, not 5.
        PlayVoice(s->sample, sample->loop, 0, dx * dx + dy * dy + dz * dz);
    }
}

void ReleaseBoneAttachments()
{
    AttachedLights.clear();
    AttachedEmitters.clear();
    AttachedSounds.clear();
}

void BoneBleeding::Reset()
{
    for (int i = 0; i < kSlots; ++i) {
        slots[i] = LoadEmitter("emitters/blood/Pulse_blood.emt", 0, 0);
        inUse[i] = 0;
    }
}

// Nothing in the game starts a bleeding yet, so no emitter of the pool is ever in use and the list of bleeding
// records stays empty; an emitter in use would run here.
void BoneBleeding::Update()
{
    // Both tests matter: before Reset the slots hold 0, which passes as an emitter index, and a
    // failed load may leave a negative one.
    for (int i = 0; i < kSlots; ++i)
        if (inUse[i] && slots[i] >= 0)
            UpdateEmitter(slots[i]);
}

void ClearBoneAttachments()
{
    ReleaseBoneAttachments();
}

void ResetBloodEmitters()
{
    BoneBleeding::Reset();
}
