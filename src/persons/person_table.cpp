#include "core/LogMgr.h"
#include "persons/anim_files.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_parts.h"
#include "persons/person_stats.h"
#include "persons/person_updates.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "world/terrain.h"

#include <algorithm>

Person* Models[kMaxPersons] = {};
int PersonCount = 0;
int MainHeroIndex = -1;
int HeroAuxIndex = -1;
std::vector<PersonMotion*> PersonMotions;

Person* GetPerson(int index)
{
    if (index < 0 || index >= kMaxPersons)
        return nullptr;
    return Models[index];
}

bool GetPersonPosition(int index, vector3* position)
{
    const Person* p = GetPerson(index);
    if (!p || !position)
        return false;
    *position = p->position;
    return true;
}

int32_t GetPersonHandedness(int32_t person)
{
    const Person* p = GetPerson(person);
    return p ? p->handedness : -1;
}

// The person record has a script file name, but the scene's person record that fills it has no place for one
// that this build knows of: no person brings a script of its own, so the level creates no person scripts.
const char* GetPersonScriptFile(int)
{
    return "";
}

// The hero controller's and the hero movement's debug values, the hero's active model number and the hero's path
// following are not kept by this build; their places in the statistics show 0.
PersonStats GetPersonStats()
{
    PersonStats s;
    s.animationCount = AnimationCount;
    s.activeModel = ActiveModel;
    for (int i = 0; i < PersonCount && i < kMaxPersons; ++i) {
        const Person* p = Models[i];
        const PersonMotion* m = p ? p->personMotion : nullptr;
        if (p && p->inUse && m && m->m_inView && m->m_posed)
            ++s.personsDrawn;
    }
    if (const Person* hero = GetPerson(MainHeroIndex)) {
        s.heroOnGround = hero->groundCounter != 0 ? 1 : 0;
    }
    return s;
}

bool IsMainHeroDead()
{
    const Person* hero = GetPerson(MainHeroIndex);
    return hero && hero->isDead;
}

static void ClearBoneTables(Person& p)
{
    std::fill(std::begin(p.boneAttachedMesh), std::end(p.boneAttachedMesh), -1);
    std::fill(std::begin(p.boneEmitterA), std::end(p.boneEmitterA), -1);
    std::fill(std::begin(p.boneEmitterB), std::end(p.boneEmitterB), -1);
}

static void FreePerson(Person*& p)
{
    if (!p)
        return;
    if (p->vertexBuffer)
        p->vertexBuffer->Release();
    delete p;
    p = nullptr;
}

Person* AllocPerson(int index)
{
    if (index < 0 || index >= kMaxPersons) {
        LOG_ERROR("AllocPerson: person index %d out of range", index);
        return nullptr;
    }
    FreePerson(Models[index]);
    Person* p = new Person();
    ClearBoneTables(*p);
    p->draw = 0;
    p->inUse = 0;
    Models[index] = p;
    return p;
}

void ReleasePersons()
{
    // The controllers are owned here: emptying the list alone would leak every one of them each level.
    ReleasePersonMotions();
    for (int i = 0; i < kMaxPersons; ++i) {
        // A controller not in the list (none should be) is not freed twice: the list was the owner.
        if (Models[i])
            Models[i]->personMotion = nullptr;
        FreePerson(Models[i]);
    }
    int32_t highest = -1;
    for (int32_t i = 0; i < std::min<int32_t>(MeshCount, kMeshSlots); ++i) {
        Mesh*& m = Meshes[i];
        if (!m)
            continue;
        if (m->loaded && m->pinnedTextures) {
            highest = i;
            continue;
        }
        ReleaseMesh(m);
        delete m;
        m = nullptr;
    }
    PersonCount = 0;
    MeshCount = highest + 1;
}

void ResetPersonTables()
{
    PersonCount = 0;
    MeshCount = 0;
    std::fill(std::begin(Models), std::end(Models), nullptr);
    std::fill(std::begin(Meshes), std::end(Meshes), nullptr);
}

void SharePersonGroupValue(int index)
{
    const Person* p = GetPerson(index);
    if (!p || p->group == 0)
        return;
    const int32_t value = p->attitudeToHero;
    const int32_t group = p->group;
    for (int i = 0; i < std::min(PersonCount, kMaxPersons); ++i) {
        Person* q = Models[i];
        if (q && q->group == group && !q->partyMember)
            q->attitudeToHero = value;
    }
}

bool ProbePersonMove(const vector3& direction, float /*distance*/, int index)
{
    const Person* p = GetPerson(index);
    if (!p)
        return false;
    const vector3 from(p->position.x + direction.x * 100.0f, p->position.y + 50.0f + direction.y * 100.0f,
        p->position.z + direction.z * 100.0f);
    const vector3 velocity(0.0f, p->probeFar ? -1000.0f : -400.0f, 0.0f);
    return SweepBoxAgainstMap(from, velocity, vector3(-20.0f, 0.0f, -20.0f), vector3(20.0f, 40.0f, 20.0f), 1, 0, index);
}

void CreatePersonMotion(int index)
{
    Person* p = GetPerson(index);
    if (!p)
        return;
    auto* motion = new PersonMotion(index);
    p->personMotion = motion;
    PersonMotions.push_back(motion);
}
