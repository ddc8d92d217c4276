/*
 * Carries the controller's filtered position back to the game after the physics step. Update turns
 * the capsule's centre in metres into feet in centimetres; for the player they go to the hero
 * controller along with fresh collision boxes, for others straight into the person record.
 * GetEyePosition reads the same filtered position, so feet and eyes agree.
 */
#include "Entity/Ability/MoverPostUpdateAb.h"

#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "persons/hero_control.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "platform/physics/controller.h"

namespace {
constexpr int kSkinWidth = 7, kHeightOverSurface = 9;
}

CMoverPostUpdateAb::CMoverPostUpdateAb()
    : CAbility("CMoverPostUpdateAb")
{ }

void CMoverPostUpdateAb::Update()
{
    if (!m_started) {
        m_started = m_enabled;
        return;
    }
    const CMoverAb* mover = m_owner ? m_owner->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
    if (!m_enabled || !mover || !mover->GetController())
        return;
    const phys::CapsuleController& c = *mover->GetController();
    const phys::ExtendedVec3& p = c.getFilteredPosition();
    const CRpgAb* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    const float s = rpg ? rpg->GetParamFloat(kSkinWidth) : 0.0f;
    const float o = rpg ? rpg->GetParamFloat(kHeightOverSurface) : 0.0f;
    const float h = c.getHeight(), r = c.getRadius();
    // Undoes the lift given when the controller was placed, with the present height: a centre at
    // 0.85 m with 0.5 + 0.05 + 0.3 below it gives feet at 0.
    const vector3 feet(float(p.x * 100.0), float(p.y * 100.0) - (h * 0.5f + s + r) * 100.0f, float(p.z * 100.0));
    Person* person = m_owner->GetPerson();
    if (!person)
        return;
    if (m_owner->IsPlayer()) {
        // The main-hero controller keeps the feet; the hero's person record gets the boxes.
        SetHeroKeptPosition(feet);
        // The boxes are relative to the feet and follow the present height, so crouching lowers
        // them.
        const float side = (s + r) * 100.0f;
        person->boxMax = vector3(side, ((s + r) * 2.0f + h) * 100.0f, side);
        person->boxMin = vector3(-side, 0.0f, -side);
        // The hero's collision body takes the same box.
        HeroBody.boxMin = gfx::Vector3(person->boxMin.x, person->boxMin.y, person->boxMin.z);
        HeroBody.boxMax = gfx::Vector3(person->boxMax.x, person->boxMax.y, person->boxMax.z);
        return;
    }
    // Parameter 9 is in metres and raises the record above the computed feet.
    person->position = vector3(feet.x, feet.y + o * 100.0f, feet.z);
}

vector3 CMoverPostUpdateAb::GetEyePosition() const
{
    const CMoverAb* mover = m_owner ? m_owner->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
    if (!mover || !mover->GetController())
        return vector3(0.0f, 0.0f, 0.0f);
    const phys::CapsuleController& c = *mover->GetController();
    const phys::ExtendedVec3& p = c.getFilteredPosition();
    // With height 1.0 and radius 0.3 the eyes are 0.65 m above the centre.
    return vector3(
        float(p.x * 100.0), float((p.y + c.getHeight() * 0.5 + c.getRadius() * 0.5) * 100.0), float(p.z * 100.0));
}
