/*
 * Blends hit reactions into a person's pose, steers the spine towards what the entity sees, and
 * knocks a mesh part off when its bone is hit. The three brains share no state with each other;
 * their results go into the owner's Person and PersonMotion. The hit reaction and the part removal
 * start from events, and both handlers return false so the event goes on to others. The spine
 * works from Update alone, and the hit reaction needs Update after its event to fade out.
 */
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/Brain/spine_brain.h"
#include "Entity/Brain/suffer_brains.h"
#include "Entity/CEntity.h"
#include "Entity/CEvent.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "core/GameMgr.h"
#include "core/game_rand.h"
#include "core/xml_tree.h"
#include "effects/RigidEmittersFactory.h"
#include "persons/anim_channels.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>

namespace {

// The spine offset is a quarter turn and the turn limit is 45 degrees, both in radians;
// kSufferDegrees converts radians to degrees.
constexpr float kSpineYawOffset = 1.5707964f, kSpineTurnLimit = 0.7853982f, kSufferDegrees = 57.29578f;
constexpr float kSpineMinLength = 1.1920929e-07f;
constexpr int kSpineFactor = 104, kSpineOptimal = 105;
constexpr int kKnockedDownQuestion = 2;

// `from` moved towards `to` by at most `step`; exactly `to` when it is not farther than that.
vector3 MoveLookPoint(const vector3& from, const vector3& to, float step)
{
    vector3 d = to - from;
    const float distance = gfx::Vec3Length(&d);
    // This test also catches two equal points, where the division below would be by zero.
    if (distance <= step)
        return to;
    return from + d * (step / distance);
}

vector3 ToFrame(const vector3& v, const gfx::Matrix& m)
{
    gfx::Vector3 out;
    gfx::Vec3TransformCoord(&out, &v, &m);
    return vector3(out);
}

// Used to carry world points into the person's frame, the reverse of what ToFrame does with the
// frame itself.
gfx::Matrix InverseFrame(const gfx::Matrix& m)
{
    gfx::Matrix out = gfx::Matrix::Identity();
    gfx::MatrixInverse(&out, nullptr, &m);
    return out;
}

} // namespace

// ---- The suffer brain ----

CSufferBrain::CSufferBrain()
    : CBrain(kSufferBrainType, "CSufferBrain")
{
    m_fade.repeat = true;
    m_fade.autoUpdate = true;
}

bool CSufferBrain::OnEvent(CEvent* event)
{
    if (event && event->type == kSufferEvent && static_cast<CSufferEvent*>(event)->data.react == 1)
        OnSuffer(*event);
    return false;
}

void CSufferBrain::OnSuffer(const CEvent& event)
{
    // The player gets no additive reaction from this brain, only other entities do.
    if (!m_owner || m_owner->IsPlayer())
        return;
    const TSufferDesc& d = static_cast<const CSufferEvent&>(event).data;
    const CAnimationMappingEntry* entry = SoldierAH::SufferFrameAnimation(m_owner, d.variant != 0);
    if (!entry)
        return;
    m_active = true;
    m_fade.SetTime(0.2f);
    int offset = 0;
    // Picks one of four frames by where the hit came from: 3 within 45 degrees, 2 beyond 135, and
    // 1 or 0 for the positive or negative side. A difference of 1.0 rad is 57.3 degrees and gives
    // 1; -1.0 gives 0; 3.0 is 171.9 degrees and gives 2. Without an animation ability the offset
    // stays 0.
    if (const auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot)) {
        float difference = 0.0f;
        animation->AngleToPoint(d.sourcePoint, &difference);
        const float a = difference * kSufferDegrees;
        offset = std::fabs(a) < 45.0f ? 3 : std::fabs(a) > 135.0f ? 2 : a > 0.0f ? 1 : 0;
    }
    Person* person = m_owner->GetPerson();
    const AnimClip* clip = person ? PersonClip(*person, entry->animationId) : nullptr;
    if (!clip || !person->personMotion)
        return;
    PersonMotion& motion = *person->personMotion;
    // The clip is used as a row of single poses, one per direction, so the frame is picked once
    // here and afterwards Update changes only the weight.
    motion.m_hitReactionFrame = clip->startFrame + float(offset);
    motion.m_hitReactionSet = 0;
    motion.m_hitReactionActive = 1;
    motion.m_hitReactionWeight = 0.3f;
}

void CSufferBrain::Update()
{
    m_fade.Update();
    const float duration = m_fade.duration;
    // Share of the fade still to run. A zero duration counts as finished, which avoids a division
    // by zero and ends the reaction on this update.
    const float left = duration > 0.0f ? (duration - m_fade.elapsed) / duration : 0.0f;
    const float done = 1.0f - std::clamp(left, 0.0f, 1.0f);
    Person* person = m_owner ? m_owner->GetPerson() : nullptr;
    if (!m_active || !person || !person->personMotion)
        return;
    // The weight falls in a straight line from 0.5: with a duration of 0.2 and 0.05 elapsed, left
    // is 0.75 and the weight 0.375. It replaces the starting weight that OnSuffer wrote.
    person->personMotion->m_hitReactionWeight = (1.0f - done) * 0.5f;
    if (done > 0.999f) {
        person->personMotion->m_hitReactionActive = 0;
        m_active = false;
    }
}

// ---- The spine brain ----

bool IsSpineBrainActive(CEntity* entity)
{
    const auto* brains = entity ? dynamic_cast<const CBrainAb*>(entity->GetAbility(kBrainSlot)) : nullptr;
    const auto* spine = brains ? dynamic_cast<const CSpineBrain*>(brains->FindBrain(kSpineBrainType)) : nullptr;
    return spine && spine->IsTracking();
}

// Stores the point but leaves the look-at flag off. When the entity also runs a spine brain, that
// brain's next full Update overwrites both fields.
void AimSpineAt(CEntity* entity, const vector3& point)
{
    Person* person = entity ? entity->GetPerson() : nullptr;
    if (!person)
        return;
    person->spineLookPoint = point;
    person->spineLookAt = 0;
}

CSpineBrain::CSpineBrain()
    : CBrain(kSpineBrainType, "CSpineBrain")
{ }

// Does more than return a point: it refreshes m_personFrame from the person's yaw and position,
// and on leaving world mode converts the current look point into that frame. Callers therefore
// switch the brain to local mode just by asking for the default. Without a person the last frame
// is used again.
vector3 CSpineBrain::DefaultLookPoint()
{
    const Person* person = m_owner ? m_owner->GetPerson() : nullptr;
    if (person) {
        gfx::MatrixRotationY(&m_personFrame, person->yaw + kSpineYawOffset);
        m_personFrame._41 = person->position.x;
        m_personFrame._42 = person->position.y;
        m_personFrame._43 = person->position.z;
    }
    const vector3 ahead = ToFrame(m_defaultLocalPoint, m_personFrame);
    if (!m_localMode) {
        m_localLookPoint = ToFrame(m_lookPoint, InverseFrame(m_personFrame));
        m_localMode = true;
    }
    return ahead;
}

void CSpineBrain::Update()
{
    // A look point at the world origin counts as not chosen yet.
    if (gfx::Vec3Length(&m_lookPoint) < kSpineMinLength)
        m_lookPoint = DefaultLookPoint();
    if (!m_owner)
        return;
    auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot);
    auto* perception = m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot);
    auto* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    auto* behaviors = m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot);
    Person* person = m_owner->GetPerson();
    if (!animation || !perception || !rpg || !behaviors || !person)
        return;
    // A knocked-down owner keeps its spine where it is.
    CQuestionEvent question;
    question.data.question = kKnockedDownQuestion;
    question.sender = m_owner;
    question.target = m_owner;
    // The owner's own handlers write the answer into the event during this call, so it can be read
    // straight afterwards.
    m_owner->OnEvent(&question);
    if (question.data.answer != 0) {
        person->spineLookPoint = m_lookPoint;
        person->spineLookAt = 0;
        person->spineTarget = -1;
        return;
    }
    float speed = rpg->GetParamFloat(kSpineFactor);
    vector3 target;
    CEntity* seen = perception->GetTarget();
    const CAnimationMappingEntry* entry = animation->GetCurrentEntry();
    const bool follow = entry && entry->spineLookAt && seen;
    if (!follow)
        target = DefaultLookPoint();
    // Tracking is sticky: losing sight of the target or exceeding the turn limit below does not
    // clear it, only being unarmed does.
    if (!rpg->IsArmed())
        m_tracking = false;
    if (follow) {
        vector3 point;
        if (!perception->CanSee(seen, &point)) {
            target = DefaultLookPoint();
        } else {
            target = point;
            float difference = 0.0f;
            animation->AngleToPoint(target, &difference);
            // Past 45 degrees to either side the spine gives up the target and heads for the
            // default point instead of twisting further.
            if (std::fabs(difference) > kSpineTurnLimit) {
                target = DefaultLookPoint();
            } else if (rpg->IsArmed()) {
                m_tracking = true;
                // From here the look point is kept in world space, so the owner's own turning does
                // not drag the aim along.
                m_localMode = false;
                const float optimal = rpg->GetParamFloat(kSpineOptimal);
                const Person* other = seen->GetPerson();
                // Farther targets need a faster look point for the same angular speed. With a
                // factor of 200 and an optimal distance of 1000, a target at 2000 gives 400; one
                // at 300 gives 60, which the floor below raises to 100. A zero optimal distance
                // skips the scaling.
                if (other && optimal != 0.0f)
                    speed = speed * person->position.distance(other->position) / optimal;
            }
        }
    }
    speed = std::max(speed, 100.0f);
    const float step = speed * GetSimClock().frameStep;
    if (m_localMode) {
        // In local mode the point is stored relative to the body, so it first turns and moves with
        // the person and only then steps towards the target.
        const vector3 world = ToFrame(m_localLookPoint, m_personFrame);
        m_lookPoint = MoveLookPoint(world, target, step);
    } else {
        m_lookPoint = MoveLookPoint(m_lookPoint, target, step);
    }
    person->spineLookPoint = m_lookPoint;
    if (m_tracking) {
        person->spineLookAt = 1;
        person->spineTarget = seen ? seen->GetPersonSlot() : -1;
    } else {
        person->spineLookAt = 0;
        person->spineTarget = -1;
        // Looked up once and kept for all spine brains. With this parameter set, an animation
        // behaviour turns the spine look-at on even though nothing is tracked, and spineTarget
        // stays -1.
        static const int aimFake = FindRpgParam("NPC_AimFake");
        const CBehavior* running = behaviors->GetCurrent() ? behaviors->GetCurrent() : behaviors->GetDefault();
        const CVar* fake = rpg->GetParam(aimFake);
        if (running && running->GetType() == kAnimationBehaviorType && fake && fake->boolValue)
            person->spineLookAt = 1;
    }
    // Saved in both modes so that the next update in local mode starts from where this one ended.
    m_localLookPoint = ToFrame(m_lookPoint, InverseFrame(m_personFrame));
}

// ---- The teeth brain ----

CTeethBrain::CTeethBrain()
    : CBrain(kTeethBrainType, "CTeethBrain")
{ }

// The "remove_tool" key does two jobs: its value names the bone that must be hit, and its mere
// presence allows the part to be removed.
CTeethBrain::CTeethBrain(XmlNode* description)
    : CTeethBrain()
{
    if (!description)
        return;
    if (const XmlAttribute* parts = description->FindAttribute("parts"))
        m_parts = parts->value;
    if (const XmlAttribute* tool = description->FindAttribute("remove_tool")) {
        m_bone = tool->value;
        m_remove = true;
    }
}

bool CTeethBrain::OnEvent(CEvent* event)
{
    if (event && event->type == kDamageEvent)
        OnDamage(*event);
    return false;
}

void CTeethBrain::OnDamage(const CEvent& event)
{
    Person* person = m_owner ? m_owner->GetPerson() : nullptr;
    if (!person || m_removed)
        return;
    // The hit must land on exactly this bone. The -1 test comes first because the comparison is
    // unsigned.
    const int b = FindMeshBone(m_bone.c_str(), GetMesh(person->meshIndex));
    if (b == -1 || uint32_t(b) != static_cast<const CDamageEvent&>(event).data.hitPart)
        return;
    // Remainders 0 to 4 go on and 5 to 9 stop, so about half of the matching hits have an effect.
    if (GameRand() % 10 > 4)
        return;
    gfx::Matrix m = gfx::Matrix::Identity();
    if (person->personMotion)
        person->personMotion->GetBoneWorldMatrix(m, m_bone.c_str());
    // A matrix that is still identity means no bone pose was obtained, and the pieces would appear
    // at the world origin.
    if (gfx::MatrixIsIdentity(&m))
        return;
    const gfx::Vector3 position(m._41, m._42, m._43);
    const gfx::Vector3 axis(1.0f, 0.0f, 0.0f);
    gfx::Vector3 turned, direction;
    gfx::Vec3TransformNormal(&turned, &axis, &m);
    gfx::Vec3Normalize(&direction, &turned);
    if (game.m_pRigidEmitters)
        game.m_pRigidEmitters->CreateEmitter(m_parts, position, direction);
    // Without removal m_removed stays false, so later hits can throw pieces again; with it the
    // effect happens once.
    if (!m_remove)
        return;
    m_removed = true;
    if (b < kPersonBoneTableSize)
        person->boneAttachedMesh[b] = -1;
    if (m_bone == "Bip01 Head")
        person->toolState.hasHeadTool = 0; // the first hand slot's count
}

// ---- Makers ----

CBrain* CreateSufferBrain(XmlNode*)
{
    return new CSufferBrain();
}
CBrain* CreateSpineBrain(XmlNode*)
{
    return new CSpineBrain();
}
CBrain* CreateTeethBrain(XmlNode* description)
{
    return new CTeethBrain(description);
}
