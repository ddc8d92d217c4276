#include "persons/hero_position.h"

#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/MoverPostUpdateAb.h"
#include "Entity/CAbility.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_state.h"
#include "persons/hero_view.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/persons.h"

#include <cmath>

namespace {

constexpr float kLookDistance = 500.0f;

CEntity* PlayerEntity()
{
    return game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
}

} // namespace

vector3 HeroLookOffset(float yaw, float pitch)
{
    // (0, 0, 500) turned by the pitch about x, then by the yaw about y.
    const float cp = std::cos(pitch);
    return vector3(cp * std::sin(yaw), -std::sin(pitch), cp * std::cos(yaw)) * kLookDistance;
}

bool HeroEyeFromMover(vector3* eye)
{
    CEntity* player = PlayerEntity();
    const CMoverAb* mover = player ? player->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
    const auto* post = player ? player->GetAbility<CMoverPostUpdateAb>(kMoverPostUpdateSlot) : nullptr;
    // Without a controller the ability answers (0, 0, 0), which is no eye.
    if (!mover || !mover->GetController() || !post)
        return false;
    *eye = post->GetEyePosition();
    return true;
}

void PlaceMainHeroPerson(const vector3& position, float yaw)
{
    if (CEntity* player = PlayerEntity())
        if (CMoverAb* mover = player->GetAbility<CMoverAb>(kMoverSlot))
            mover->SetPosition(position);
    HeroPosition = position;
    Person* hero = GetPerson(MainHeroIndex);
    if (hero) {
        hero->position = position;
        hero->heroPosition = position;
    }
    SetHeroKeptPosition(position);

    HeroYaw = HeroYawAccumulator = yaw;
    HeroPitch = HeroPitchAccumulator = 0.0f;

    // The eye and look-at point at once, so that the first view of the level already stands at the eye.
    vector3 eye = position;
    if (!(hero && hero->headCamera != 0))
        HeroEyeFromMover(&eye);
    const vector3 at = eye + HeroLookOffset(HeroYaw, HeroPitch);
    for (int i = 0; i < 3; ++i) {
        CameraPosition[i] = (&eye.x)[i];
        CameraLookAt[i] = (&at.x)[i];
    }
    // The first-person model follows at once, below the new eye.
    ComputeHeroViewMatrix(MainHeroIndex, nullptr);
}

bool GetHeroKeptPosition(vector3* out)
{
    if (!out)
        return false;
    *out = MainHero_Controller.keptPosition;
    return true;
}

void SetHeroMovementKind(int kind)
{
    MainHero_Controller.movementKind = uint8_t(kind);
}

void SetHeroCrouched(bool crouched)
{
    MainHero_Controller.crouched = crouched ? 1 : 0;
}
