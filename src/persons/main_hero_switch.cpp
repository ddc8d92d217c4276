// The change of the person the player controls: the hero is one person model per weapon slot, and taking up
// another weapon may hand the control to another of them. Main thread.
#include "Entity/CEntityManager.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "persons/anim_channels.h"
#include "persons/hero_controller.h"
#include "persons/hero_state.h"
#include "persons/level_reset.h"
#include "persons/person.h"
#include "persons/person_motion.h"
#include "persons/persons.h"
#include "render/console_vars.h"
#include "weapons/hero_weapons.h"
#include "weapons/person_tools.h"

#include <algorithm>

namespace {

// An index outside the table gives -1, so a bad group or slot ends in the caller's early return
// like any other target without a person to take over.
int SlotPerson(int32_t group, int32_t slot)
{
    if (group < 0 || group >= kHeroWeaponGroups || slot < 0 || slot >= kHeroWeaponGroupSlots)
        return -1;
    return HeroWeaponSlots.slots[group][slot].person;
}

// The new hero takes the old one's place, tools and the controller's clips, and is posed at once.
void HandOverHero(Person& old, int target, Person& hero)
{
    MainHeroController& c = MainHero_Controller;
    hero.yaw = old.yaw;
    std::copy(std::begin(old.toolEntries), std::end(old.toolEntries), std::begin(hero.toolEntries));
    old.inUse = 0;
    hero.inUse = 1;
    hero.position = old.position;
    // The old index has to be saved before MainHeroIndex takes the new one. The SetPersonAnim call
    // at the end relies on MainHeroIndex already naming the new hero.
    HeroPreviousPerson = MainHeroIndex;
    MainHeroIndex = target;
    HeroSwitchPending = 0;

    // The controller's animation is set and its fades are cleared before the channels are copied
    // below; a change made after the copy would not reach the new hero's channels.
    c.SetAnimation(0, true);
    c.channelA.fading = 0;
    c.channelB.fading = 0;
    hero.channels[kChannelA] = c.channelA;
    hero.channels[kChannelB] = c.channelB;
    hero.channels[kChannelAFade] = c.fadeA;
    hero.channels[kChannelBFade] = c.fadeB;

    if (PersonMotion* motion = hero.personMotion) {
        motion->SetupMeshState();
        hero.worldMatrix = gfx::Matrix::Identity();
        motion->m_input.bodyOffset = gfx::Matrix::Identity();
        motion->m_input.root = gfx::Matrix::Identity();
        // In free look the body keeps its own heading while the view turns.
        if (!SlowMotion)
            motion->m_input.viewPitch = c.carView ? 0.0f : HeroPitch;
        motion->m_poseMode = RendererMode == 1 && HwSkinning ? 1 : 0;
        motion->UpdatePose();
    }
    // A failed move is only logged: the new hero is already in control by now and the switch is
    // not undone.
    if (game.m_pEM && game.m_pEM->GetPlayer() && !game.m_pEM->MovePlayerTo(target))
        LOG_WARNING("The hero switch could not move the player's entity to person %d", target);
    SetPersonAnim(MainHeroIndex, 0, 0, 0.33f, 0, 0, 0);
}

} // namespace

// Both kinds of change record group, slot and target and mark the switch pending. The immediate
// one finishes here through HandOverHero, which clears the mark; the deferred one returns with the
// mark set and MainHeroIndex still on the old hero.
bool SwitchMainHeroPerson(int32_t group, int32_t slot, bool deferred)
{
    MainHeroController& c = MainHero_Controller;
    const int target = SlotPerson(group, slot);
    c.primaryBusy = 0;
    c.secondaryBusy = 0;
    Person* old = GetPerson(MainHeroIndex);
    // Asking for the current hero leaves this null, so the request takes the early return below.
    Person* hero = target != MainHeroIndex ? GetPerson(target) : nullptr;
    if (!hero || !old) {
        // Only a target naming some other person is worth a warning; -1 and the current hero pass
        // silently.
        if (target != -1 && target != MainHeroIndex)
            LOG_WARNING("The hero switch to group %d slot %d found no person %d or no current hero", int(group),
                int(slot), target);
        return true;
    }
    HeroPreviousPerson = MainHeroIndex;
    HeroSwitchGroup = HeroWeaponSlots.group = group;
    HeroSwitchSlot = HeroWeaponSlots.slot = slot;
    HeroSwitchPending = 1;
    old->animBank = 0;
    old->channels[kChannelA].blending = 0;
    old->channels[kChannelB].blending = 0;
    if (deferred) {
        HeroSwitchTarget = target;
        SetPersonAnim(MainHeroIndex, c.switchOutClip, 0, 0.33f, 0, 0, 0);
        return true;
    }
    // The emitters are stopped while MainHeroIndex still names the old hero; after HandOverHero
    // these calls would reach the new one.
    StopPersonToolEmitters(MainHeroIndex, 2);
    StopPersonToolEmitters(MainHeroIndex, 4);
    MergeHeroAmmo();
    HeroSwitchTarget = target;
    HandOverHero(*old, target, *hero);
    return true;
}
