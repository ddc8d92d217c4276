// The tools persons carry: the 256-pair tool list, the hand slots and dropping them into the world.
#include "Entity/Ability/InventoryAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/Misc/person_aim.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "persons/anim_files.h"
#include "persons/console_vars.h"
#include "persons/hero_frame.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/mesh.h"
#include "weapons/hero_switch.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_tools.h"
#include "weapons/tool_desc.h"
#include "weapons/trigger_weapons.h"
#include "weapons/world_tools.h"

#include <cstring>

namespace {

// The hand slots are the pairs of the placement's tool state block; slot 2 is the tool in use, slot 4 the
// second hand's.
constexpr int kHandSlotCount = int(sizeof(PersonToolState) / sizeof(ToolEntry));
// Dropping one of these two ids leaves the weapon slot owned and is refused while the clip is
// empty.
constexpr int kChargedMeleeA = 9960, kChargedMeleeB = 9999;
constexpr float kHeroDropRoom = 250.0f, kHeroDropDistance = 200.0f, kPickUpReach = 100.0f;

// Treats the tool state block as an array of ToolEntry pairs and returns a copy, so a change needs
// WriteHandSlot to take effect. The slot is not range-checked here; callers test it against
// kHandSlotCount first.
ToolEntry ReadHandSlot(const Person& p, int slot)
{
    ToolEntry e;
    std::memcpy(&e, reinterpret_cast<const uint8_t*>(&p.toolState) + sizeof(ToolEntry) * size_t(slot), sizeof e);
    return e;
}

void WriteHandSlot(Person& p, int slot, const ToolEntry& e)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&p.toolState) + sizeof(ToolEntry) * size_t(slot), &e, sizeof e);
}

// The bone of the person's mesh that holds a hand slot's tool by the person's handedness; null when the
// handedness names no bone for the slot.
const char* HandBoneName(const Person& p, int slot)
{
    // Only handedness 3 looks at the slot, and it has no bone for slots other than 2 and 4. The
    // null then gives bone -1 in HandBone and the natural scale in HandBoneScale.
    switch (p.handedness) {
    case 1:
        return "Bip01 L Hand";
    case 2:
        return "Bip01";
    case 3:
        return slot == 4 ? "Bip01 L Hand" : slot == 2 ? "Bip01 R Hand" : nullptr;
    default:
        return "Bip01 R Hand";
    }
}

// A result of 0 or more is below kPersonBoneTableSize, so callers index boneAttachedMesh with it
// after testing the sign alone.
int HandBone(const Person& p, const char* name)
{
    const Mesh* mesh = GetMesh(p.meshIndex);
    const int bone = name && mesh ? GetMeshBoneIndex(name, mesh) : -1;
    return bone >= 0 && bone < kPersonBoneTableSize ? bone : -1;
}

// The percent scale of the bone's track in the person's animation set; natural size without one.
vector3 HandBoneScale(const Person& p, const char* name)
{
    const Mesh* mesh = GetMesh(p.meshIndex);
    const AnimationSet* set = mesh ? (mesh->currentSet ? mesh->currentSet : &mesh->embeddedSet) : nullptr;
    const int track = name && set ? FindAnimationBone(name, set) : -1;
    // A track of 0 or more implies a set was found, because the lookup runs only with one; that
    // makes reading set->trackCount valid here.
    if (track < 0 || uint32_t(track) >= set->trackCount || set->tracks == nullptr)
        return vector3(100.0f, 100.0f, 100.0f);
    const gfx::Vector3& s = set->tracks[track].attachScale;
    return vector3(s.x, s.y, s.z);
}

CEntity* PersonEntityOf(int person)
{
    CEntityManager* em = game.m_pEM;
    if (em == nullptr)
        return nullptr;
    if (MainHeroIndex >= 0 && person == MainHeroIndex)
        return em->GetPlayer();
    return em->GetEntity(person);
}

} // namespace

int FindPersonToolSlot(int person, int32_t toolId)
{
    const Person* p = GetPerson(person);
    if (p == nullptr)
        return -1;
    // The count must be tested too: a pair with count 0 may still carry an old id and is free for
    // reuse.
    for (int i = 0; i < kPersonToolEntryCount; ++i)
        if (p->toolEntries[i].id == toolId && p->toolEntries[i].count > 0)
            return i;
    return -1;
}

bool AddPersonTool(int person, int toolId, int count)
{
    Person* p = GetPerson(person);
    if (p == nullptr || LoadTool(toolId, false) <= 0)
        return false;
    // The whole list is searched for the tool before a free pair is taken, which keeps one tool
    // from being spread over two pairs.
    const int held = FindPersonToolSlot(person, toolId);
    if (held >= 0) {
        p->toolEntries[held].count += count;
        return true;
    }
    for (ToolEntry& e : p->toolEntries) {
        if (e.count <= 0) {
            e.id = toolId;
            e.count = count;
            return true;
        }
    }
    LOG_WARNING("Person %d carries 256 kinds of tools: tool %d is not taken", person, toolId);
    return false;
}

bool GetPersonHandTool(int person, int handSlot, int32_t* toolId, int32_t* count)
{
    const Person* p = GetPerson(person);
    if (p == nullptr || handSlot < 0 || handSlot >= kHandSlotCount)
        return false;
    const ToolEntry e = ReadHandSlot(*p, handSlot);
    *toolId = e.id;
    *count = e.count;
    return true;
}

void ClearPersonHandTool(int person, int handSlot)
{
    Person* p = GetPerson(person);
    if (p == nullptr || handSlot < 0 || handSlot >= kHandSlotCount)
        return;
    const int bone = HandBone(*p, HandBoneName(*p, handSlot));
    ToolEntry e = ReadHandSlot(*p, handSlot);
    // Either zero marks the slot as empty, so clearing a dead person's slot a second time stops
    // here although its id is still set.
    if (e.id == 0 || e.count == 0)
        return;
    e.count = 0;
    // With id 12 and count 1, a dead person's slot becomes 12 and 0 and the hand mesh stays; a
    // living person's becomes 0 and 0 and the mesh is taken off the bone.
    if (!p->isDead) {
        e.id = 0;
        if (bone >= 0)
            p->boneAttachedMesh[bone] = -1;
    }
    WriteHandSlot(*p, handSlot, e);
}

int DropPersonHandTool(int person, int handSlot)
{
    Person* p = GetPerson(person);
    if (p == nullptr || handSlot < 0 || handSlot >= kHandSlotCount)
        return -1;
    const bool hero = person == MainHeroIndex;
    const char* boneName = HandBoneName(*p, handSlot);
    const int bone = HandBone(*p, boneName);
    // This comes before the empty-slot test, so for handedness 3 the hand mesh goes even when the
    // slot holds nothing or the person is dead. The hero's attached mesh is left alone.
    if (p->handedness == 3 && (handSlot == 2 || handSlot == 4) && !hero && bone >= 0)
        p->boneAttachedMesh[bone] = -1;
    ToolEntry e = ReadHandSlot(*p, handSlot);
    if (e.id == 0 || e.count == 0)
        return 0;
    const int32_t toolId = e.id;
    if (p->isDead) {
        e.count = 0; // the dead body keeps showing which tool it had
        WriteHandSlot(*p, handSlot, e);
    } else {
        // The living person's slot is emptied before the entity and inventory are looked at, so
        // the returns of 0 below still take the tool out of the hand.
        WriteHandSlot(*p, handSlot, ToolEntry());
        if (!hero && bone >= 0)
            p->boneAttachedMesh[bone] = -1;
        CEntity* entity = PersonEntityOf(person);
        if (entity == nullptr)
            return 0;
        const auto* inventory = entity->GetAbility<CInventoryAb>(kInventorySlot);
        if (inventory != nullptr && !inventory->GetEntries().empty())
            return 0; // the inventory drops its items at the death
    }
    const int tool = AddTool(toolId, p->bonePoints[0], HandBoneScale(*p, boneName));
    if (tool >= 0) {
        // The world tool receives the rounds left in the person's clips; the clips themselves are
        // not changed here.
        if (ToolUsesAmmo(toolId, false))
            Tools[tool].ammoA = p->weaponClip[0];
        if (ToolUsesAmmo(toolId, true))
            Tools[tool].ammoB = p->weaponClip[1];
    }
    return tool;
}

bool GivePersonWorldTool(int32_t person, int32_t tool)
{
    Person* p = GetPerson(person);
    if (p == nullptr || tool < 0 || tool >= NumTools)
        return false;
    Tools[tool].taken = 1;
    // Overwrites whatever slot 2 held, without dropping it, and sets a count of 1 regardless of
    // the world tool's own count.
    WriteHandSlot(*p, 2, ToolEntry { Tools[tool].toolId, 1 });
    return true;
}

int DropHeroWeapon(int person)
{
    Person* hero = GetPerson(person);
    HeroWeaponSlot* slot = CurrentHeroWeaponSlot();
    if (MainHeroIndex == -1 || person != MainHeroIndex || hero == nullptr)
        return -1;
    if (slot == nullptr || !slot->owned || TraceAimRay(person, kHeroDropRoom) != 0)
        return -1;
    const int32_t held = hero->toolState.toolId, count = hero->toolState.toolCount;
    const bool charged = held == kChargedMeleeA || held == kChargedMeleeB;
    if (charged && slot->clip[0] == 0)
        return -1;
    // The height stays the camera's, and the horizontal part of the view direction is not
    // normalised again. A direction of (0.6, -0.8, 0) therefore drops the tool 120 ahead, not 200.
    const vector3 position(CameraPosition[0] + kHeroDropDistance * CameraViewDirection[0], CameraPosition[1],
        CameraPosition[2] + kHeroDropDistance * CameraViewDirection[2]);
    int32_t tool = held;
    // Maps the held id to the id that is dropped: 9960 gives 60, 9999 gives 99, and 8805 passes
    // this test and becomes 5 at the next one.
    if (tool > 9899)
        tool -= 9900;
    if (tool > 8799)
        tool -= 8800; // first-person variants drop as their base tool
    // Tested after the subtraction, since 8800 and 9900 also come out as 0, and before the slot
    // loses its ownership.
    if (tool == 0 || count == 0)
        return 0;
    if (!charged)
        slot->owned = 0;
    const ToolDesc* d = LoadTool(tool, false) > 0 ? GetToolDesc(tool) : nullptr;
    // The hero's count of this ammunition type is read before AddTool and written back after it,
    // so the drop leaves that count as it was.
    const uint32_t kept = d ? CountHeroAmmo(d->ammoTypeA) : 0;
    const int entry = AddTool(tool, position, vector3(100.0f, 100.0f, 100.0f));
    if (d)
        SetHeroAmmo(d->ammoTypeA, int(kept));
    if (entry >= 0 && d) {
        Tool& e = Tools[entry];
        if (d->usesAmmoA) {
            e.ammoA = slot->clip[0];
            slot->clip[0] = 0;
        }
        // Replaces the clip value set just above: the reserve plus one goes into the tool, so a
        // reserve of 4 gives ammoA 5 and leaves the hero 0.
        if (tool == 60 || tool == 99) {
            e.ammoA = slot->reserve[0] + 1;
            slot->reserve[0] = 0;
        }
        if (d->usesAmmoB) {
            e.ammoB = slot->clip[1];
            slot->clip[1] = 0;
        }
    }
    // The weapon is switched even when AddTool gave no entry. The 0 returned is not a tool index,
    // unlike the result of DropPersonHandTool.
    CycleHeroWeapon();
    return 0;
}

void UpdateHeroToolPickUp()
{
    Person* hero = GetPerson(MainHeroIndex);
    if (hero == nullptr || hero->pickupTool < 0)
        return;
    const int t = hero->pickupTool;
    // A target that is gone is forgotten, while one merely out of reach is kept below, so later
    // calls try it again as the hero moves.
    if (t >= NumTools || Tools[t].invalid || Tools[t].taken || Tools[t].hidden) {
        hero->pickupTool = -1;
        return;
    }
    Tool& e = Tools[t];
    vector3 at(e.position[0], e.position[1], e.position[2]);
    if (e.actor != nullptr) {
        const phys::Vec3 c = e.actor->getGlobalPosition();
        // A tool with a body is measured where physics has moved it; the factor of 100 turns
        // physics units into engine units, so 1.5 becomes 150.
        at = vector3(c.x * 100.0f, c.y * 100.0f, c.z * 100.0f);
    }
    const float dx = at.x - hero->position.x, dy = at.y - hero->position.y, dz = at.z - hero->position.z;
    // Compares squares, which needs no root. Offsets of 60, 80 and 0 give 10000, which is not
    // greater than 10000, so exactly 100 counts as reached.
    if (dx * dx + dy * dy + dz * dz > kPickUpReach * kPickUpReach)
        return;
    // Cleared before the tool is added, so a refused tool is not tried again until it is targeted
    // anew.
    hero->pickupTool = -1;
    if (!AddPersonTool(MainHeroIndex, e.toolId, e.count))
        return;
    if (!e.keepOnPickup) {
        e.taken = 1;
        // A taken tool leaves the world with its body.
        if (e.actor != nullptr) {
            if (Physics* physics = Physics::current())
                physics->releaseDynamicBody(e.actor);
            // The pointer is dropped along with the body, so the distance test above cannot read a
            // released actor.
            e.actor = nullptr;
        }
    }
    // Reached only when the list took the tool, and also for tools that stay in the world.
    ApplyToolEffects(t);
}

// The emptied hand slot holds no tool, and no tool means the default hand animations: the person's set becomes
// the default set (file number 0) of its mesh.
bool ReloadPersonHandAnimations(int32_t person)
{
    Person* p = GetPerson(person);
    if (!p)
        return false;
    const int32_t set = LoadAnimation(p->meshIndex, 0, 0, person);
    if (set < 0)
        return false;
    // The person's animation fields change only after a successful load; a failed one leaves the
    // previous set in use.
    p->animFileIndex = set;
    p->usesAnimFile = 1;
    p->animFileParam = 0;
    return true;
}
