/*
 * Keeps a person's ragdoll following the animation and turns hard contacts of a dying body into
 * sounds. The ability starts the ragdoll, makes it kinematic and has Update move its parts to the
 * current skeleton pose. Separately, RagdollContactNotify passes touch events to
 * RagdollImpactTest, which finds the entity and bone through the part's user data, filters by
 * behaviour, force and velocity, and hands the voice of the sound to the die behaviour.
 */
#include "Entity/Ability/RagdollAb.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/animation_pose.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/physics_handlers.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/PhysXUtils.h"
#include "core/GameMgr.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "render/mesh.h"
#include "world/impact_sounds.h"

#include <cmath>
#include <strings.h>

namespace {

// The entity of an id: entity ids are person slots.
CEntity* EntityById(int id)
{
    return game.m_pEM ? game.m_pEM->GetEntity(id) : nullptr;
}

} // namespace

CRagdollAb::CRagdollAb()
    : CAbility("CRagdollAb")
{ }

void CRagdollAb::Update()
{
    if (!m_enabled || !m_owner)
        return;
    Person* person = GetPerson();
    const int slot = m_owner->GetPersonSlot();
    if (!m_active && person) {
        m_personSlot = slot;
        // Starts only a ragdoll that is built, not yet running and has its collision from the
        // mesh; until then this is tried again each tick.
        if (person->ragdollBuilt && !person->ragdollActive && person->collisionFromMesh) {
            StartRagdoll(slot);
            SetRagdollKinematic(slot, true);
            m_active = true;
        }
    }
    if (!m_active || !person)
        return;
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    if (!animation)
        return;
    // Every tick the parts are made kinematic again and put on the animated bones.
    SetRagdollKinematic(slot, true);
    // Without a pose the parts are not moved this tick.
    if (const std::vector<gfx::Matrix>* pose = GetAnimationSkeletonPose(animation))
        moveRagdoll(slot, *pose, true);
}

void CRagdollAb::CreateRagdoll()
{
    if (!m_owner)
        return;
    const int slot = m_owner->GetPersonSlot();
    // The old ragdoll is released before the person is checked, so it goes even when no person is
    // left to start a new one.
    ReleaseRagdoll(slot);
    if (!GetPerson())
        return;
    StartRagdoll(slot);
    SetRagdollKinematic(slot, true);
    m_active = true;
    m_personSlot = slot;
}

void CRagdollAb::DestroyRagdoll()
{
    m_active = false;
    if (m_owner)
        ReleaseRagdoll(m_owner->GetPersonSlot());
}

// Unlike CreateRagdoll, this takes the slot from the caller, needs no owner and releases nothing
// first.
void CRagdollAb::CreateRagdollForSlot(int slot)
{
    if (slot == -1)
        return;
    StartRagdoll(slot);
    SetRagdollKinematic(slot, true);
    m_active = true;
    m_personSlot = slot;
}

int RagdollContactNotify(phys::Actor* part, phys::Actor* other, phys::ContactPair& pair, uint32_t events)
{
    if (events & (phys::kNotifyOnStartTouch | phys::kNotifyOnTouch))
        RagdollImpactTest(part, other, pair, events);
    return 0;
}

int RagdollImpactTest(phys::Actor* part, phys::Actor* other, phys::ContactPair& pair, uint32_t events)
{
    if (!part || !other)
        return 0;
    // Only static level models and static meshes (and group 8) sound.
    const uint16_t otherGroup = other->getGroup();
    if (otherGroup != 1 && otherGroup != 7 && otherGroup != 8)
        return 0;
    // The user data links the part to its owner: objIndex is the entity id and extra[0] the bone,
    // with -1 for none.
    const auto* owner = static_cast<const GameObject*>(part->userData);
    if (!owner || owner->extra[0] == -1)
        return 0;
    CEntity* entity = EntityById(owner->objIndex);
    if (!entity)
        return 0;
    const auto* holder = entity->GetAbility<CBehaviorAb>(kBehaviorSlot);
    // The current behaviour decides; the default one stands in only when there is no current one.
    CBehavior* behavior = holder ? (holder->GetCurrent() ? holder->GetCurrent() : holder->GetDefault()) : nullptr;
    // Only dying bodies make sounds, until the die behaviour reports its body settled.
    if (!behavior || behavior->GetType() != kDieBehaviorType
        || static_cast<const CDieBehavior*>(behavior)->IsRagdollSettled())
        return 0;
    const Person* person = behavior->GetPerson();
    const Mesh* mesh
        = person && person->meshIndex >= 0 && person->meshIndex < kMeshSlots ? Meshes[person->meshIndex] : nullptr;
    const int bone = owner->extra[0];
    if (!mesh || !mesh->bones || bone < 0 || uint32_t(bone) >= mesh->boneCount)
        return 0;
    // Only the first five letters are compared, ignoring case, so "bip01 Head" passes.
    if (strncasecmp(mesh->bones[bone].name, "Bip01", 5) != 0)
        return 0;
    // The limit is on the squared force, so it stands for a force of about 707.
    if (!(events & (phys::kNotifyOnStartTouch | phys::kNotifyOnTouch))
        || pair.sumNormalForce.magnitudeSquared() <= 500000.0f)
        return 0;
    bool impact = false;
    phys::ContactStreamIterator it(pair.stream);
    // The first point that qualifies ends all three loops, so one contact report plays at most one
    // sound.
    while (!impact && it.goNextPair()) {
        while (!impact && it.goNextPatch()) {
            const phys::Vec3& normal = it.getPatchNormal();
            while (!impact && it.goNextPoint()) {
                const phys::Vec3 v = part->getPointVelocity(it.getPoint());
                const float len2 = v.magnitudeSquared();
                // A point at rest has no direction, and dividing by its zero length must be
                // avoided.
                if (len2 <= 0.0f)
                    continue;
                const float len = std::sqrt(len2);
                // The quotient is the cosine between velocity and normal; above 0.17 means within
                // about 80 degrees, at more than 1 m/s. With normal (0,1,0), velocity (3,1,0)
                // gives 0.32 and counts, while (3,0.3,0) gives 0.10 and is treated as sliding.
                if (normal.dot(v) / len > 0.17f && len2 > 1.0f)
                    impact = true;
            }
        }
    }
    if (!impact)
        return 0;
    const phys::Vec3 p = part->getGlobalPosition();
    // Physics metres become the centimetres used for the sound position.
    const float position[3] = { p.x * 100.0f, p.y * 100.0f, p.z * 100.0f };
    const int32_t voice = PlayImpactSound(position, GetActorShapeMaterial(part, 0), 0, 0);
    StoreDieImpactVoice(behavior, voice);
    return 0;
}
