// The search for a cover point to attack from: the nearest free cover point around the entity whose "valid"
// sectors, set up at the point, hold the threat.
#include "Entity/CEntity.h"
#include "Entity/Misc/AIObjectManager.h"
#include "Entity/Misc/AnimationHelper/SectorAI.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "Entity/Misc/cover_points.h"
#include "Entity/Misc/script_ai_objects.h"
#include "Entity/console_vars.h"
#include "core/GameMgr.h"
#include "persons/person.h"
#include "render/debug_draw.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kCoverSearchRadius = 2000.0f;
constexpr float kCandidateSphereRadius = 100.0f;
constexpr uint32_t kCandidateSphereColour = 0xFFFFFF00u;

} // namespace

SpecAIObject* FindCoverAttackPoint(CEntity* entity, const vector3& point)
{
    const Person* p = entity ? entity->GetPerson() : nullptr;
    // Without a person, an object manager or a cover point in range there is nothing to search.
    std::vector<SpecAIObject*> covers;
    if (!p || !game.m_pAIObjects
        || !game.m_pAIObjects->FindInRadius(AIObjectType::CoverPoint, p->position, kCoverSearchRadius, covers))
        return nullptr;
    SpecAIObject* winner = nullptr;
    float nearest = 0.0f;
    for (SpecAIObject* cover : covers) {
        if (cover->IsBusy())
            continue;
        if (EntityDebug)
            if (DebugRenderer* renderer = GetDebugRenderer())
                renderer->AddDebugSphere(cover->GetPosition(), kCandidateSphereRadius, kCandidateSphereColour);
        // The cover's name selects its sectors in the animation set; a null result means the set
        // cannot attack from this point.
        std::unique_ptr<SectorAI> valid(SoldierAH::CreateCoverAttackSectors(entity, cover->GetName(), "valid"));
        if (!valid)
            continue;
        // Origin and facing must be set before Choose, which measures the sectors from them.
        valid->SetOrigin(cover->GetPosition());
        valid->SetFacing(GetCoverPointYaw(cover));
        // Choose needs an entry off cool-down as well, so a point can be passed over although a
        // sector holds the threat.
        if (!valid->Choose(entity, point))
            continue;
        const vector3 d = cover->GetPosition() - p->position;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The distance runs from the entity to the cover, not to the threat. On a tie the cover
        // found first stays.
        if (!winner || distance < nearest) {
            winner = cover;
            nearest = distance;
        }
    }
    return winner;
}
