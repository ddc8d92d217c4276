// The helicopter's flight and its crash.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/PathTraking.h"
#include "Entity/Behavior/WebAnalizer.h"
#include "Entity/Behavior/WebAnalizerFilters.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/flyer_behaviors.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/CVar.h"
#include "Entity/Misc/AnimationHelper/SoldierAH.h"
#include "PhysX/Impacts.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/xml_tree.h"
#include "effects/RigidEmittersFactory.h"
#include "persons/mesh_table.h"
#include "persons/person.h"
#include "world/waypoints.h"

#include <cfloat>
#include <vector>

namespace {

constexpr int kHelicopterWebRange = 91; // metres
// The text of this parameter lists the meshes thrown on the crash; the text of kHelicopterBoom
// names the emitter created with them.
constexpr int kHelicopterBrokenParts = 85;
constexpr int kHelicopterBoom = 86;

} // namespace

CBehavior* CreateHelicopterBehavior()
{
    return new CHelicopterBehavior(std::string());
}
// The description node is not read, so a helicopter made from XML is the same as one made by
// CreateHelicopterBehavior.
CBehavior* CreateHelicopterFromDescription(XmlNode*)
{
    return new CHelicopterBehavior(std::string());
}
CBehavior* CreateHelicopterDieBehavior()
{
    return new CHelicopterDieBehavior();
}
CBehavior* CreateHelicopterDieFromDescription(XmlNode*)
{
    return new CHelicopterDieBehavior();
}

// The type tag makes the cast valid. A null or different behaviour is logged and the order
// dropped.
void HelicopterBehaviorMoveTo(CBehavior* helicopter, const vector3& point)
{
    if (!helicopter || helicopter->GetType() != kHelicopterBehaviorType) {
        LOG_ERROR("%s", "HelicopterBehaviorMoveTo: not a helicopter behaviour");
        return;
    }
    static_cast<CHelicopterBehavior*>(helicopter)->MoveTo(point);
}

CHelicopterBehavior::CHelicopterBehavior()
    : CBehavior(kHelicopterBehaviorType, "CHelicopterBehavior")
{ }

CHelicopterBehavior::CHelicopterBehavior(const std::string&)
    : CHelicopterBehavior()
{ }

CHelicopterBehavior::~CHelicopterBehavior() = default;

// Nothing is searched here; kChoose makes the first Update with a target look for an attack point.
void CHelicopterBehavior::Start()
{
    m_state = kChoose;
    if (m_owner) {
        // It flies by moving its person: nothing may push it back onto the floor.
        m_owner->DeleteAbility(kMoverSlot);
        m_owner->DeleteAbility(kMoverPostUpdateSlot);
    }
}

// The order matters: the aim point is refreshed first, then a destination may be chosen, and the
// state that results is carried out in the same call. It returns true only when FlyMoveTo does;
// attack flights and hovering alternate without end.
bool CHelicopterBehavior::Update()
{
    if (!GetPerson())
        return false;
    // Without a target it hovers. A hover already under way is left alone, since restarting it on
    // each update would reset its timer and it would never run out.
    if (!UpdateTarget() && m_state != kHover)
        StartHover();
    // A successful choice changes m_state, so the switch below already flies the first step.
    // Without an RPG ability the state stays kChoose and falls through to the default case.
    if (m_state == kChoose)
        ChooseAttackPoint();
    switch (m_state) {
    case kAttackFlight:
        if (FlyPath(true))
            StartHover();
        break;
    case kHover:
        if (HoverStep())
            m_state = kChoose;
        break;
    case kMoveFlight:
        if (FlyMoveTo())
            return true;
        break;
    default:
        break;
    }
    return false;
}

void CHelicopterBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Helicopter");
}

// Tells whether there is a target, not whether it is visible. A visible one gives the exact seen
// point; a hidden one is aimed at kBlindAimHeight above its position. If a hidden target has no
// person, the previous aim point is kept.
bool CHelicopterBehavior::UpdateTarget()
{
    auto* perception = m_owner ? m_owner->GetAbility<CPerceptionAb>(kPerceptionSlot) : nullptr;
    CEntity* target = perception ? perception->GetTarget() : nullptr;
    if (!target)
        return false;
    perception->UpdateFrustum();
    vector3 seen;
    if (perception->CanSee(target, &seen))
        m_aimPoint = seen;
    else if (const Person* t = target->GetPerson())
        m_aimPoint = t->position + vector3(0.0f, kBlindAimHeight, 0.0f);
    return true;
}

// Every call begins the full kHoverTime again from the current clock time.
void CHelicopterBehavior::StartHover()
{
    PlayBehaviorEntry(m_owner, SoldierAH::PatrolAnimation(m_owner));
    m_hoverTimer.autoUpdate = true;
    m_hoverTimer.expired = false;
    m_hoverTimer.duration = kHoverTime;
    m_hoverTimer.start = GetSimClock().time;
    m_state = kHover;
}

// The timer alone ends the hover, so it also ends for an owner without an animation ability, which
// simply does not turn.
bool CHelicopterBehavior::HoverStep()
{
    if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot)) {
        animation->RotateToPoint(m_aimPoint, kTurnSpeed);
        animation->ApplyAnimationMotion();
    }
    return m_hoverTimer.IsExpired();
}

// Shared by ChooseAttackPoint and MoveTo. It marks the destination way point busy for
// kReservation, then refills the one path object, which is created on first use; a new search thus
// replaces a flight under way.
void CHelicopterBehavior::TakeSearch(const CWebAnalizer& analizer, int node, int wayPoint)
{
    BusyWayPoint(uint32_t(wayPoint), kReservation);
    if (!m_path)
        m_path = std::make_unique<CPathTraking>();
    m_path->SetOwner(m_owner);
    m_path->SetFromSearch(&analizer, node, true);
}

void CHelicopterBehavior::ChooseAttackPoint()
{
    PlayBehaviorEntry(m_owner, SoldierAH::StayAnimation(m_owner));
    const CRpgAb* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    if (!rpg)
        return; // tried again on the next update
    // The filter collects the result while Search runs, so it has to exist before the search and
    // is read after it.
    CWebAnalizerFilter_AttackPoint filter;
    filter.SetOwner(m_owner);
    filter.SetPoint(m_aimPoint);
    CWebAnalizer analizer;
    analizer.SetOwnerGroup(m_owner);
    analizer.SetFilter(&filter);
    // The parameter is in metres and positions are in hundredths of a metre: a range of 50 becomes
    // 5000.
    analizer.Search(GetPerson()->position, rpg->GetParamFloat(kHelicopterWebRange) * 100.0f);
    const CWebAnalizer::TNode* chosen = filter.GetResultNode();
    if (filter.GetResultIndex() == -1 || !chosen) {
        // With no suitable way point it hovers, and the search is repeated when that hover ends.
        StartHover();
        return;
    }
    TakeSearch(analizer, filter.GetResultIndex(), chosen->wayPoint);
    m_state = kAttackFlight;
}

// Moves the person one step along the path and returns true when no point is left. faceAimPoint
// separates the flight direction from the gaze: an attack flight keeps turning towards the target
// while it moves elsewhere.
bool CHelicopterBehavior::FlyPath(bool faceAimPoint)
{
    Person* p = GetPerson();
    if (!m_path || !m_path->GetNextPoint(&m_nextPoint))
        return true;
    // Only the horizontal distance counts, so a point is passed even if the height still differs.
    // At most one point is dropped per update.
    if (m_nextPoint.distanceXZ(p->position) < kPassDistance) {
        m_path->PopPoint();
        if (!m_path->GetNextPoint(&m_nextPoint))
            return true;
    }
    // No collision and no clamp: the last step may pass the point.
    vector3 d = m_nextPoint - p->position;
    d.normalize();
    // The direction has unit length, so the step depends on speed and frame time alone: the
    // position changes by kSpeed times the frame step.
    p->position += d * (kSpeed * GetSimClock().frameStep);
    if (auto* animation = m_owner->GetAbility<CAnimationAb>(kAnimationSlot)) {
        animation->RotateToPoint(faceAimPoint ? m_aimPoint : m_nextPoint, kTurnSpeed);
        animation->ApplyAnimationMotion();
    }
    return false;
}

// Can be called in any state. The search has no range limit, unlike the one for attack points.
// Without an RPG ability only the animation changes and the state is kept; without a suitable way
// point the helicopter hovers.
void CHelicopterBehavior::MoveTo(const vector3& point)
{
    const Person* p = GetPerson();
    if (!p)
        return;
    PlayBehaviorEntry(m_owner, SoldierAH::StayAnimation(m_owner));
    if (!m_owner->GetAbility(kRpgSlot))
        return;
    CWebAnalizerFilter_SafeMovePoint filter;
    filter.SetOwner(m_owner);
    filter.SetPoint(point);
    CWebAnalizer analizer;
    analizer.SetOwnerGroup(m_owner);
    analizer.SetFilter(&filter);
    analizer.Search(p->position, FLT_MAX);
    const CWebAnalizer::TNode* chosen = filter.GetResultNode();
    if (filter.GetResultIndex() == -1 || !chosen) {
        StartHover();
        return;
    }
    TakeSearch(analizer, filter.GetResultIndex(), chosen->wayPoint);
    m_state = kMoveFlight;
}

CHelicopterDieBehavior::CHelicopterDieBehavior()
    : CBehavior(kHelicopterDieBehaviorType, "CHelicopterDieBehavior")
{
    m_interruptible = false;
}

// Works over two updates. The first throws the broken parts and creates the explosion emitter,
// then sets m_state to 1; the second hides the person and disables the owner. Without an RPG
// ability the first step is tried again on each update.
bool CHelicopterDieBehavior::Update()
{
    Person* p = GetPerson();
    if (!p)
        return false;
    if (m_state == 1) {
        p->enabled = 0;
        p->draw = 0;
        m_owner->Disable();
        return false;
    }
    const CRpgAb* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    if (!rpg)
        return false;
    std::vector<CVar> names;
    const CVar* partsParam = rpg->GetParam(kHelicopterBrokenParts);
    // The attribute object is built just to use its SplitValue on the list of mesh names.
    XmlAttribute(std::string(), partsParam ? partsParam->text : std::string()).SplitValue(names);
    gfx::Matrix pose = p->worldMatrix;
    // The pieces take the rotation of the person's world matrix, while its translation row is
    // overwritten with the current position.
    pose._41 = p->position.x;
    pose._42 = p->position.y;
    pose._43 = p->position.z;
    const float unit[3] = { 1.0f, 1.0f, 1.0f };
    BreakPieceBatch batch;
    for (const CVar& name : names) {
        const int32_t mesh = LoadMeshEx(name.text.c_str(), 0, 0, 0);
        // A name whose mesh does not load is skipped; the other parts are still thrown.
        if (mesh == -1)
            continue;
        BodySpawnDesc piece;
        piece.Set(mesh, unit, phys::Vec3(), phys::Vec3(), pose);
        piece.collideWithAll = 1;
        batch.pieces.push_back(piece);
    }
    // All pieces go to physics as one batch. Without physics only the parts are lost: the emitter
    // and the removal still follow.
    if (!batch.pieces.empty()) {
        if (Physics* physics = Physics::current())
            physics->m_breakPieceBatches.push_back(batch);
        else
            LOG_WARNING("%s", "CHelicopterDieBehavior: no physics, the broken parts are not thrown");
    }
    const CVar* boom = rpg->GetParam(kHelicopterBoom);
    if (boom && game.m_pRigidEmitters)
        game.m_pRigidEmitters->CreateEmitter(boom->text, p->position, gfx::Vector3(0.0f, 30.0f, 0.0f));
    m_state = 1;
    return false;
}

void CHelicopterDieBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "HelicopterDie");
}
