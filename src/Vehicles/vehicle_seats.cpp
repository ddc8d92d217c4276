// Getting in and out of a vehicle: the hero's seat, his view limits while he drives, and the exit beside the
// car that must be free before he can step out.
#include "Entity/Ability/MoverAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "LUA/HeroStateAbilities.h"
#include "PhysX/ContactReport.h"
#include "PhysX/PhysXUtils.h"
#include "Vehicles/NxVehicle.h"
#include "Vehicles/vehicle_private.h"
#include "core/GameMgr.h"
#include "core/frame_timing.h"
#include "core/game_variant.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "platform/physics/controller.h"
#include "sound/sound.h"
#include "weapons/ItemBelt.h"

#include <algorithm>
#include <cmath>

using namespace vehicle_detail;

namespace {

constexpr int kEnterAnimation = 127;
constexpr uint32_t kExitSweepGroups = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 7) | (1u << 9);

phys::Vec3 ExitPoint(const phys::Actor& body)
{
    return body.getGlobalPose().transform({ kExitX, kExitY, kExitZ });
}

} // namespace

void SitInVehicle(uint32_t n)
{
    if (PlayerVehicleNak != -1) {
        LeaveVehicle(uint32_t(PlayerVehicleNak));
        return;
    }
    Vehicle* v = DrivableVehicle(n);
    if (!v || v->carLocked)
        return;
    if (GameVariant == 4) {
        if (ItemBelt* belt = GetItemBelt())
            belt->selectNoWeapon();
        MainHero_Controller.SetAnimation(kEnterAnimation, true);
        MainHeroControlDisabled = 1;
    }
    PlayerVehicleNak = int(n);
    v->enterBusy = true;
    v->enterTime = GameTime;
    v->sounds.stopAllExcept(-1);
    v->sounds.playStart();
    if (HeroStateAbilities* state = game.m_pHeroState) {
        state->yawLimit = v->camHLim;
        state->pitchLimit = v->camVLim;
        state->vehicleYawBase = v->camHRot;
        state->vehiclePitchBase = v->camVRot;
        state->vehicleCamera = 1;
    }
    if (phys::Actor* body = v->nxVehicle->actor)
        body->clearBodyFlag(phys::kBodyFrozen);
    if (CMoverAb* mover = PlayerMoverAbility())
        mover->SetInVehicle(true);
    // The mouse look becomes the driver's free look, which starts at the seat's rest angles.
    HeroYawAccumulator = HeroPitchAccumulator = 0.0f;
}

bool DriverViewAngles(float& yawOffset, float& pitchOffset, float& yaw, float& pitch)
{
    const HeroStateAbilities* state = game.m_pHeroState;
    const Vehicle* v = PlayerVehicleNak == -1 ? nullptr : DrivableVehicle(PlayerVehicleNak);
    if (!state || !state->vehicleCamera || !v || !v->nxVehicle->actor)
        return false;
    yawOffset = std::clamp(yawOffset, -state->yawLimit, state->yawLimit);
    pitchOffset = std::clamp(pitchOffset, -state->pitchLimit, state->pitchLimit);
    // The view direction in the body's frame (x = sin yaw, z = cos yaw, y = -sin pitch), then in the world's.
    const float a = state->vehicleYawBase + yawOffset, b = state->vehiclePitchBase + pitchOffset;
    const phys::Vec3 d = v->nxVehicle->actor->getGlobalOrientation()
        * phys::Vec3(std::sin(a) * std::cos(b), -std::sin(b), std::cos(a) * std::cos(b));
    yaw = std::atan2(d.x, d.z);
    pitch = std::atan2(-d.y, std::hypot(d.x, d.z));
    return true;
}

bool CanLeaveVehicle(uint32_t n)
{
    CEntity* player = PlayerEntity();
    if (!player)
        return true;
    CMoverAb* mover = player->GetAbility<CMoverAb>(kMoverSlot);
    const phys::CapsuleController* controller = mover ? mover->GetController() : nullptr;
    if (!controller)
        return false;
    const Vehicle* v = DrivableVehicle(n);
    if (!v || !v->nxVehicle->actor)
        return true;
    // The controller was made with the skin width of the player's role-play values (0.2 without them).
    const float h = controller->getHeight(), r = controller->getRadius(), k = controller->getSkinWidth();
    const phys::Vec3 raise(0.0f, h * 0.5f + k + r, 0.0f);
    // The controller's centre is the hero's feet raised by the same amount.
    const phys::ExtendedVec3& c = controller->getPosition();
    const phys::Vec3 start(float(c.x), float(c.y), float(c.z));
    const phys::Vec3 end = ExitPoint(*v->nxVehicle->actor) + raise;
    phys::SweepQueryHit hits[16];
    return SweepCapsule(start, start, r, end - start, kExitSweepGroups, 16, hits) == 0;
}

void LeaveVehicle(uint32_t n)
{
    Vehicle* v = DrivableVehicle(n);
    if (!v)
        return;
    if (game.m_pHeroState && game.m_pHeroState->dontLeaveVehicle)
        return;
    if (!CanLeaveVehicle(n)) {
        const int voice = GetVoiceIfSoundOn(v->sounds.cant_leave);
        if (voice != -1) {
            const float at[3] = { HeroPosition.x, HeroPosition.y, HeroPosition.z };
            PlayVoice3D(voice, 0, 0, at);
        }
        return;
    }
    PlayerVehicleNak = -1;
    v->enterBusy = false;
    v->enterTime = 0.0f;
    if (CMoverAb* mover = PlayerMoverAbility(); mover && v->nxVehicle->actor) {
        mover->SetInVehicle(false);
        const phys::Vec3 exit = ExitPoint(*v->nxVehicle->actor) * 100.0f;
        mover->SetPosition(vector3(exit.x, exit.y, exit.z));
    }
    v->sounds.stopAllExcept(-1);
    v->sounds.playStop();
    if (HeroStateAbilities* state = game.m_pHeroState)
        state->vehicleCamera = 0;
    // On foot he goes on looking where he looked from the seat.
    HeroYawAccumulator = HeroYaw;
    HeroPitchAccumulator = HeroPitch;
    if (GameVariant == 4) {
        MainHero_Controller.SetAnimation(0, true);
        MainHeroControlDisabled = 0;
    }
}
