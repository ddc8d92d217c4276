/*
 * Splits a character's body into damageable slots and changes the mesh shown for a slot as its hit
 * points fall. The slots come from a description element, read at construction and again by
 * Relink. Init has to load the part meshes and register them with the person's motion before parts
 * can be chosen, so Update retries it until that motion exists. OnDamage lowers the hit points of
 * the slots that list the struck bone, stores the hit in them and runs Evaluate. Evaluate picks a
 * part per slot and, when the choice changes, cuts off a body piece, throws debris, switches
 * weapon groups or names a reaction animation.
 */
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/Brain/slot_brain.h"
#include "Entity/Brain/slot_damage.h"
#include "Entity/CEntity.h"
#include "Entity/CVar.h"
#include "PhysX/GameDynamicBody.h"
#include "core/GameMgr.h"
#include "core/game_rand.h"
#include "core/xml_tree.h"
#include "effects/RigidEmittersFactory.h"
#include "effects/scene_effects.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/person_ragdoll.h"
#include "render/detached_parts.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Bounds for the motion's m_partMeshes and m_shownParts; neither may exceed the length of its
// array, since Init searches and Evaluate writes up to them.
constexpr int kSlotPartMeshes = 64, kShownParts = 32;

// Goes through atof, so "49.9" gives 49 and text that is no number gives 0; the fallback serves a
// missing attribute alone.
int SlotAtoI(const XmlAttribute* a, int fallback)
{
    return a ? int(std::atof(a->value.c_str())) : fallback;
}

std::string SlotText(const XmlNode& node, const char* key)
{
    const XmlAttribute* a = node.FindAttribute(key);
    return a ? a->value : std::string();
}

// The values of every attribute of the element (names do not matter); nothing for null.
void AppendAttributeValues(const XmlNode* element, std::vector<std::string>& out)
{
    if (!element)
        return;
    for (const auto& a : element->attributes)
        out.push_back(a->value);
}

// Three blank-separated numbers into out; out untouched unless there are exactly three.
void ReadTriple(const XmlNode& node, const char* key, vector3& out)
{
    const XmlAttribute* a = node.FindAttribute(key);
    std::vector<CVar> tokens;
    if (a && a->SplitValue(tokens) == 3)
        out = vector3(tokens[0].floatValue, tokens[1].floatValue, tokens[2].floatValue);
}

// Reads one damage stage of a slot. Missing numbers keep the defaults of TPart and missing texts
// become empty, which Evaluate takes as "no such effect".
CSlotBrain::TPart ReadPart(const XmlNode& element)
{
    CSlotBrain::TPart part;
    part.hpMin = SlotAtoI(element.FindAttribute("hp_min"), part.hpMin);
    part.hpMax = SlotAtoI(element.FindAttribute("hp_max"), part.hpMax);
    part.model = SlotText(element, "model");
    part.mapping = SlotText(element, "mapping");
    part.animation = SlotText(element, "animation");
    if (const XmlNode* ragdoll = element.FindChild("ragdoll")) {
        AppendAttributeValues(ragdoll->FindChild("relink"), part.ragdoll.relink);
        AppendAttributeValues(ragdoll->FindChild("duplicate"), part.ragdoll.duplicate);
        part.ragdoll.model = SlotText(*ragdoll, "model");
    }
    if (const XmlNode* gibs = element.FindChild("gibs")) {
        part.gibs.bone = SlotText(*gibs, "bone");
        part.gibs.emit = SlotText(*gibs, "emit");
        ReadTriple(*gibs, "pos", part.gibs.pos);
        ReadTriple(*gibs, "dir", part.gibs.dir);
    }
    if (const XmlNode* decal = element.FindChild("decal")) {
        part.decal.bone = SlotText(*decal, "bone");
        if (const XmlAttribute* len = decal->FindAttribute("len"))
            part.decal.len = float(std::atof(len->value.c_str()));
        std::vector<CVar> tokens;
        // The size may hold one or two numbers: "0.5 0.2" sets size 0.5 and range 0.2, while "0.5"
        // leaves the range at its default.
        if (const XmlAttribute* size = decal->FindAttribute("size"); size && size->SplitValue(tokens) > 0) {
            part.decal.size = tokens[0].floatValue;
            if (tokens.size() > 1)
                part.decal.sizeRange = tokens[1].floatValue;
        }
    }
    return part;
}

Mesh* SlotPersonMesh(const Person* person)
{
    return person ? GetMesh(person->meshIndex) : nullptr;
}

// World matrix of a bone of the person's base mesh from the last pose (the person's position added); false
// when the motion lacks the bone.
bool SlotBoneWorld(const Person& person, int bone, gfx::Matrix& out)
{
    // The pose buffer may be absent or shorter than the mesh's bone list, so the index is checked
    // against the buffer and not against the mesh.
    const PersonMotion* motion = person.personMotion;
    if (!motion || !motion->m_pBoneModel || bone < 0 || bone >= motion->BufferBones())
        return false;
    out = motion->m_pBoneModel[bone];
    out._41 += person.position.x;
    out._42 += person.position.y;
    out._43 += person.position.z;
    return true;
}

// Bone indices of the names in the mesh; names it lacks are skipped.
void AppendBones(const std::vector<std::string>& names, const Mesh* mesh, std::vector<int32_t>& out)
{
    for (const std::string& name : names)
        if (const int32_t b = FindMeshBone(name.c_str(), mesh); b != -1)
            out.push_back(b);
}

} // namespace

CSlotBrain::CSlotBrain()
    : CBrain(kSlotBrainType, "CSlotBrain")
{ }

// Keeps the element's path as well as its content, because Relink has to find the same element
// again in the owner's description.
CSlotBrain::CSlotBrain(XmlNode* description)
    : CSlotBrain()
{
    if (!description)
        return;
    Load(description);
    description->GetPath(m_descriptionPath);
}

// Adds one slot per child element and does not clear the old ones; that is left to the caller.
// Inside a slot, "damage_bones" lists the bones that hurt it, and an entry of another name is read
// as a part, in file order.
void CSlotBrain::Load(const XmlNode* element)
{
    if (!element)
        return;
    for (const auto& child : element->children) {
        TSlot slot;
        slot.hp = slot.hpMax = SlotAtoI(child->FindAttribute("hp"), 100);
        for (const auto& entry : child->children) {
            if (entry->name == "damage_bones")
                AppendAttributeValues(entry.get(), slot.damageBones);
            else
                slot.parts.push_back(ReadPart(*entry));
        }
        m_slots.push_back(std::move(slot));
    }
}

void CSlotBrain::Relink(CEntity* owner)
{
    CBrain::Relink(owner);
    const XmlNode* tree = owner ? owner->GetDescription() : nullptr;
    if (!tree)
        return;
    // Load appends, so without this clear a relink would double the slots. An owner without a
    // description returns above and keeps the slots it has.
    m_slots.clear();
    Load(tree->FindByPath(m_descriptionPath.c_str()));
}

// Loads the mesh of each part and enters it in the motion's table. Returns false, with nothing
// changed, while the owner has no person or motion.
bool CSlotBrain::Init()
{
    Person* person = m_owner ? m_owner->GetPerson() : nullptr;
    PersonMotion* motion = person ? person->personMotion : nullptr;
    if (!motion)
        return false;
    for (TSlot& slot : m_slots)
        for (TPart& part : slot.parts) {
            // A mesh that fails to load leaves -1 in the part, and Evaluate passes over such
            // parts.
            part.meshIndex = LoadMesh(part.model.c_str(), 1);
            if (part.meshIndex == -1)
                continue;
            // An entry of -1 marks a free place. When the table is full the mesh is left out of
            // it, though the part keeps its index.
            int* free = std::find(motion->m_partMeshes, motion->m_partMeshes + kSlotPartMeshes, -1);
            if (free != motion->m_partMeshes + kSlotPartMeshes)
                *free = part.meshIndex;
        }
    // The remap is built after the loop so that it can take in all the part meshes entered above.
    motion->m_partsAssigned = 1;
    motion->BuildBoneRemap();
    m_initialised = true;
    return true;
}

void CSlotBrain::Update()
{
    if (!m_initialised && !Init())
        return;
    // No damage is being handled here, so a part chosen on this path cannot name a reaction
    // animation.
    Evaluate(nullptr);
}

// Chooses the part to show for each slot from its hit points and starts the effects of a newly
// chosen one. Runs from Update and again from OnDamage, which passes the description of the
// reaction to fill in.
void CSlotBrain::Evaluate(TSufferDesc* suffer)
{
    Person* person = m_owner ? m_owner->GetPerson() : nullptr;
    PersonMotion* motion = person ? person->personMotion : nullptr;
    if (!motion)
        return;
    // The shown list is rebuilt from nothing on each call; a slot with no fitting part simply adds
    // no mesh to it.
    std::fill(std::begin(motion->m_shownParts), std::end(motion->m_shownParts), -1);
    int shown = 0;
    for (TSlot& slot : m_slots) {
        // The fraction is cut off: 99 of 200 points is 49.5 and counts as 49, so a part for 50 to
        // 100 no longer fits and one for 0 to 49 does. A slot with no maximum counts as 0.
        int pct = slot.hpMax > 0 ? int(slot.hp * 100.0 / slot.hpMax) : 0;
        pct = std::clamp(pct, 0, 100);
        TPart* part = nullptr;
        // Both ends of a range belong to it, and where ranges overlap the first part in file order
        // wins.
        for (TPart& p : slot.parts)
            if (p.meshIndex != -1 && p.hpMin <= pct && pct <= p.hpMax) {
                part = &p;
                break;
            }
        if (!part)
            continue;
        if (shown < kShownParts)
            motion->m_shownParts[shown++] = part->meshIndex;
        // Stands before the unchanged-part check because marks must go on appearing while the same
        // part stays shown.
        LeaveDecal(part->decal);
        // Parts are compared by mesh index, so moving between two parts that share a mesh is no
        // change and starts no effects. Below this point everything happens once per change, not
        // once per tick.
        if (slot.currentPart != -1 && slot.currentPart == part->meshIndex)
            continue;
        slot.currentPart = part->meshIndex;
        if (!part->ragdoll.model.empty())
            CutRagdoll(part->ragdoll, slot);
        if (!part->gibs.emit.empty() && !part->gibs.bone.empty())
            SpawnGibs(part->gibs, slot);
        if (!part->mapping.empty())
            if (auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot)) {
                rpg->SetBattleWeaponGroup(part->mapping);
                rpg->SetWeaponGroup(part->mapping);
                rpg->SetNormalWeaponGroup(part->mapping);
                rpg->SetWeaponGroup(part->mapping);
            }
        if (!part->animation.empty() && suffer) {
            suffer->name = part->animation;
            suffer->react = 5;
        }
    }
}

// Leaves a mark on the ground under a bone once the bone has moved far enough from the last mark.
// The owner and its person must exist, which Evaluate has checked.
void CSlotBrain::LeaveDecal(TDecal& decal)
{
    const Person* person = m_owner->GetPerson();
    const int bone = decal.bone.empty() ? -1 : FindMeshBone(decal.bone.c_str(), SlotPersonMesh(person));
    gfx::Matrix world;
    if (bone == -1 || !SlotBoneWorld(*person, bone, world))
        return;
    gfx::Vector3 at(world._41, world._42, world._43);
    // Height is left out, so a bone bobbing up and down in place leaves no trail. A len of 2 asks
    // for more than 200 world units between marks.
    const float dx = at.x - decal.lastPosition.x, dz = at.z - decal.lastPosition.z;
    if (std::sqrt(dx * dx + dz * dz) <= decal.len * 100.0f)
        return;
    const gfx::Vector3 down(0.0f, -1.0f, 0.0f);
    // The difference of two draws can fall on either side of zero, so marks come out both larger
    // and smaller than size. With size 0.5, range 0.2 and a spread of 0.25 the result is 0.55 *
    // 100 = 55 units.
    const float spread = float(GameRand() - GameRand()) * 1.5259255e-05f;
    gfx::Vector3 position = at;
    CreateDecal(&position, &down, (decal.size + decal.sizeRange * spread) * 100.0f, 1, 0, 0, 0);
    // Moves on only when a mark was made; otherwise slow steps would each stay below the distance
    // and no mark would follow.
    decal.lastPosition = vector3(at);
}

// Turns a hit on a bone into damage of the slots that list the bone's name. Names must match
// exactly, and a bone listed in several slots hurts them all.
void CSlotBrain::OnDamage(const CDamageEvent& event, TSufferDesc* suffer)
{
    const Person* person = m_owner ? m_owner->GetPerson() : nullptr;
    const Mesh* mesh = SlotPersonMesh(person);
    if (!mesh || !mesh->bones || mesh->boneCount == 0)
        return;
    // Damage without a bone (poison, explosions, script kills) hits no slot.
    const TDamageDesc& d = event.data;
    if (d.hitPart >= mesh->boneCount)
        return;
    const std::string hitBone = mesh->bones[d.hitPart].name;
    for (TSlot& slot : m_slots)
        for (const std::string& name : slot.damageBones) {
            if (name != hitBone)
                continue;
            // The hit is stored before Evaluate runs, because CutRagdoll and SpawnGibs read it
            // from the slot.
            slot.lastHitBone = int(d.hitPart);
            slot.lastHitPoint = d.hitPoint;
            slot.lastHitDirection = d.direction;
            slot.lastHitForce = d.force;
            // The amount is cut to a whole number, so 7.9 takes 7 points and 0.9 takes none; the
            // points stop at 0.
            slot.hp = std::max(0, slot.hp - int(d.amount));
            // Before Init the meshes are not loaded, so the points just drop and a later Update
            // picks the part.
            if (m_initialised)
                Evaluate(suffer);
        }
}

// Makes a separate body piece that falls away from the character. Relinked bones move from the
// person to the piece, while duplicated bones get a body in the piece and stay on the person too.
void CSlotBrain::CutRagdoll(const TRagdoll& ragdoll, const TSlot& slot)
{
    const int person = m_owner->GetPersonSlot();
    Person* p = m_owner->GetPerson();
    const int32_t m = LoadMesh(ragdoll.model.c_str(), 1);
    if (m == -1 || !p)
        return;
    DetachedPart* piece = CreateDetachedPart(person, m);
    if (!piece)
        return;
    // The relinked bones leave the living body: the drawing collapses the tagged ones.
    if (const Mesh* own = SlotPersonMesh(p))
        for (const std::string& name : ragdoll.relink)
            if (const int32_t b = FindMeshBone(name.c_str(), own);
                b != -1 && own->bones[b].tag >= 1 && own->bones[b].tag <= 9)
                p->severedParts[own->bones[b].tag - 1] = 1;
    // Bone indices belong to one mesh: the tags above were looked up in the person's own mesh, the
    // piece's bones are looked up in the piece's mesh.
    const Mesh* mesh = GetMesh(m);
    std::vector<int32_t> bones;
    AppendBones(ragdoll.relink, mesh, bones);
    AppendBones(ragdoll.duplicate, mesh, bones);
    // The piece's bodies; they live in the physics scene with the person's ragdoll actors.
    Ragdoll built;
    CreatePartialRagdoll(person, bones, built);
    for (RagdollPart& part : built.parts) {
        // The piece keeps the bodies' user data: the piece outlives this brain and the person's ragdoll.
        std::shared_ptr<void> owner(part.owner, [](void* o) { delete static_cast<GameObject*>(o); });
        // The shared pointer now owns the object, so the raw pointer is cleared to leave a single
        // owner.
        part.owner = nullptr;
        piece->physicsParts.push_back(DetachedPhysicsPart { part.bone, part.actor, std::move(owner) });
    }
    piece->PlaceActors(p->position);
    // Only the relinked bones are taken from the person's ragdoll; passing the duplicated ones as
    // well would strip them from the body.
    std::vector<int32_t> relinked;
    AppendBones(ragdoll.relink, mesh, relinked);
    if (person >= 0 && person < kRagdollSlots)
        DetachRagdollParts(Ragdolls[person], relinked);
    // Direction times force: (0, 0, 1) with force 50 gives an impulse of (0, 0, 50), applied to
    // the body of the bone last hit.
    const vector3 push = slot.lastHitDirection * slot.lastHitForce;
    for (const DetachedPhysicsPart& part : piece->physicsParts)
        if (part.actor && part.bone == slot.lastHitBone)
            part.actor->addForce(phys::Vec3(push.x, push.y, push.z), phys::ForceMode::Impulse, true);
}

// Starts a debris emitter for a bone of the person; a bone the mesh lacks gives no debris.
void CSlotBrain::SpawnGibs(const TGibs& gibs, const TSlot& slot)
{
    const Person* person = m_owner->GetPerson();
    const int b = FindMeshBone(gibs.bone.c_str(), SlotPersonMesh(person));
    if (b == -1)
        return;
    gfx::Vector3 position(0.0f, 0.0f, 0.0f), direction(1.0f, 0.0f, 0.0f);
    gfx::Matrix world;
    if (slot.lastHitBone != -1 && SlotBoneWorld(*person, b, world)) {
        position = gfx::Vector3(world._41, world._42, world._43);
        // The debris flies along the bone's x axis.
        const gfx::Vector3 axis(1.0f, 0.0f, 0.0f);
        gfx::Vector3 turned;
        // Transforming as a normal leaves out the matrix's translation, so only the bone's
        // orientation counts; normalising then removes any scale.
        gfx::Vec3TransformNormal(&turned, &axis, &world);
        gfx::Vec3Normalize(&direction, &turned);
    }
    if (game.m_pRigidEmitters)
        game.m_pRigidEmitters->CreateEmitter(gibs.emit, position, direction);
}

CBrain* CreateSlotBrain(XmlNode* description)
{
    return new CSlotBrain(description);
}

// Entry point for callers that hold a plain CBrain. The type number is checked before the cast, so
// a null or another kind of brain is ignored.
void SlotBrainOnDamage(CBrain* slotBrain, CDamageEvent* event, TSufferDesc* suffer)
{
    if (slotBrain && event && slotBrain->GetType() == kSlotBrainType)
        static_cast<CSlotBrain*>(slotBrain)->OnDamage(*event, suffer);
}
