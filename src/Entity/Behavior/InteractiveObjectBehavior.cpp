// The player's use of an interactive object, from the item change to the object's script.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/mover_world.h"
#include "Entity/Behavior/basic_behaviors.h"
#include "Entity/Behavior/behavior_registry.h"
#include "Entity/Behavior/interactive_object_behavior.h"
#include "Entity/Behavior/player_behaviors.h"
#include "Entity/CEntity.h"
#include "Entity/SimClock.h"
#include "LUA/lua_runtime.h"
#include "core/LogMgr.h"
#include "core/game_main.h"
#include "menu/Hud.h"
#include "menu/PDA.h"
#include "menu/game_menu.h"
#include "persons/anim_channels.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_globals.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/physics/controller.h"
#include "render/debug_draw.h"
#include "render/mesh.h"
#include "sound/sound.h"
#include "weapons/ItemBelt.h"
#include "world/nak_model_table.h"

#include <cmath>
#include <lua.hpp>
#include <numbers>
#include <sstream>
#include <string>

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kUseSoundRange = 1000.0f;

// The tools taken in hand without giving the PDA's belt entry back when the PDA closes.
bool KeepsPdaBelt(const std::string& tool)
{
    for (const char* name :
        { "noweapon", "plasticcard", "keydoor", "keydoor1", "keydoor2", "plasticcard2", "homekey", "keyofficedoor" })
        if (tool == name)
            return true;
    return false;
}

CPDA* HudPda()
{
    Hud* hud = Hud::Get();
    return hud ? hud->GetPDA() : nullptr;
}

void LockHeroControl()
{
    ControlDisabled = 1;
    MainHeroControlDisabled = 1;
    HeroMoveState = 0; // still
}

// The mover's step; the slide is a mover callback.
float SlideStepTime()
{
    // The slide runs inside the mover's step, so its time comes from the mover's world. The camera
    // turn runs in Update and takes the frame step instead.
    return TheMoverWorld.slowMotion ? TheMoverWorld.scaledFrameTime : TheMoverWorld.simulationStep;
}

// Turns `angle` towards `target` by at most `step` along the shorter arc; true when it got there.
bool TurnTowards(float& angle, float target, float step)
{
    // Arrival is tested on the increasing arc only. A turn downwards therefore first passes the
    // target by less than a step and lands on the next call: from 1.01 towards 1.0 with a step of
    // 0.05 the angle goes to 0.96 and the result is false, then it is set to exactly 1.0 and the
    // result is true. A step of 0 reports no arrival, even at the target.
    if (step > std::fabs(WrapAngle(target - angle))) {
        angle = target;
        return true;
    }
    angle += AngleArcTo(angle, target) < AngleArcFrom(angle, target) ? step : -step;
    return false;
}

} // namespace

// Brings an angle into 0 to 2 pi, both ends included: -0.5 becomes about 5.78, while exactly 2 pi
// stays as it is. A NaN or infinite input gives 0, so that it can't spread into the hero's yaw and
// pitch.
float WrapAngle(float a)
{
    if (!std::isfinite(a))
        return 0.0f;
    if (std::fabs(a) > 8.0f * kTwoPi) // far out: no long loop
        a = std::fmod(a, kTwoPi);
    while (a < 0.0f)
        a += kTwoPi;
    while (a > kTwoPi)
        a -= kTwoPi;
    return a;
}

float AngleArcTo(float a, float b)
{
    return WrapAngle(b - a);
}

// The way from a to b in the decreasing direction, as the rest of the full circle. For equal
// angles AngleArcTo gives 0 and this gives 2 pi.
float AngleArcFrom(float a, float b)
{
    return kTwoPi - AngleArcTo(a, b);
}

CBehavior* CreateInteractiveObjectFromDescription(XmlNode*)
{
    return new CInteractiveObjectBehavior();
}

// Mover callback of the use. It finds the running use through the entity's current behaviour, or
// its default one, and asks it for the step. Without a running use the displacement stays zero, so
// the player stands still for as long as this callback is installed.
bool InteractiveObjectSlide(CEntity* entity, phys::Vec3& displacement, bool&, bool&, bool& direct)
{
    displacement = phys::Vec3();
    direct = true;
    const auto* holder = entity ? dynamic_cast<const CBehaviorAb*>(entity->GetAbility(kBehaviorSlot)) : nullptr;
    const CBehavior* running = holder ? (holder->GetCurrent() ? holder->GetCurrent() : holder->GetDefault()) : nullptr;
    if (const auto* player = dynamic_cast<const CKQ_PlayerBehavior*>(running))
        if (CInteractiveObjectBehavior* use = player->GetInteractive())
            displacement = use->SlideStep();
    return true;
}

CInteractiveObjectBehavior::CInteractiveObjectBehavior()
    : CBehavior(kInteractiveObjectBehaviorType, "")
{ }

// Copies what it needs out of the event, so the behaviour doesn't depend on the event's lifetime.
// An event of another kind leaves the description at its defaults.
CInteractiveObjectBehavior::CInteractiveObjectBehavior(const CEvent& event)
    : CInteractiveObjectBehavior()
{
    m_event.sender = event.sender;
    m_event.target = event.target;
    if (const auto* use = dynamic_cast<const CInteractiveObjectEvent*>(&event))
        m_event.data = use->data;
}

bool CInteractiveObjectBehavior::OwnerIsPlayer() const
{
    return m_owner && m_owner->IsPlayer();
}

void CInteractiveObjectBehavior::Start()
{
    // A description may give this behaviour to another entity: it drives the main hero, so it does nothing there.
    if (!OwnerIsPlayer()) {
        LOG_WARNING("CInteractiveObjectBehavior: entity [%s] is not the player; the use does nothing",
            m_owner ? m_owner->GetName().c_str() : "");
        return;
    }
    MenuEscapeLocked = 1;
    EscapeDisabled = 1;
    m_state = kStartApproach;
    const TInteractiveObjectDesc& d = m_event.data;
    // This value skips the item change, the approach and the motions: the next Update goes
    // straight to kFinish, runs the script and shows the PDA again, because the previous set is
    // recorded as Pda.
    if (d.textC == "cpc") {
        if (CPDA* pda = HudPda())
            pda->Hide(1);
        m_previousSet = BeltSet::Pda;
        m_state = kFinish;
        return;
    }
    if (d.textB.empty())
        return;
    ItemBelt* belt = GetItemBelt();
    // The active set must be read before the selection below changes it, since kFinish returns to
    // this set.
    m_previousSet = belt->getActiveSet();
    if (d.textB != "noweapon")
        belt->selectItem(d.textB, 1);
    else if (belt->getActiveSet() != BeltSet::NoWeapon)
        belt->selectNoWeapon();
    if (m_previousSet == BeltSet::Pda)
        if (CPDA* pda = HudPda())
            pda->Hide(KeepsPdaBelt(d.textB) ? 0 : 1);
    m_state = kItemChange;
}

// Runs one state per tick and returns true once, at the end of kFinish, after which the player
// behaviour destroys this object. The PDA is locked again on each tick until kFinish unlocks it.
bool CInteractiveObjectBehavior::Update()
{
    if (!OwnerIsPlayer())
        return false;
    if (CPDA* pda = HudPda())
        pda->SetLocked(true);
    switch (m_state) {
    case kItemChange:
        LockHeroControl();
        // Gives the item change its time: frame steps are added up until they exceed
        // kItemChangeWait, and only then does the approach begin.
        m_waitTime += GetSimClock().frameStep;
        if (m_waitTime > kItemChangeWait)
            m_state = kStartApproach;
        return false;
    case kStartApproach:
        if (auto* mover = dynamic_cast<CMoverAb*>(m_owner->GetAbility(kMoverSlot)))
            mover->SetMovementCallback(&InteractiveObjectSlide);
        m_state = kApproach;
        LockHeroControl();
        HeroYaw = WrapAngle(HeroYaw);
        return false;
    case kApproach:
        TurnCameraToObject();
        // The two halves finish independently: the mover callback sets m_arrived through
        // SlideStep, and the camera turn sets m_cameraAligned. The motions wait for both.
        if (m_arrived && m_cameraAligned)
            m_state = kMotions;
        return false;
    case kMotions:
        // The flag makes the clips and the sound start once, although this state is entered on
        // every tick until the motion is done.
        if (!m_motionsStarted) {
            StartMotions();
            m_motionsStarted = true;
        }
        if (CheckMotionDone())
            m_state = kFinish;
        return false;
    case kFinish: {
        if (auto* mover = dynamic_cast<CMoverAb*>(m_owner->GetAbility(kMoverSlot)))
            mover->EnablePlayerInput();
        HeroYawAccumulator = HeroYaw;
        HeroPitchAccumulator = HeroPitch;
        // Control returns before the script runs, so a lock that the script sets on these two
        // flags stays. The two escape flags are cleared after the script and the belt, so a value
        // the script gives them is overwritten.
        ControlDisabled = 0;
        MainHeroControlDisabled = 0;
        CPDA* pda = HudPda();
        if (pda)
            pda->SetLocked(false);
        RunScript();
        if (m_previousSet == BeltSet::Pda) {
            if (pda)
                pda->Show();
        } else {
            GetItemBelt()->selectSet(m_previousSet);
        }
        if (pda)
            pda->SetLocked(false);
        // Set only when the clip was seen at its end frame. If another clip had already replaced
        // it, the controller is left alone so that the new clip goes on.
        if (m_endedAtLastFrame) {
            MainHero_Controller.SetAnimation(0, false);
            // The controller's channels hold on their last frame through their end flags.
            MainHero_Controller.channelA.finished = MainHero_Controller.channelB.finished = 0;
        }
        MenuEscapeLocked = 0;
        EscapeDisabled = 0;
        return true;
    }
    default:
        return false;
    }
}

// Installs the slide again for the new owner whatever the state is. Outside kApproach SlideStep
// gives zero, so this moves nobody too early.
void CInteractiveObjectBehavior::Relink(CEntity* owner)
{
    m_owner = owner;
    if (auto* mover = owner ? dynamic_cast<CMoverAb*>(owner->GetAbility(kMoverSlot)) : nullptr)
        mover->SetMovementCallback(&InteractiveObjectSlide);
}

// Gives the displacement for one mover step towards the use point and marks the arrival. It works
// in metres, the controller's unit, while the description's point is in hundredths of that. The
// height difference is left out, so the slide is level.
phys::Vec3 CInteractiveObjectBehavior::SlideStep()
{
    const auto* mover = m_owner ? dynamic_cast<const CMoverAb*>(m_owner->GetAbility(kMoverSlot)) : nullptr;
    const phys::CapsuleController* controller = mover ? mover->GetController() : nullptr;
    if (!controller || m_state != kApproach || m_arrived)
        return phys::Vec3();
    const phys::ExtendedVec3& c = controller->getPosition();
    const vector3& use = m_event.data.pointA;
    const phys::Vec3 delta(use.x * 0.01f - float(c.x), 0.0f, use.z * 0.01f - float(c.z));
    const float length = delta.magnitude();
    const float step = kSlideSpeed * SlideStepTime();
    // Taking the whole rest here avoids overshooting, and also avoids a division by zero when the
    // player already stands on the point. Otherwise a step of 0.05 with 0.20 left returns a
    // quarter of delta.
    if (step >= length) {
        m_arrived = true;
        return delta;
    }
    return delta * (step / length);
}

void CInteractiveObjectBehavior::TurnCameraToObject()
{
    if (m_cameraAligned)
        return;
    const NakModel* model = GetNakModel(m_event.data.index);
    const float heading = model ? model->vec3(nakoff::kRotation).y : 0.0f;
    // The description's angle is in degrees and relative to the object, whose own rotation is in
    // radians. With 270 and an object turned by pi the sum is 2.5 pi, which wraps to half pi.
    // Without a model the angle counts from zero.
    const float target = WrapAngle(m_event.data.value2 * std::numbers::pi_v<float> / 180.0f + heading);
    const float step = kTurnSpeed * GetSimClock().frameStep;
    // Both turns are computed before either result is tested, so yaw and pitch move in the same
    // tick and the slower one decides when the camera is aligned.
    const bool yawDone = TurnTowards(HeroYaw, target, step);
    const bool pitchDone = TurnTowards(HeroPitch, 0.0f, step);
    HeroYawAccumulator = HeroYaw;
    HeroPitchAccumulator = HeroPitch;
    if (yawDone && pitchDone)
        m_cameraAligned = true;
}

void CInteractiveObjectBehavior::StartMotions()
{
    const TInteractiveObjectDesc& d = m_event.data;
    MainHero_Controller.SetAnimation(d.indexA, true);
    // The object's motion is optional: -1 leaves the model's current motion untouched.
    if (NakModel* model = GetNakModel(d.index); model && d.indexB != -1)
        model->set<int32_t>(nakoff::kMotion, d.indexB);
    if (d.textA.empty())
        return;
    SoundSource* source = CreateSoundSource(d.textA, 1, 1, 0);
    const Person* hero = MainHeroPerson();
    if (!source || !hero)
        return;
    const float at[3] = { hero->position.x, hero->position.y, hero->position.z };
    source->SetPositionAndRange(at, 0.0f, kUseSoundRange, 1.0f);
    source->Play(0, 1, 0, 1);
}

// Done when the hero's clip was replaced, when there is no clip, or when the clip stands within
// 0.001 of its end frame. Only the last case sets m_endedAtLastFrame, which tells kFinish to
// release the held frame.
bool CInteractiveObjectBehavior::CheckMotionDone()
{
    PersonAnimChannel& a = MainHero_Controller.channelA;
    // A clip of -1 is no clip: an object without a person motion never holds the use here.
    if (a.anim != m_event.data.indexA || a.anim == -1) {
        a.finished = MainHero_Controller.channelB.finished = 0;
        return true;
    }
    const Person* hero = MainHeroPerson();
    const AnimClip* clip = hero ? PersonClip(*hero, a.anim) : nullptr;
    if (clip && std::fabs(a.frame - clip->endFrame) <= 0.001f) {
        m_endedAtLastFrame = true;
        return true;
    }
    return false;
}

// Returns false when there is no Lua state or the text doesn't load. A script that fails while
// running is reported and still gives true.
bool CInteractiveObjectBehavior::RunScript()
{
    lua_State* L = LuaState;
    if (!L)
        return false;
    const std::string& text = m_event.data.text;
    const int top = lua_gettop(L);
    ScriptRunGuard guard;
    int status = LoadScriptText(L, text.data(), text.size(), nullptr);
    if (status != 0) {
        ReportScriptError(text, 0, 0, status);
        lua_settop(L, top);
        return false;
    }
    status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0) {
        // The message lives on the Lua stack, so it has to be used before the stack is cut back
        // below.
        const char* message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        drawScriptText(message ? message : "", vector3(10.0f, 50.0f, 0.0f), 0xFFFF0000u, 0);
        ReportScriptError("CInteractiveObjectBehavior::RunScript", -1, -1, status);
    }
    // The call may leave any number of results; cutting back to the saved top drops them, so
    // repeated uses don't grow the stack.
    lua_settop(L, top);
    return true;
}

void CInteractiveObjectBehavior::DebugDraw()
{
    DrawBehaviorLabel(this, "InteractiveObject");
    const Person* p = GetPerson();
    if (!p)
        return;
    std::ostringstream text;
    text << " x = " << p->position.x << ", y = " << p->position.y << ", z = " << p->position.z;
    drawScriptText2(text.str().c_str(), vector3(100.0f, 100.0f, 100.0f), 0xFFFFFFFFu, 0);
}
