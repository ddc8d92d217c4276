// The finishing move of a character on the player: when the character's playing animation reaches the
// marker of one of its finisher records and the player stands close and in front, the character plays its
// finishing clip (not interruptible) and the hero its answer.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/DeathBrains.h"
#include "Entity/Brain/brain_helpers.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/CData.h"
#include "Entity/CEntity.h"
#include "Entity/Misc/AnimationHelper/die_animation.h"
#include "persons/hero_controller.h"
#include "persons/person.h"

#include <cmath>

namespace {

constexpr float kFinisherMaxHeight = 50.0f;
constexpr float kFinisherReachAllowance = 80.0f; // added to the record's distance (metres x 100)
constexpr float kFinisherMaxFacingError = 0.34906587f; // 20 degrees
constexpr float kFinisherQuarterTurn = 1.5707964f;
constexpr int kNpcFatalityDataType = 2;

// The record's marker plays now, and the player is within reach, at about the same height and in front.
bool FinisherRecordFits(
    const CData_NPCFatality& record, const CAnimationAb& animation, const Person& self, const Person& player)
{
    if (!animation.IsMarkerActive(record.marker, 0.0f))
        return false;
    const vector3 offset = player.position - self.position;
    if (std::fabs(offset.y) > kFinisherMaxHeight)
        return false;
    if (self.position.distance(player.position) > record.distance * 100.0f + kFinisherReachAllowance)
        return false;
    float difference = 0.0f;
    AngleDelta(self.yaw + kFinisherQuarterTurn, std::atan2(offset.x, offset.z), &difference);
    return std::fabs(difference) <= kFinisherMaxFacingError;
}

} // namespace

CNpcFatalityBrain::CNpcFatalityBrain()
    : CBrain(kNpcFatalityBrainType, "CNpcFatalityBrain")
{ }

void CNpcFatalityBrain::Update()
{
    if (!m_owner)
        return;
    auto* behaviors = m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot);
    if (m_state == kRunning) {
        if (!behaviors || CurrentBehaviorType(m_owner) != kAnimationBehaviorType)
            m_state = kIdle;
        return;
    }
    const CEntity* player = PlayerEntity();
    const auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    const Person* self = m_owner->GetPerson();
    const Person* hero = player ? player->GetPerson() : nullptr;
    const CDataContainer* data = m_owner->GetData();
    const std::vector<CData*>* records = data ? data->Find(kNpcFatalityDataType) : nullptr;
    if (!animation || !self || !hero || !records)
        return;
    for (const CData* item : *records) {
        const auto& record = static_cast<const CData_NPCFatality&>(*item);
        if (!FinisherRecordFits(record, *animation, *self, *hero))
            continue;
        const int clip = DieAnimationClip(m_owner, record.selfAnimation);
        if (clip >= 0 && behaviors)
            if (CBehavior* finisher = CreateAnimationBehavior(uint32_t(clip), false, false)) {
                finisher->SetInterruptible(false);
                behaviors->SetCurrentBehavior(finisher);
            }
        MainHero_Controller.SetAnimation(record.playerAnimation, true);
        m_state = kRunning;
        return;
    }
}

CBrain* CreateNpcFatalityBrain(XmlNode* description)
{
    return new CNpcFatalityBrain(description);
}
