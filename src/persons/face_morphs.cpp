/*
 * Animates faces by blending mesh vertices between base and target positions, with one weight per
 * channel. A started channel rises to 1, holds, falls to 0 and frees itself, all in
 * UpdatePersonMorphs, which also starts channel 0 at random and mouth shapes during speech. The
 * weights belong to the person, but the vertices belong to the mesh that every person with the
 * same meshIndex uses; RestorePersonMorphs therefore puts the base positions back.
 */
#include "persons/face_morphs.h"

#include "core/config.h"
#include "core/frame_timing.h"
#include "core/frame_units.h"
#include "core/game_rand.h"
#include "menu/dialog_line.h"
#include "persons/person.h"
#include "persons/person_random.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "sound/person_voices.h"

namespace {

// The mesh's morph record carries no blend speed of its own: every target blends at this rate.
constexpr float kMorphBlendSpeed = 0.1f;

Mesh* BaseMesh(const Person& p)
{
    return p.meshIndex >= 0 && p.meshIndex < kMeshSlots ? Meshes[p.meshIndex] : nullptr;
}

// The weight starts at 0 even when a running channel is restarted, so the shape drops back before
// it rises again.
void StartChannel(Person& p, int c, float holdTime)
{
    p.morphActive[c] = 1;
    p.morphFalling[c] = 0;
    p.morphHolding[c] = 0;
    p.morphWeight[c] = 0.0f;
    p.morphHoldTime[c] = holdTime;
}

bool MouthRunning(const Person& p)
{
    return p.morphActive[8] || p.morphActive[9] || p.morphActive[10];
}

} // namespace

void StartPersonMorph(int person, int channel, float holdTime, bool restart)
{
    Person* p = GetPerson(person);
    // The channel comes from description files: a negative one would write before the channel tables.
    if (!p || p->isDead || channel < 0 || channel >= kPersonMorphChannels)
        return;
    if (p->morphActive[channel] && !restart)
        return;
    StartChannel(*p, channel, holdTime);
}

void UpdatePersonMorphs(int person)
{
    Person* p = GetPerson(person);
    if (!p || p->isDead)
        return;
    // Random values up to 32 pass, about one call in a thousand; the rate therefore follows how
    // often this is called.
    if (!p->morphActive[0] && float(GameRand()) * (1.0f / 32767.0f) < 0.001f)
        StartChannel(*p, 0, 0.0f);
    int lineVoice = -1;
    if (GetDialogLineOfSpeaker(person, &lineVoice)) {
        if (!MouthRunning(*p)) {
            if (SoundOn && lineVoice != -1 && IsVoiceInPause(lineVoice))
                return; // a pause of the line: the face holds still this frame
            int c;
            // Drawn again until it differs from the last shape, so a line does not show the same
            // mouth twice running.
            do
                c = PersonRandomInt(3.0f) + 8;
            while (c == p->lastMouthShape);
            p->lastMouthShape = uint8_t(c);
            StartChannel(*p, c, 0.0f);
        }
    } else if (SoundOn && p->speaking && p->speakingVoice != -1 && IsVoicePlaying(p->speakingVoice)
        && !MouthRunning(*p)) {
        StartChannel(*p, PersonRandomInt(3.0f) + 8, 0.0f);
    }
    Mesh* mesh = BaseMesh(*p);
    if (!mesh)
        return;
    for (int c = 0; c < kPersonMorphChannels; ++c) {
        const MorphTarget* t = mesh->morphs[c];
        if (!p->morphActive[c] || !t)
            continue;
        if (p->morphHolding[c] && GameTime >= p->morphHoldUntil[c])
            p->morphHolding[c] = 0;
        if (!p->morphHolding[c])
            p->morphWeight[c] += (p->morphFalling[c] ? -kMorphBlendSpeed : kMorphBlendSpeed) * AnimFrameUnits;
        // The test must stay strict: a held weight is exactly 1, and >= would renew the hold on
        // each call without end. With a hold time of 0 the fall begins on the next call.
        if (p->morphWeight[c] > 1.0f) {
            p->morphWeight[c] = 1.0f;
            p->morphFalling[c] = 1;
            p->morphHolding[c] = 1;
            p->morphHoldUntil[c] = p->morphHoldTime[c] + GameTime;
        } else if (p->morphWeight[c] < 0.0f) {
            p->morphWeight[c] = 0.0f;
            p->morphFalling[c] = 0;
            p->morphActive[c] = 0;
        }
        // The call that ends a channel still blends, with weight 0, and so writes the base
        // positions back; RestorePersonMorphs skips channels that are no longer active.
        const float w = p->morphWeight[c];
        if (!mesh->positions)
            continue;
        for (uint16_t k = 0; k < t->count; ++k) {
            const gfx::Vector3& b = t->basePositions[k];
            const gfx::Vector3& g = t->targetPositions[k];
            gfx::Vector4& out = mesh->positions[t->vertices[k]];
            // Computed from the base and not added to the current position: where two active
            // channels share a vertex, the higher channel number wins.
            out.x = b.x + (g.x - b.x) * w;
            out.y = b.y + (g.y - b.y) * w;
            out.z = b.z + (g.z - b.z) * w;
        }
    }
}

void RestorePersonMorphs(int person)
{
    Person* p = GetPerson(person);
    if (!p || p->isDead)
        return;
    Mesh* mesh = BaseMesh(*p);
    if (!mesh || !mesh->positions)
        return;
    // Weights and flags stay as they are, so the next update carries the blend on from where it
    // was.
    for (int c = 0; c < kPersonMorphChannels; ++c) {
        const MorphTarget* t = mesh->morphs[c];
        if (!p->morphActive[c] || !t)
            continue;
        for (uint16_t k = 0; k < t->count; ++k) {
            gfx::Vector4& out = mesh->positions[t->vertices[k]];
            out.x = t->basePositions[k].x;
            out.y = t->basePositions[k].y;
            out.z = t->basePositions[k].z;
        }
    }
}
