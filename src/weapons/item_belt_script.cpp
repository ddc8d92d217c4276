// What scripts and the console reach of the item belt and the hero's hands: the cash, health and armour
// commands, the hero's motion frame and the hand-over of the hero to a car and back. Game-tick thread.
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "menu/Hud.h"
#include "menu/PDA.h"
#include "persons/hero_controller.h"
#include "persons/hero_position.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "weapons/ItemBelt.h"
#include "weapons/console_vars.h"
#include "weapons/hero_weapons.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Sets a parameter of the player's RPG ability to the number of the text.
float SetPlayerParam(const std::string& args, int param)
{
    if (args.empty())
        return 0.0f;
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    if (CRpgAb* rpg = player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr)
        rpg->SetParamInt(param, std::atoi(args.c_str()));
    return 1.0f;
}

// The hero person of a weapon slot; -1 (logged) for a slot outside the table or without one.
int CarHeroPerson(uint32_t group, uint32_t slot, const char* function)
{
    const int person = group < uint32_t(kHeroWeaponGroups) && slot < uint32_t(kHeroWeaponGroupSlots)
        ? HeroWeaponSlots.slots[group][slot].person
        : -1;
    if (!GetPerson(person)) {
        LOG_WARNING("%s: the hero weapon slot %u %u has no hero person", function, group, slot);
        return -1;
    }
    return person;
}

CMoverAb* PlayerMover()
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    return player ? player->GetAbility<CMoverAb>(kMoverSlot) : nullptr;
}

// The main hero becomes that person, standing at position with the view turned to yaw.
void MoveHeroTo(int person, uint32_t group, uint32_t slot, const vector3& position, float yaw)
{
    if (Person* previous = GetPerson(MainHeroIndex))
        previous->inUse = 0;
    Person* hero = GetPerson(person);
    MainHeroIndex = person;
    hero->inUse = 1;
    HeroWeaponSlots.group = int32_t(group);
    HeroWeaponSlots.slot = int32_t(slot);
    if (game.m_pEM && game.m_pEM->GetPlayer())
        game.m_pEM->MovePlayerTo(person);
    HeroYaw = yaw;
    HeroPosition = position;
    MainHero_Controller.keptPosition = position;
    hero->position = position;
    if (CMoverAb* mover = PlayerMover())
        mover->SetPosition(position);
}

} // namespace

float CashCommand(const char*, const std::string& args)
{
    if (args.empty())
        return 0.0f;
    ItemBelt* belt = GetItemBelt();
    belt->changeCash(-belt->getCash());
    belt->changeCash(std::atoi(args.c_str()));
    return 1.0f;
}

float SetHealthCommand(const char*, const std::string& args)
{
    return SetPlayerParam(args, kRpgHP);
}

float SetArmorCommand(const char*, const std::string& args)
{
    return SetPlayerParam(args, kRpgArmor);
}

uint32_t GetMainHeroMotionFrame()
{
    const float frame = MainHero_Controller.channelA.frame;
    return frame > 0.0f ? uint32_t(frame) : 0;
}

void ActivateMainHeroCar(uint32_t group, uint32_t slot, uint32_t animation, const vector3& position, float yaw)
{
    // A slot without hero person is refused: the player would be left without a hero.
    const int person = CarHeroPerson(group, slot, "ActivateMainHeroCar");
    if (person == -1)
        return;
    GetItemBelt()->setWeapon("mhcar", 0);
    MoveHeroTo(person, group, slot, position, yaw);
    MainHero_Controller.carView = 1;
    MainHero_Controller.carHeading = -1.5707964f;
    MainHero_Controller.SetAnimation(int(animation), true);
    if (CMoverAb* mover = PlayerMover())
        mover->Disable();
    // Each activation saves the limits in force, so a second one saves the car's own.
    std::copy(MainHero_Controller.viewLimits, MainHero_Controller.viewLimits + 4, MainHero_Controller.savedViewLimits);
    const float carLimits[4] = { 0.7853982f, -0.7853982f, 0.87266463f, -1.5707964f };
    std::copy(carLimits, carLimits + 4, MainHero_Controller.viewLimits);
    if (Hud* hud = Hud::Get())
        if (CPDA* pda = hud->GetPDA())
            pda->EnableInput(false);
}

void DeactivateMainHeroCar(uint32_t group, uint32_t slot, const vector3& position, float yaw)
{
    const int person = CarHeroPerson(group, slot, "DeactivateMainHeroCar");
    if (person == -1)
        return;
    GetItemBelt()->setWeapon("noweapon", 0);
    MoveHeroTo(person, group, slot, position, yaw);
    MainHero_Controller.carHeading = 0.0f;
    MainHero_Controller.carView = 0;
    if (CMoverAb* mover = PlayerMover())
        mover->Enable();
    std::copy(
        MainHero_Controller.savedViewLimits, MainHero_Controller.savedViewLimits + 4, MainHero_Controller.viewLimits);
}
