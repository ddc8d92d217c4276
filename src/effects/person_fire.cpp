// Burning persons: the pool of flame and smoke emitter pairs, ignition near a fire and the end of a burn.
#include "core/frame_timing.h"
#include "effects/fire_sources.h"
#include "effects/smoke_emitters.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "world/ground_queries.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// Sets persons on fire from a fixed pool of flame and smoke emitter pairs and takes the pairs back
// when the burn ends. The three arrays run in parallel: one index names a pair's smoke slot, its
// flame slot and the person holding it, with -1 for none. InitPersonFireEmitters must fill the
// pool before flames can appear. A person's burnState goes from 0 to 1 in IgnitePerson and to 2 in
// UpdatePersonBurning.
int32_t PersonFireSmoke[kPersonFirePairs];
int32_t PersonFireFlame[kPersonFirePairs];
int32_t PersonFireOwner[kPersonFirePairs];

namespace {

// Until the level set-up loads the pool, no pair exists.
const bool PoolEmptyAtStart = [] {
    // Zero is a valid slot and person index, so zero-initialised arrays would pass for loaded
    // pairs held by person 0.
    std::fill(std::begin(PersonFireSmoke), std::end(PersonFireSmoke), -1);
    std::fill(std::begin(PersonFireFlame), std::end(PersonFireFlame), -1);
    std::fill(std::begin(PersonFireOwner), std::end(PersonFireOwner), -1);
    return true;
}();

// Entries of a person's emitter arrays that carry its flames, in the order the pairs are taken.
constexpr int kFlameEntries[6] = { 0, 1, 5, 6, 7, 8 };
constexpr int kBurnEntryCount = 16;
constexpr uint32_t kSightGroups = 7;

// Makes a used emitter ready again: it clears the finished mark left by ReleaseBurnEmitters and
// sets the active flag that ExtinguishAllPersons drops.
void StartPairEmitter(int slot)
{
    SmokeEmitter* e = GetSmokeEmitter(slot);
    if (!e)
        return;
    e->kind = 0;
    e->finished = 0;
    e->active = 1;
    e->alwaysVisible = 1;
    e->alwaysOn = 1;
    e->textureFrame = -1.0f;
    e->spawnTimer = 0.0f;
}

// Lets the person's burn emitters live out and frees the pairs it holds.
void ReleaseBurnEmitters(int person, Person& p)
{
    for (int k = 0; k < kBurnEntryCount; ++k) {
        for (int32_t* entry : { &p.boneEmitterA[k], &p.boneEmitterB[k] }) {
            if (*entry == -1)
                continue;
            if (SmokeEmitter* e = GetSmokeEmitter(*entry))
                e->finished = 1;
            *entry = -1;
        }
    }
    // The pairs are free at once, even while their last particles fade, so the next ignition may
    // take them.
    for (int32_t& owner : PersonFireOwner)
        if (owner == person)
            owner = -1;
}

bool CanCatchFire(const Person& p)
{
    return p.burnState == 0 && p.enabled && p.draw && p.inUse && !p.excluded;
}

} // namespace

void InitPersonFireEmitters()
{
    for (int32_t& smoke : PersonFireSmoke)
        smoke = LoadEmitter("emitters/man_fire_smoke.emt", 1, 0);
    for (int i = 0; i < kPersonFirePairs; ++i) {
        PersonFireOwner[i] = -1;
        PersonFireFlame[i] = LoadEmitter("emitters/man_fire.emt", 1, 0);
    }
}

// Takes the first free pair with a loaded flame; missing smoke does not rule it out. With no pair
// left it returns -1 and leaves *smoke untouched.
int AcquirePersonFirePair(int person, int32_t* smoke)
{
    for (int i = 0; i < kPersonFirePairs; ++i) {
        if (PersonFireOwner[i] != -1 || PersonFireFlame[i] == -1)
            continue;
        PersonFireOwner[i] = person;
        StartPairEmitter(PersonFireFlame[i]);
        if (PersonFireSmoke[i] != -1)
            StartPairEmitter(PersonFireSmoke[i]);
        *smoke = PersonFireSmoke[i];
        return PersonFireFlame[i];
    }
    return -1;
}

void IgnitePerson(int person)
{
    Person* p = GetPerson(person);
    if (!p || p->burnState != 0)
        return;
    p->burnState = 1;
    p->burnStart = GameTime;
    p->burnDuration = kPersonBurnSeconds;
    for (int entry : kFlameEntries) {
        int32_t smoke = p->boneEmitterB[entry]; // left as it was when the pool is empty
        // If the pool runs out midway, the remaining entries get no flame, but the person still
        // burns for the full time.
        p->boneEmitterA[entry] = AcquirePersonFirePair(person, &smoke);
        p->boneEmitterB[entry] = smoke;
    }
}

int IgniteNearbyPersons(const float* point, float radius)
{
    const gfx::Vector3 at(point[0], point[1], point[2]);
    int count = 0;
    for (int i = 0; i < PersonCount; ++i) {
        Person* p = GetPerson(i);
        if (i == MainHeroIndex || !p || !CanCatchFire(*p))
            continue;
        const gfx::Vector3 pos(p->position.x, p->position.y, p->position.z);
        const gfx::Vector3 lo(p->boxMin.x, p->boxMin.y, p->boxMin.z), hi(p->boxMax.x, p->boxMax.y, p->boxMax.z);
        const gfx::Vector3 c = pos + (lo + hi) * 0.5f;
        const gfx::Vector3 e = (hi - lo) * 0.5f;
        // The person's box is widened by the radius on each axis: with a half width of 0.5 and a
        // radius of 2, a fire up to 2.5 away in x passes.
        if (std::fabs(at.x - c.x) > e.x + radius || std::fabs(at.z - c.z) > e.z + radius
            || std::fabs(at.y - c.y) > e.y + radius)
            continue;
        // Feet, middle and head: the first clear line sets the person on fire.
        for (float dy : { -e.y, 0.0f, e.y }) {
            if (!IsLineBlocked(at, gfx::Vector3(c.x, c.y + dy, c.z), kSightGroups)) {
                IgnitePerson(i);
                ++count;
                break;
            }
        }
    }
    return count;
}

void UpdatePersonBurning(int person)
{
    Person* p = GetPerson(person);
    if (!p || p->burnState != 1 || GameTime - p->burnStart < p->burnDuration)
        return;
    // State 2 keeps the person from being lit again, since ignition asks for state 0.
    p->burnState = 2;
    p->health = 0.0f;
    ReleaseBurnEmitters(person, *p);
}

void ExtinguishAllPersons()
{
    for (int i = 0; i < PersonCount; ++i)
        if (Person* p = GetPerson(i); p && p->burnState == 1)
            ReleaseBurnEmitters(i, *p);
    // Clearing active on the whole pool follows the release, which only marks emitters finished.
    // The slots stay loaded, so the pairs can be taken again.
    for (int i = 0; i < kPersonFirePairs; ++i) {
        for (int32_t slot : { PersonFireSmoke[i], PersonFireFlame[i] })
            if (SmokeEmitter* e = GetSmokeEmitter(slot))
                e->active = 0;
        PersonFireOwner[i] = -1;
    }
}
