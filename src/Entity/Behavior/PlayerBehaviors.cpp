// The player's behaviours: the game's player behaviour with its finisher and interactive-object uses, the
// finisher, and the plain player behaviour.
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/animation_pose.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/Behavior/WebAnalizer.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/console_vars.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Behavior/interactive_object_behavior.h"
#include "Entity/Behavior/player_behavior_state.h"
#include "Entity/Behavior/player_behaviors.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/Brain/bet_brains.h"
#include "Entity/CData.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CEvent.h"
#include "Entity/EventQueue.h"
#include "Entity/SimClock.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/action_input.h"
#include "core/game_variant.h"
#include "menu/Hud.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "platform/gfx/math/vector_math.h"
#include "platform/physics/controller.h"
#include "render/mesh.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

// Where the finisher wants the hero's controller, in hundredths of a metre. The behaviour writes
// it and the mover callback reads it, since the callback is handed only the entity.
vector3 FinisherTarget;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegreesToRadians = kPi / 180.0f;
constexpr int kFinisherAction = 6;
constexpr int kFinisherPrompt = 12;
constexpr float kDarkLight = 0.3f;
constexpr float kFinisherSlideSpeed = 10.0f; // metres per second
constexpr float kFinisherSoundRadius = 800.0f;

// An ability of the slot when it is of that kind; null otherwise (a slot may hold another kind).
template <class T> T* PlayerAbilityOf(const CEntity* entity, int slot)
{
    return entity ? dynamic_cast<T*>(entity->GetAbility(slot)) : nullptr;
}

// The holder's current behaviour, else its default one.
CBehavior* RunningBehaviorOf(const CEntity* entity)
{
    const auto* holder = PlayerAbilityOf<CBehaviorAb>(entity, kBehaviorSlot);
    if (!holder)
        return nullptr;
    return holder->GetCurrent() ? holder->GetCurrent() : holder->GetDefault();
}

// False also when the entity has no such ability or the parameter isn't found.
bool RpgFlag(const CEntity* entity, const char* name)
{
    const CRpgAb* rpg = PlayerAbilityOf<CRpgAb>(entity, kRpgSlot);
    const CVar* value = rpg ? rpg->GetParam(FindRpgParam(name)) : nullptr;
    return value && value->boolValue;
}

float RpgFloat(const CEntity* entity, const char* name)
{
    const CRpgAb* rpg = PlayerAbilityOf<CRpgAb>(entity, kRpgSlot);
    return rpg ? rpg->GetParamFloat(FindRpgParam(name)) : 0.0f;
}

float MoverStepTime()
{
    // FinisherSlide runs inside the mover's step, so it has to use the mover's time, which is
    // scaled in slow motion.
    return TheMoverWorld.slowMotion ? TheMoverWorld.scaledFrameTime : TheMoverWorld.simulationStep;
}

// The way-point search of the debug view from the owner, drawn.
void DrawPlayerWebSearch(CEntity* owner, float range)
{
    const Person* p = owner ? owner->GetPerson() : nullptr;
    if (!WebDebug || !p)
        return;
    CWebAnalizer analizer;
    analizer.Search(p->position, range);
    analizer.DebugDraw();
}

// The first two player-control locks and the hero's movement state.
void TakeHeroControl()
{
    ControlDisabled = 1;
    MainHeroControlDisabled = 1;
    HeroMoveState = 0; // still
}

void GiveHeroControlBack()
{
    ControlDisabled = 0;
    MainHeroControlDisabled = 0;
}

CBehavior* CreateKQPlayer()
{
    return new CKQ_PlayerBehavior();
}

} // namespace

CBehavior* CreatePlayerBehavior()
{
    if (GameVariant == 4)
        return CreateKQPlayer();
    return new CPlayerBehavior();
}

CBehavior* CreatePlayerFromDescription(XmlNode*)
{
    return new CPlayerBehavior();
}

CBehavior* CreateKQPlayerFromDescription(XmlNode*)
{
    return CreateKQPlayer();
}

CBehavior* CreateKQFatalityFromDescription(XmlNode*)
{
    return new CKQ_FatalityBehavior();
}

bool IsPlayerUsingInteractiveObject(const CBehavior* behavior)
{
    const auto* player = dynamic_cast<const CKQ_PlayerBehavior*>(behavior);
    return player && player->GetState() == CKQ_PlayerBehavior::kUsingObject;
}

// Switches off moving, perceiving and thinking first, then deals the hero the largest possible
// damage. The damage is dealt even without an owner.
void PlayerBehaviorDie(CEntity* owner)
{
    if (owner)
        for (int slot : { kMoverPostUpdateSlot, kMoverSlot, kPerceptionSlot, kBrainSlot })
            if (CAbility* ability = owner->GetAbility(slot))
                ability->Disable();
    DamageMainHero(FLT_MAX, 0);
}

// Mover callback that draws the controller straight to FinisherTarget, height included. It follows
// the target as UpdateFinisher moves it, and returns false when the entity has no controller.
bool FinisherSlide(CEntity* entity, phys::Vec3& displacement, bool&, bool&, bool& direct)
{
    const CMoverAb* mover = PlayerAbilityOf<CMoverAb>(entity, kMoverSlot);
    const phys::CapsuleController* controller = mover ? mover->GetController() : nullptr;
    if (!controller)
        return false;
    const phys::ExtendedVec3& c = controller->getPosition();
    const phys::Vec3 delta(FinisherTarget.x * 0.01f - float(c.x), FinisherTarget.y * 0.01f - float(c.y),
        FinisherTarget.z * 0.01f - float(c.z));
    const float length = delta.magnitude();
    const float stepLength = kFinisherSlideSpeed * MoverStepTime();
    // The slide places the controller itself: no collision, no gravity.
    direct = true;
    // The last step takes exactly the rest, which also covers a length of zero. With a step time
    // of 0.02 the step is 0.2 metres, so with 0.5 left it returns 0.4 of delta.
    displacement = stepLength >= length ? delta : delta * (stepLength / length);
    return true;
}

// ---- The finisher

CKQ_FatalityBehavior::CKQ_FatalityBehavior()
    : CBehavior(kKQFatalityBehaviorType, "KQ_FatalityBehavior")
{ }

void CKQ_FatalityBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "KQ_Fatality");
}

// Finds the victim again from the stored slot, which Update refreshes on each tick. A slot of -1
// means there is no victim. The player is asked for separately, not by slot.
void CKQ_FatalityBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    if (m_victimPerson == -1)
        return;
    CEntityManager* manager = owner ? owner->GetManager() : nullptr;
    if (!manager)
        return;
    m_victim = m_victimIsPlayer ? manager->GetPlayer() : manager->GetEntity(m_victimPerson);
}

// Takes the first active entity with a fitting record, in the manager's order and not by distance.
// The record's values are copied into the behaviour, so StartFinisher and UpdateFinisher need no
// access to it.
bool CKQ_FatalityBehavior::FindVictim()
{
    // A search that finds nothing forgets the last victim, so that no pointer to an entity that may be gone
    // outlives it.
    m_victim = nullptr;
    const Person* own = GetPerson();
    CEntityManager* manager = m_owner ? m_owner->GetManager() : nullptr;
    if (!own || !manager)
        return false;
    const int count = manager->GetActiveCount();
    for (int n = 0; n < count; ++n) {
        CEntity* candidate = manager->GetActiveEntity(n);
        // Passed over are the hero himself and entities whose behaviour is switched off; the next
        // test drops those without a person, the dead and those out of the search radius.
        if (!candidate || candidate == m_owner || !candidate->IsBehaviorEnabled())
            continue;
        const Person* p = candidate->GetPerson();
        const CRpgAb* rpg = PlayerAbilityOf<CRpgAb>(candidate, kRpgSlot);
        if (!p || (rpg && rpg->IsDead()) || p->position.distance(own->position) > kSearchRadius)
            continue;
        const CDataContainer* data = candidate->GetData();
        const std::vector<CData*>* records = data ? data->Find(1) : nullptr;
        if (!records)
            continue;
        for (CData* entry : *records) {
            const auto* record = dynamic_cast<const CData_Fatality*>(entry);
            if (!record || !RecordFits(candidate, *record))
                continue;
            m_distance = record->distance;
            m_angleIncrement = record->angleIncrement;
            m_playerDirIncrement = record->playerDirIncrement;
            m_playerAnimation = record->playerAnimation;
            m_victimAnimation = record->selfAnimation;
            m_boneIndex = FindMeshBone(record->boneName.c_str(), GetMesh(p->meshIndex));
            m_victim = candidate;
            m_victimPerson = candidate->GetPersonSlot();
            m_victimIsPlayer = candidate == manager->GetPlayer();
            return true;
        }
    }
    return false;
}

// Tells whether one record allows a finisher now: the victim's moment, the height difference, the
// position and the tool in hand must all agree.
bool CKQ_FatalityBehavior::RecordFits(CEntity* victim, const CData_Fatality& record)
{
    const Person* p = victim->GetPerson();
    const Person* own = GetPerson();
    // A record without a marker fits at any moment except while the victim is in battle. A record
    // with one fits only while that marker is active at the current frame of the victim's playing
    // entry; a victim with no current entry isn't held back by it.
    if (record.marker.empty()) {
        const CBehavior* running = RunningBehaviorOf(victim);
        if (running && running->GetType() == kBattleBehaviorType)
            return false;
    } else if (const auto* animation = PlayerAbilityOf<CAnimationAb>(victim, kAnimationSlot)) {
        if (const CAnimationMappingEntry* entry = animation->GetCurrentEntry()) {
            if (!entry->markers || !entry->markers->FindActive(record.marker, p->channels[kChannelA].frame))
                return false;
        }
    }
    if (std::fabs(p->position.y - own->position.y) > kHeightTolerance || !CheckPosition(victim, record))
        return false;
    // The item in hand last: the belt is only made when a victim stands ready.
    const ItemBelt* belt = GetItemBelt();
    return belt && belt->getSelectedName() == record.toolName;
}

// Checks the reach, the side of the victim on which the hero stands, and whether the camera looks
// at the record's bone. A mesh without that bone never fits.
bool CKQ_FatalityBehavior::CheckPosition(CEntity* victim, const CData_Fatality& record)
{
    const Person* p = victim->GetPerson();
    const Person* own = GetPerson();
    const int bone = FindMeshBone(record.boneName.c_str(), GetMesh(p->meshIndex));
    if (bone < 0)
        return false;
    // The person's position stands in for the bone when there is no pose. With a pose, the
    // translation of the bone's matrix is added to it.
    vector3 bonePoint = p->position;
    const std::vector<gfx::Matrix>* pose
        = GetAnimationSkeletonPose(PlayerAbilityOf<CAnimationAb>(victim, kAnimationSlot));
    if (pose && size_t(bone) < pose->size()) {
        const gfx::Matrix& m = (*pose)[size_t(bone)];
        bonePoint = bonePoint + vector3(m._41, m._42, m._43);
    }
    if (p->position.distance(own->position) > kReach)
        return false;
    const float toPlayer = std::atan2(own->position.x - p->position.x, own->position.z - p->position.z);
    float difference = 0.0f;
    // The yaw plus the record's increment plus 90 degrees is the heading from the victim to the
    // stand point that UpdateFinisher computes, so the test accepts a hero who is already on that
    // side. With both values at 0 the heading is 90 degrees, along +x. The record's angle is the
    // tolerance to either side.
    AngleDelta(p->yaw + record.angleIncrement * kDegreesToRadians + kPi * 0.5f, toPlayer, &difference);
    if (std::fabs(difference) > record.angle * kDegreesToRadians)
        return false;
    const vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    vector3 view = vector3(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]) - eye;
    vector3 toBone = bonePoint - eye;
    // Rounding can push the product of two unit vectors slightly past 1, where acos gives NaN, so
    // it is clamped. The view angle counts from the view axis: 20 accepts a bone up to 20 degrees
    // off the centre.
    const float cosine = std::clamp(view.normalize().dot(toBone.normalize()), -1.0f, 1.0f);
    return std::acos(cosine) / kDegreesToRadians <= record.viewAngle;
}

// Locks the hero, starts both clips, puts the victim into its death behaviour and hands the hero's
// controller to FinisherSlide. FindVictim must have succeeded before, as the victim and the clips
// come from it.
void CKQ_FatalityBehavior::StartFinisher()
{
    CEntity* victim = m_victim;
    const Person* own = GetPerson();
    const Person* p = victim ? victim->GetPerson() : nullptr;
    if (!own || !p)
        return;
    TakeHeroControl();
    // Kept because the slide moves the hero without collision; Update puts him back here at the
    // end.
    m_startPosition = own->position;
    if (CRpgAb* rpg = PlayerAbilityOf<CRpgAb>(victim, kRpgSlot))
        rpg->SetParamBool(FindRpgParam("CC_CanPersonPush"), false);
    // The bets count finishers on bet-flagged enemies: the flag is the victim's.
    if (RpgFlag(victim, "NPC_Bet")) {
        CountFatalityKillerBet();
        CountUndamagedKillBet();
        CountTimeKillerBet();
        FailHeadKillerBet();
    }
    MainHero_Controller.SetAnimation(m_playerAnimation, true);

    // The request is not posted as an event. It only carries the damage into CreateDieBehavior,
    // and the new behaviour is set on the victim directly.
    CDeathRequestEvent request;
    request.sender = m_owner;
    request.target = victim;
    CDeathRequestEvent::TDamageDesc hit;
    // The force lands on the victim's ragdoll, so the head bone is the victim's own.
    const int head = FindMeshBone("Bip01 Head", GetMesh(p->meshIndex));
    hit.hitPart = head < 0 ? 0xFFFFFFFFu : uint32_t(head);
    hit.hitPoint = vector3();
    // Points from the hero to the victim and down by 100: with the victim 100 away on level ground
    // the force goes 45 degrees downwards.
    vector3 direction = p->position - own->position - vector3(0.0f, 100.0f, 0.0f);
    hit.direction = direction.normalize();
    hit.force = 2000.0f;
    hit.name = m_victimAnimation;
    request.data.damages.push_back(hit);
    if (auto* holder = PlayerAbilityOf<CBehaviorAb>(victim, kBehaviorSlot))
        holder->SetCurrentBehavior(CreateDieBehavior(&request));

    if (auto* mover = PlayerAbilityOf<CMoverAb>(m_owner, kMoverSlot)) {
        // Until the victim's death animation gives the stand point, the slide holds the controller where it is.
        if (const phys::CapsuleController* controller = mover->GetController()) {
            const phys::ExtendedVec3& c = controller->getPosition();
            // The target must be set before the callback is installed. It is a global and may
            // still hold the place of an earlier finisher, to which the hero would slide.
            FinisherTarget = vector3(float(c.x) * 100.0f, float(c.y) * 100.0f, float(c.z) * 100.0f);
        }
        mover->SetMovementCallback(&FinisherSlide);
    }
    HeroMoveInput.x = 0.0f;
    HeroMoveInput.z = 0.0f;
    m_state = kRunning;
}

// Keeps the hero placed and facing the right way, and returns true once his clip is no longer the
// finisher's. If the victim has no person any more, the placing stops and only the clip is waited
// for.
bool CKQ_FatalityBehavior::UpdateFinisher()
{
    const Person* p = m_victim ? m_victim->GetPerson() : nullptr;
    if (p) {
        const auto* dying = dynamic_cast<const CDieBehavior*>(RunningBehaviorOf(m_victim));
        // The stand point follows the victim only while the death animation plays. In later states
        // of the dying the last target stays, so the hero doesn't follow the body.
        if (dying && dying->GetState() == CDieBehavior::kAnimation) {
            const float a = p->yaw + m_angleIncrement * kDegreesToRadians;
            const float reach = m_distance * 100.0f;
            FinisherTarget = p->position + vector3(reach * std::cos(a), 0.0f, -reach * std::sin(a));
            // Lifts the target from the ground to the middle of the controller's capsule. The
            // sizes are in metres: a height of 1.2, a skin of 0.1 and a radius of 0.3 give 0.6 +
            // 0.1 + 0.3, so 100 units up.
            FinisherTarget.y += (RpgFloat(m_owner, "CC_CapHeight") * 0.5f + RpgFloat(m_owner, "CC_SkinWidth")
                                    + RpgFloat(m_owner, "CC_CapRadius"))
                * 100.0f;
        }
        const float yaw = p->yaw + m_playerDirIncrement * kDegreesToRadians + kPi * 0.5f;
        // Angles and accumulators are written together on each tick, which overrides the player's
        // own looking around while the finisher runs.
        HeroYaw = HeroYawAccumulator = yaw;
        HeroPitch = HeroPitchAccumulator = 0.0f;
    }
    return MainHero_Controller.channelA.anim != m_playerAnimation;
}

bool CKQ_FatalityBehavior::Update()
{
    const Person* own = GetPerson();
    if (!own)
        return true;
    // Keeps the slot and the player flag up to date, since Relink can find the victim only through
    // them.
    if (m_victim) {
        m_victimPerson = m_victim->GetPersonSlot();
        const CEntityManager* manager = m_owner->GetManager();
        m_victimIsPlayer = manager && manager->GetPlayer() == m_victim;
    }
    // Before StartFinisher has run there is nothing to do, so the result is false without a look
    // at the clip.
    if (m_state != kRunning || !UpdateFinisher())
        return false;
    GiveHeroControlBack();
    if (auto* mover = PlayerAbilityOf<CMoverAb>(m_owner, kMoverSlot)) {
        mover->EnablePlayerInput();
        // Player input is enabled first, then the hero returns to the place where the finisher
        // began.
        mover->SetPosition(m_startPosition);
    }
    auto* sound = new CSoundEvent();
    sound->sender = m_owner;
    sound->data.position = own->position;
    sound->data.radius = kFinisherSoundRadius;
    // The queue takes the event over; without a queue it has to be deleted here.
    if (EventQueue* queue = GetEventQueue())
        queue->Push(sound);
    else
        delete sound;
    return true;
}

// ---- The game's player behaviour

CKQ_PlayerBehavior::CKQ_PlayerBehavior()
    : CBehavior(kKQPlayerBehaviorType, "")
{
    m_interruptible = false;
}

CKQ_PlayerBehavior::~CKQ_PlayerBehavior() = default;

void CKQ_PlayerBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Player");
}

void CKQ_PlayerBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    if (m_interactive)
        m_interactive->Relink(owner);
    if (m_fatality)
        m_fatality->Relink(owner);
}

// More than a question: in the normal state it looks for a victim, may show the prompt and may
// start the finisher, so the answer already counts one started by this call.
bool CKQ_PlayerBehavior::IsInFinisher()
{
    if (m_state == kNormal)
        TryFinisher();
    return m_state == kFinisher;
}

bool CKQ_PlayerBehavior::TryFinisher()
{
    // The finisher object is made on first need and used again for later ones; each successful
    // search overwrites the values of the last.
    if (!m_fatality) {
        m_fatality = std::make_unique<CKQ_FatalityBehavior>();
        m_fatality->SetOwner(m_owner);
        m_fatality->Start();
    }
    if (!m_fatality->FindVictim())
        return false;
    const auto* holder = PlayerAbilityOf<CBehaviorAb>(m_fatality->GetVictim(), kBehaviorSlot);
    // A victim whose behaviour is locked is refused before the prompt, because its behaviour is
    // about to be replaced by the death behaviour.
    if (holder && holder->IsLocked())
        return false;
    // Shown on each tick with a ready victim, whether or not the action is pressed.
    if (Hud* hud = Hud::Get())
        hud->SetPromptMode(kFinisherPrompt);
    if (!IsActionPressed(kFinisherAction))
        return false;
    m_fatality->StartFinisher();
    m_state = kFinisher;
    return true;
}

// Never returns true, so the player's behaviour doesn't end by itself. In the normal state it
// looks for a finisher; in the other two it drives the sub-behaviour until that reports its end.
// After death nothing is driven.
bool CKQ_PlayerBehavior::Update()
{
    DrawPlayerWebSearch(m_owner, 10000.0f);
    if (const CRpgAb* rpg = PlayerAbilityOf<CRpgAb>(m_owner, kRpgSlot);
        rpg && rpg->GetParamFloat(kRpgLightModulate) < kDarkLight)
        if (Hud* hud = Hud::Get())
            hud->SetDarkness(true);
    switch (m_state) {
    case kNormal:
        TryFinisher();
        break;
    case kUsingObject:
        // The use is destroyed only after its own Update has returned, never from inside it.
        if (!m_interactive || m_interactive->Update()) {
            m_interactive.reset();
            m_state = kNormal;
        }
        break;
    case kFinisher:
        if (!m_fatality || m_fatality->Update())
            m_state = kNormal;
        break;
    default:
        break;
    }
    return false;
}

// True means the event was dealt with, even where nothing came of it: a death request in god mode
// and a use during another action are both swallowed.
bool CKQ_PlayerBehavior::OnEvent(CEvent* event)
{
    if (!event)
        return false;
    if (event->type == kDeathRequestEvent) {
        if (!HeroGodMode()) {
            PlayerBehaviorDie(m_owner);
            m_state = kDead;
        }
        return true;
    }
    if (event->type != kInteractiveObjectEvent)
        return false;
    if (m_state != kNormal)
        return true;
    const auto* use = dynamic_cast<const CInteractiveObjectEvent*>(event);
    // The use key must have been pressed as well, since the event alone doesn't start a use. The
    // key is cleared after the start, so one press can't begin a second use.
    if (use && use->data.flag && game.m_useKeyPressed) {
        m_state = kUsingObject;
        m_interactive = std::make_unique<CInteractiveObjectBehavior>(*event);
        m_interactive->SetOwner(m_owner);
        m_interactive->Start();
        game.m_useKeyPressed = 0;
    }
    return true;
}

// ---- The plain player behaviour

CPlayerBehavior::CPlayerBehavior()
    : CBehavior(kPlayerBehaviorType, "CPlayerBehavior")
{
    // Set as for the game's player behaviour above.
    m_interruptible = false;
}

void CPlayerBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "Player");
}

bool CPlayerBehavior::Update()
{
    DrawPlayerWebSearch(m_owner, 8000.0f);
    return false;
}

bool CPlayerBehavior::OnEvent(CEvent* event)
{
    if (!event || event->type != kDeathRequestEvent)
        return false;
    if (!HeroGodMode()) {
        PlayerBehaviorDie(m_owner);
        m_state = kDead;
    }
    return true;
}

// Stores the mesh and its world matrix, then works out the pose of its collision shape in metres.
// Without a mesh or a usable shape the index and the matrix are still stored, but the physics pose
// keeps its previous value.
void CPlayerBehavior::SetAttachedMeshPose(int meshIndex, const gfx::Matrix& world)
{
    m_attachedMesh = meshIndex;
    m_attachedWorld = world;
    const Mesh* mesh = GetMesh(meshIndex);
    if (!mesh)
        return;
    // The mesh's physics shape is its first collision shape: in use, and not switched off by its physics flag.
    const ColliderShape& shape = mesh->colliders[0];
    if (!shape.used || shape.physicsFlag)
        return;
    gfx::Matrix rotation;
    // The function takes yaw, pitch and roll in that order, hence y, x, z. The shape's offset is
    // scaled separately because this matrix holds only the rotation.
    gfx::MatrixRotationYawPitchRoll(&rotation, shape.rotation.y, shape.rotation.x, shape.rotation.z);
    phys::Mat34 local;
    D3DMatrixToNxMat34(local, rotation);
    local.t = phys::Vec3(shape.position.x * 0.01f, shape.position.y * 0.01f, shape.position.z * 0.01f);
    phys::Mat34 pose;
    D3DMatrixToNxMat34(pose, world); // translation into metres

    // The order matters: the shape's local pose is applied first and the mesh's world pose second,
    // so the offset turns with the mesh.
    m_attachedPhysicsPose = pose * local;
}
