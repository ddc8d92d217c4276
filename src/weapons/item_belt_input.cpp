// The belt's per-update behaviour: the keys that change what is in the hands, picking tools up from the world,
// using belt items (each use starts a power-up), mines, carried bodies, the highlight of tools near the hero and
// the selector's show and hide cycle. Game-tick thread.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/SimClock.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "PhysX/RayCast.h"
#include "core/GameMgr.h"
#include "core/action_input.h"
#include "core/frame_timing.h"
#include "core/game_tick.h"
#include "gui/ScripInterfaceManager.h"
#include "menu/Hud.h"
#include "menu/PDA.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/person_ragdoll.h"
#include "persons/persons.h"
#include "platform/gfx/math/vector_math.h"
#include "sound/sound.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"
#include "weapons/melee_sweep.h"
#include "weapons/person_tools.h"
#include "weapons/power_ups.h"
#include "weapons/tool_desc.h"
#include "weapons/world_tools.h"
#include "world/map_visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Game actions read by the belt.
constexpr int kAttackAction = 6, kUseAction = 8, kNoWeaponAction = 16, kWeaponAction = 17, kItemAction = 18;
constexpr int kHeatVisorAction = 37, kFirstAidAction = 38, kFirstAidBigAction = 39, kArmorAction = 40;
constexpr int kRegeneratorAction = 41, kMineAction = 42, kUseToolsAction = 46, kBlockAction = 48;
constexpr int kNextSubjectAction = 85, kPrevSubjectAction = 86;

// World units. The aimed ray and the search around the eye share this reach, so a tool found by
// one is also in range of the other.
constexpr float kPickUpRange = 250.0f;
constexpr uint32_t kPickUpGroups = 0x4007;
constexpr uint32_t kAllShapes = 3;
constexpr float kNearestToolMaxAngle = 22.0f; // degrees
// Squared, because it is compared with a squared length and so needs no root. It reaches farther
// than the pick-up range, so a tool starts to glow before it can be taken.
constexpr float kHighlightRangeSq = 350.0f * 350.0f;
constexpr int kUseAnimation = 98;
constexpr int kToolActorGroup = 2;
constexpr int kMaxCarriedOfAKind = 8; // a ninth may be picked up, a tenth not
constexpr int kPickUpPrompt = 3, kMinePrompt = 13;
constexpr float kBodyThrowDelay = 0.3f, kBodyThrowImpulse = 2000.0f;
// The fade rate is 255 divided by the fade time: 255 / 0.5 = 510 alpha per second. Change the two
// together, or the fade ends in a jump.
constexpr float kSelectorFadeSeconds = 0.5f, kSelectorShowSeconds = 5.0f, kSelectorFadeRate = 510.0f;

gfx::Vector3 ViewEye()
{
    return gfx::Vector3(ViewPosition[0], ViewPosition[1], ViewPosition[2]);
}

// The unit vector from the eye toward the look-at point of the view.
gfx::Vector3 ViewDirection()
{
    gfx::Vector3 d(
        CameraLookAt[0] - ViewPosition[0], CameraLookAt[1] - ViewPosition[1], CameraLookAt[2] - ViewPosition[2]);
    gfx::Vec3Normalize(&d, &d);
    return d;
}

CRpgAb* PlayerRpg()
{
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    return player ? player->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
}

// Without a player or an RPG ability the hero counts as alive, so the belt's keys keep working.
bool HeroDead()
{
    const CRpgAb* rpg = PlayerRpg();
    return rpg && rpg->IsDead();
}

CPDA* HeroPda()
{
    Hud* hud = Hud::Get();
    return hud ? hud->GetPDA() : nullptr;
}

bool PdaOpen()
{
    const CPDA* pda = HeroPda();
    return pda && pda->IsOpen();
}

void ForgetShownHealth()
{
    if (Hud* hud = Hud::Get())
        hud->SetShownHealth(-1.0f);
}

// The Tools entry an actor is the body of; -1 for any other actor.
int ToolOfActor(const phys::Actor& actor)
{
    // The group is tested before userData is read, since the cast to GameObject is relied on only
    // for actors of this group. The index is then checked against NumTools, so callers may index
    // Tools with any result other than -1.
    if (actor.getGroup() != kToolActorGroup)
        return -1;
    const auto* object = static_cast<const GameObject*>(actor.userData);
    if (!object || object->objType != 2 || object->objIndex < 0 || object->objIndex >= NumTools)
        return -1;
    return object->objIndex;
}

// The hero weapon slot of a tool id; null for ids outside the slot table.
HeroWeaponSlot* WeaponSlotOf(int32_t toolId)
{
    // Negative ids are refused before the cast to unsigned below, which would turn them into huge
    // values.
    if (toolId < 0)
        return nullptr;
    uint32_t group = 0, slot = 0;
    SplitToolIdToSlot(uint32_t(BaseToolId(toolId)), group, slot);
    if (group >= uint32_t(kHeroWeaponGroups) || slot >= uint32_t(kHeroWeaponGroupSlots))
        return nullptr;
    return &HeroWeaponSlots.slots[group][slot];
}

// The remembered weapon leaves the hands: it lies in front of the eye with the rounds of its clip.
void DropWeaponIntoWorld(const std::string& name)
{
    const int id = ToolIdFromName(name);
    if (id == -1)
        return;
    // Only the clip travels with the dropped weapon. The reserve stays in the hero's slot, and
    // pickUpWeapon adds to it when the weapon is taken up again.
    const int index = AddTool(id, vector3(ViewPosition[0], ViewPosition[1], ViewPosition[2]), vector3(100, 100, 100));
    if (const HeroWeaponSlot* slot = WeaponSlotOf(id); slot && index >= 0)
        Tools[index].ammoA = slot->clip[0];
}

void PlayBeltSound(const char* file)
{
    SoundSource* source = CreateSoundSource(file, 1, 1, 0);
    if (!source)
        return;
    source->SetPositionAndRange(ViewPosition, 0.0f, 2000.0f, 1.0f);
    source->Play(0, 1, 0, 1);
}

bool IsMoney(const std::string& name)
{
    return name == "money10" || name == "money100" || name == "money500";
}

// These names have to pass canUseItem before one is taken from the belt, so a refused use costs
// nothing. Other items skip that test.
bool NeedsRoomToUse(const std::string& name)
{
    return name == "smallhealth" || name == "health" || name == "armor";
}

} // namespace

// ---- the update

void ItemBelt::updateInput()
{
    updateAmbientFade();
    regenerateStamina();
    // While attack and block are held together neither charge advances.
    if (!(IsActionDown(kAttackAction) && IsActionDown(kBlockAction))) {
        updateChargedAttack();
        updateChargedBlock();
    }
    const float dt = ClampTickFrameTime(getFrameTime());
    // The installer reports its end by returning true and is deleted here at once. It is kept
    // apart from activePowerUps, whose members end by their charge instead.
    if (mineInstaller && mineInstaller->update(dt)) {
        delete mineInstaller;
        mineInstaller = nullptr;
    }
    updatePowerUps(dt);
    // Runs before findToolInView, so the selector still sees the tool and body candidates of the
    // previous update, while the key rules further down see fresh ones.
    updateSelector(dt);
    updateToolHighlight();
    const float step = GetSimClock().frameStep;
    bodyReleaseTimer += step;
    beltClock += step;
    findToolInView();
    // Second half of letting a body go. dropBody restarts the timer and sets the direction; once
    // the set is no longer Body and 0.3 s have passed, the ragdoll is handed back to physics,
    // woken and pushed. carriedBody has to stay set until then, because these calls need it.
    if (carriedBody != -1 && activeSet != BeltSet::Body && bodyReleaseTimer > kBodyThrowDelay) {
        SetRagdollKinematic(carriedBody, false);
        WakeRagdoll(carriedBody);
        PushRagdoll(
            carriedBody, gfx::Vector3(throwDirection[0], throwDirection[1], throwDirection[2]) * kBodyThrowImpulse);
        carriedBody = -1;
    }

    // With hero control disabled these five keys read as not pressed. The world pick-up in
    // pickUpRule goes by game.m_useKeyPressed instead and does not depend on this flag.
    const bool controlled = MainHeroControlDisabled == 0;
    const bool kNoWeapon = controlled && IsActionPressed(kNoWeaponAction);
    const bool kWeapon = controlled && IsActionPressed(kWeaponAction);
    const bool kItem = controlled && IsActionPressed(kItemAction);
    const bool kUse = controlled && IsActionPressed(kUseAction);
    const bool kAttack = controlled && IsActionPressed(kAttackAction);

    // A key rule acts only when the name can be taken in hand.
    const auto take = [this](bool key, const std::string& name, int32_t set) {
        // When selectEntry refuses the name, the active set stays as it was and the caller's next
        // rule gets its turn.
        if (!key || !selectEntry(name))
            return false;
        activeSet = set;
        return true;
    };
    const auto bodyRule = [&] {
        // A tool in view wins over a body: the body is considered only when there is no tool
        // candidate.
        if (toolCandidate != -1 || bodyCandidate == -1 || !kUse || !selectEntry(bodyName))
            return false;
        grabBody(bodyCandidate);
        activeSet = BeltSet::Body;
        return true;
    };
    const auto pickUpRule = [this] {
        if (toolCandidate < 0 || toolCandidate >= NumTools || !game.m_useKeyPressed)
            return false;
        // The id is copied first because the pick-up changes the Tools entry. The flag is cleared
        // afterwards, so one press of the use key takes one tool.
        const int32_t id = Tools[toolCandidate].toolId;
        if (isWeapon(id))
            pickUpWeapon(id);
        if (isPickableItem(id))
            pickUpItem(id);
        game.m_useKeyPressed = 0;
        return true;
    };

    // The rules are joined by ||, so the first one that succeeds ends the update. With empty hands
    // and both the weapon and item keys pressed, the weapon is taken, and the item only if the
    // weapon is refused.
    switch (activeSet) {
    case BeltSet::NoWeapon:
        if (take(kWeapon, weaponName, BeltSet::Weapon) || take(kItem, itemName, BeltSet::Item) || bodyRule()
            || pickUpRule())
            return;
        // Empty hands differ from a held weapon only in the extra weapon key rule, so the
        // remaining keys are handled by the next case.
        [[fallthrough]];
    case BeltSet::Weapon:
        if (take(kNoWeapon, noWeaponName, BeltSet::NoWeapon) || take(kItem, itemName, BeltSet::Item) || bodyRule())
            return;
        pickUpRule();
        return;
    case BeltSet::Item:
        if (itemName == "mine")
            updateMinePlacement();
        if (take(kNoWeapon, noWeaponName, BeltSet::NoWeapon) || take(kWeapon, weaponName, BeltSet::Weapon) || bodyRule()
            || pickUpRule())
            return;
        // Only the set changes here; updateItemUse starts the animation on the next update. An
        // attack press during close combat does not use the item.
        if (kAttack && !HeroCloseCombat)
            activeSet = BeltSet::ItemUse;
        return;
    case BeltSet::Pda:
        if (toolCandidate >= 0 && toolCandidate < NumTools && kUse) {
            const int32_t id = Tools[toolCandidate].toolId;
            if (isWeapon(id)) {
                // A weapon goes straight into the hands, so the PDA is put away first. Picking up
                // an item leaves it open.
                if (CPDA* pda = HeroPda())
                    pda->Hide(1);
                pickUpWeapon(id);
            }
            if (isPickableItem(id))
                pickUpItem(id);
        }
        return;
    case BeltSet::ItemUse:
        updateItemUse();
        return;
    case BeltSet::Body:
        keepCarriedBody();
        if (kUse) {
            dropBody();
            returnToWeapon();
        }
        return;
    default:
        return;
    }
}

void ItemBelt::updatePowerUps(float dt)
{
    // The list owns its power-ups. Each is updated first and then deleted in the same pass once
    // its charge is below zero; a charge of exactly 0 lives on for another update. The predicate
    // runs once per element, so nothing is deleted twice.
    for (PowerUp* p : activePowerUps)
        p->update(dt);
    std::erase_if(activePowerUps, [](PowerUp* p) {
        if (p->charge >= 0.0f)
            return false;
        delete p;
        return true;
    });
}

// ---- the selector and the item keys

void ItemBelt::updateSelector(float dt)
{
    buildSelectorHud();
    // With something to pick up in view, the use-tools key must not also spend the selected item.
    // The block holds for this call only, is cleared at its end, and does not affect the hotkeys.
    if (bodyCandidate != -1 || toolCandidate != -1)
        itemUseBlocked = 1;
    const MouseEvent mouse = getMouseState();
    const bool wants = (mouse.wheelUp != 0 || mouse.wheelDown != 0 || IsActionPressed(kNextSubjectAction)
                           || IsActionPressed(kPrevSubjectAction))
        && !HeroDead() && !PdaOpen();
    // The selector cycles through 0 hidden, 1 fading in, 2 shown, 3 fading out. Every change of
    // state resets the timer, since each state measures its own time from zero.
    switch (selectorState) {
    case 0:
        selectorAlpha = 0.0f;
        if (wants) {
            selectorState = 1;
            selectorTimer = 0.0f;
            // The press that opens the selector does not step the cursor, because the step keys
            // are read in state 2 only. It just makes sure that some entry is selected.
            if (selected == -1)
                selectNext();
            ForgetShownHealth();
        }
        break;
    case 1:
        selectorTimer += dt;
        // Half way, at 0.25 s, this gives 127.5. The last step can overshoot, for example 0.52 s
        // gives 265.2, which is why the end of the fade writes 255 outright.
        selectorAlpha = selectorTimer * kSelectorFadeRate;
        if (selectorTimer > kSelectorFadeSeconds) {
            selectorState = 2;
            selectorTimer = 0.0f;
            selectorAlpha = 255.0f;
        }
        break;
    case 2:
        selectorAlpha = 255.0f;
        // Every further input restarts the five seconds, so the selector stays up until the player
        // has left it alone that long.
        selectorTimer = wants ? 0.0f : selectorTimer + dt;
        if (selectorTimer > kSelectorShowSeconds) {
            selectorState = 3;
            selectorTimer = 0.0f;
        }
        break;
    case 3:
        selectorTimer += dt;
        // Input is ignored during the fade out: the selector has to reach state 0 before a step
        // key or the wheel can open it again. An item hotkey can still restart it at state 1.
        selectorAlpha = 255.0f - selectorTimer * kSelectorFadeRate;
        if (selectorTimer > kSelectorFadeSeconds) {
            selectorState = 0;
            selectorTimer = 0.0f;
            selectorAlpha = 0.0f;
        }
        break;
    default:
        break;
    }
    if (selectorState == 2)
        updateSelectorKeys();
    useSelectedEntry();
    useHotkeyItem();
    // The preview follows the selected entry whatever the selector's state, so it also works while
    // the selector is hidden. It comes after useSelectedEntry, so the use key is judged by the
    // placement found earlier, the one already previewed.
    if (selected >= 0 && size_t(selected) < entries.size() && entries[size_t(selected)].name == "mine") {
        updateMinePlacement();
        if (minePlacementValid)
            if (Hud* hud = Hud::Get())
                hud->SetPromptMode(kMinePrompt);
    }
    updateSelectorHud();
    showSelectedToolText();
    itemUseBlocked = 0;
}

void ItemBelt::updateSelectorKeys()
{
    if (PdaOpen() || HeroDead())
        return;
    if (IsActionPressed(kNextSubjectAction))
        selectNext();
    else if (IsActionPressed(kPrevSubjectAction))
        selectPrev();
}

void ItemBelt::useSelectedEntry()
{
    // The selector need not be visible for this. The range test covers an empty belt and a cursor
    // left beyond the last entry.
    if (PdaOpen() || HeroDead() || itemUseBlocked || !IsActionPressed(kUseToolsAction) || selected < 0
        || size_t(selected) >= entries.size())
        return;
    // The name is copied before takeOne, because taking the last one can remove the entry while
    // useItem still needs the name.
    itemName = entries[size_t(selected)].name;
    if (NeedsRoomToUse(itemName) && !canUseItem(itemName)) {
        itemName.clear();
        return;
    }
    // A mine is spent only when the last placement test found a spot. The entry called "nothing"
    // can be selected but never used.
    if ((itemName != "nothing" && itemName != "mine") || (itemName == "mine" && minePlacementValid)) {
        takeOne(selected);
        useItem();
    }
}

void ItemBelt::useHotkeyItem()
{
    if (HeroDead())
        return;
    static constexpr struct {
        int action;
        const char* name;
    } kHotkeys[] = { { kFirstAidAction, "smallhealth" }, { kFirstAidBigAction, "health" }, { kArmorAction, "armor" },
        { kRegeneratorAction, "regenerator" }, { kMineAction, "mine" }, { kHeatVisorAction, "nightvision" } };
    std::string name;
    // Table order decides when several keys are pressed at once: small first aid together with
    // armor uses only the small one.
    for (const auto& key : kHotkeys)
        if (IsActionPressed(key.action)) {
            name = key.name;
            break;
        }
    if (name.empty() || (NeedsRoomToUse(name) && !canUseItem(name)))
        return;
    int32_t b = findEntryIndex(name);
    if (b == -1)
        return;
    // Shows the selector from any state, even in the middle of a fade out, by restarting the fade
    // in.
    selectorState = 1;
    selectorTimer = 0.0f;
    selectorAlpha = 0.0f;
    if (selected == -1)
        selectNext();
    ForgetShownHealth();
    // The mine key only moves the cursor to the mine. That turns on the placement preview, and the
    // use-tools key then sets it through useSelectedEntry.
    if (name != "mine") {
        itemName = entries[size_t(b)].name;
        takeOne(b);
        useItem();
    }
    // The cursor walks to the used entry; a used-up entry (b = -1) leaves it at the first one.
    const int32_t n = selected;
    // The distance is fixed beforehand in n because each step changes selected. With the cursor at
    // 2 and the entry at 5 this makes three steps forward; from 4 to 1, three steps back.
    if (b >= n)
        for (int32_t i = 0; i < b - n; ++i)
            selectNext();
    else
        for (int32_t i = 0; i < n - b; ++i)
            selectPrev();
}

// ---- item use

void ItemBelt::useItem()
{
    if (itemName == "mine") {
        // A second mine replaces a running installer; the earlier one is let go rather than leaked (its mine
        // trap already exists).
        delete mineInstaller;
        mineInstaller = new CMineInstallPowerUp(minePose, mineTarget, mineTargetKind, mineTargetIndex);
    } else if (itemName == "armor") {
        // Ownership passes to activePowerUps, and updatePowerUps deletes the object when its
        // charge runs out.
        activePowerUps.push_back(new CArmor());
    } else if (itemName == "smallhealth") {
        activePowerUps.push_back(new CSmallHealth());
    } else if (itemName == "health") {
        activePowerUps.push_back(new CHealth());
    } else if (itemName == "regenerator") {
        activePowerUps.push_back(new CHealthRegenerator());
    } else if (itemName == "toolsfinder") {
        activePowerUps.push_back(new CToolsFinder());
    } else if (itemName == "nightvision") {
        activePowerUps.push_back(new CNightVision());
    }
    // A name that matched none of the branches starts no power-up but still counts as a use and
    // plays the sound. At zero the name is cleared, so the item key has nothing left to take.
    --itemUsesLeft;
    playUseSound();
    if (itemUsesLeft <= 0)
        itemName.clear();
}

void ItemBelt::updateItemUse()
{
    // Set again on every update of the animation, so the hero stands still until it ends. Both
    // flags are released below, when channel A has moved on to another animation.
    MainHeroControlDisabled = 1;
    MainHeroRotDisabled = 1;
    if (!useAnimStarted) {
        MainHero_Controller.SetAnimation(kUseAnimation, true);
        useAnimStarted = 1;
        useDone = 0;
    }
    // The item takes effect at the marker frame, not at the key press. useDone keeps it to one use
    // if the marker is seen on several updates; an animation cut short before the marker uses
    // nothing.
    if (!useDone && heroFrameHasMarker(-1)) {
        useDone = 1;
        useItem();
    }
    // This test also runs on the starting update, so SetAnimation must have switched channel A by
    // the time it returns, or the use would end at once.
    if (useAnimStarted && MainHero_Controller.channelA.anim != kUseAnimation) {
        returnToWeapon();
        useAnimStarted = 0;
        MainHeroControlDisabled = 0;
        MainHeroRotDisabled = 0;
    }
}

// ---- tools in the world

void ItemBelt::findToolInView()
{
    // Candidates last one update. The exact ray is tried first, and the wider search around the
    // view direction helps only when the ray gives no tool.
    bodyCandidate = -1;
    toolCandidate = -1;
    phys::RaycastHit hit;
    if (RayCastClosest(ViewEye(), ViewDirection(), kPickUpRange, hit, kPickUpGroups, kAllShapes) && hit.shape) {
        const int tool = ToolOfActor(hit.shape->getActor());
        if (tool != -1) {
            toolCandidate = tool;
            toolAnnounce();
        }
    }
    // Also reached when toolAnnounce has just withdrawn the aimed tool because the belt is full of
    // its kind; another tool close by may then be offered.
    if (toolCandidate == -1)
        findNearestTool();
}

void ItemBelt::findNearestTool()
{
    // Chooses the tool with the smallest angle to the view, not the smallest distance. A first
    // pass collects those within reach, so rays are cast only for these few.
    const gfx::Vector3 eye = ViewEye();
    std::vector<int> candidates;
    for (int i = 0; i < NumTools; ++i) {
        Tool& t = Tools[i];
        if (t.taken) {
            t.drawFlag = 0;
            t.drawValue = 0;
        }
        if (!t.actor)
            continue;
        const phys::Vec3 p = t.actor->getGlobalPosition();
        // Physics positions are scaled by 100 to bring them to the world units of the eye.
        const gfx::Vector3 offset(p.x * 100.0f - eye.x, p.y * 100.0f - eye.y, p.z * 100.0f - eye.z);
        if (gfx::Vec3LengthSq(&offset) < kPickUpRange * kPickUpRange)
            candidates.push_back(i);
    }
    const gfx::Vector3 view = ViewDirection();
    int best = -1;
    float bestAngle = kNearestToolMaxAngle;
    for (int i : candidates) {
        // The angle is measured to the centre of mass, since an actor's origin may lie at one end
        // of a long tool.
        const phys::Vec3 c = Tools[i].actor->getCMassGlobalPosition();
        gfx::Vector3 d(c.x * 100.0f - eye.x, c.y * 100.0f - eye.y, c.z * 100.0f - eye.z);
        gfx::Vec3Normalize(&d, &d);
        phys::RaycastHit hit;
        // Drops a tool when something else is hit first on the way to it. A ray that hits nothing
        // does not rule the tool out.
        if (RayCastClosest(eye, d, kPickUpRange, hit, kPickUpGroups, kAllShapes) && hit.shape
            && ToolOfActor(hit.shape->getActor()) != i)
            continue;
        // Rounding can push the dot product slightly past 1, where acos gives NaN, hence the
        // clamp. The factor turns radians into degrees: a dot of 0.94 is about 20 degrees and
        // passes the limit of 22, while 0.9 is about 26 and fails.
        const float angle = std::acos(std::clamp(gfx::Vec3Dot(&view, &d), -1.0f, 1.0f)) * 57.29578f;
        if (angle < bestAngle) {
            bestAngle = angle;
            best = i;
        }
    }
    if (best != -1) {
        toolCandidate = best;
        toolAnnounce();
    }
}

void ItemBelt::toolAnnounce()
{
    if (toolCandidate < 0 || toolCandidate >= NumTools)
        return;
    const int32_t id = BaseToolId(Tools[toolCandidate].toolId);
    if (Hud* hud = Hud::Get()) {
        const auto text = getToolUpgradeText(id);
        hud->SetInfoTexts(u"", u"", u"", std::u16string(text.begin(), text.end()));
        hud->SetPromptMode(kPickUpPrompt);
    }
    // Withdrawing the candidate is what enforces the limit: the pick-up rules test only
    // toolCandidate and do not count again.
    const SpecObjSlot* entry = findEntry(ToolNameFromId(id));
    if (entry && entry->count > kMaxCarriedOfAKind)
        toolCandidate = -1;
}

void ItemBelt::updateToolHighlight()
{
    const float step = GetSimClock().frameStep;
    highlightTimer += step;
    // The sign flips about once a second, and the brightness moves by 255 per second, so near
    // tools pulse slowly between dark and full, all in step.
    if (highlightTimer > 1.0f) {
        highlightTimer = 0.0f;
        highlightSign = -highlightSign;
    }
    const gfx::Vector3 eye = ViewEye();
    for (int i = 0; i < NumTools; ++i) {
        Tool& t = Tools[i];
        if (t.taken) {
            t.drawFlag = 0;
            t.drawValue = 0;
            continue;
        }
        bool near = false;
        if (t.actor) {
            const phys::Vec3 p = t.actor->getGlobalPosition();
            const gfx::Vector3 offset(p.x * 100.0f - eye.x, p.y * 100.0f - eye.y, p.z * 100.0f - eye.z);
            near = gfx::Vec3LengthSq(&offset) < kHighlightRangeSq;
        }
        if (near) {
            t.drawFlag = 1;
            // With a value of 100, a step of 0.02 s and a positive sign this gives 105.1, stored
            // as 105.
            t.drawValue = std::clamp(int32_t(float(t.drawValue) + float(highlightSign) * step * 255.0f), 0, 255);
        } else {
            // Out of range the glow fades instead of vanishing: the flag stays on until the value
            // drops below zero. From 3, a step of 0.02 s gives -2.1, so both are cleared.
            t.drawValue = int32_t(float(t.drawValue) - step * 255.0f);
            if (t.drawValue < 0) {
                t.drawValue = 0;
                t.drawFlag = 0;
            }
        }
    }
}

namespace {

// The aimed tool leaves the world: taken, its body released.
void TakeFromWorld(int tool, const ItemBelt& belt)
{
    // The entry stays in Tools and is only marked taken, so its index and rounds can still be read
    // afterwards, as pickUpWeapon does. The actor pointer is nulled after the release because the
    // search and highlight loops use any actor that is not null.
    Tool& t = Tools[tool];
    t.taken = 1;
    belt.playPickupSound();
    if (t.actor) {
        if (Physics* physics = game.m_pPhysics)
            physics->releaseDynamicBody(t.actor);
        t.actor = nullptr;
    }
}

} // namespace

void ItemBelt::pickUpWeapon(int32_t toolId)
{
    // The old weapon is dropped before weaponName is overwritten, as the drop goes by that name.
    // An empty name and "cpc" leave nothing behind in the world.
    if (!weaponName.empty() && weaponName != "cpc")
        DropWeaponIntoWorld(weaponName);
    weaponName = ToolNameFromId(BaseToolId(toolId));
    selectEntry(weaponName);
    if (toolCandidate >= 0 && toolCandidate < NumTools) {
        ApplyToolEffects(toolCandidate);
        TakeFromWorld(toolCandidate, *this);
        if (HeroWeaponSlot* slot = WeaponSlotOf(ToolIdFromName(weaponName))) {
            // The lying weapon's rounds fill the clip and what a clip cannot hold goes to the reserve. The reserve
            // the hero carried for the weapon (the level's weapon list gives one) is kept: emptying it, as the
            // pick-up once did, threw the level's ammunition away.
            const uint32_t rounds = Tools[toolCandidate].ammoA;
            // The hero has the weapon now: a slot the level's weapon list left out was not his, and its model was
            // not drawn in his hands.
            slot->owned = 1;
            const ToolShotView* desc = FindToolDesc(slot->toolId);
            // Without a description or a clip size the clip takes all the rounds, and nothing goes
            // to the reserve.
            const uint32_t clipSize = desc && desc->modes[0].clipSize > 0 ? desc->modes[0].clipSize : rounds;
            // With 45 rounds and a clip of 30, the clip gets 30 and the reserve grows by 15; with
            // 10 rounds the clip gets 10 and the reserve is unchanged. The sum is made in 64 bits
            // so that it stops at the maximum instead of wrapping round.
            slot->clip[0] = std::min(rounds, clipSize);
            slot->reserve[0] = uint32_t(std::min<uint64_t>(
                uint64_t(slot->reserve[0]) + (rounds - slot->clip[0]), std::numeric_limits<uint32_t>::max()));
        }
    }
    activeSet = BeltSet::Weapon;
    if (!itemName.empty())
        returnItemToBelt(itemName);
}

void ItemBelt::pickUpItem(int32_t toolId)
{
    // Without a valid candidate the item is still given, but no tool effects are applied and
    // nothing is removed from the world.
    const bool fromWorld = toolCandidate >= 0 && toolCandidate < NumTools;
    if (fromWorld)
        ApplyToolEffects(toolCandidate);
    const std::string name = ToolNameFromId(BaseToolId(toolId));
    // Subjects go to the hero's person tools, everything else becomes a belt entry. Money is a
    // subject that also raises the cash, and its name is left out of collectedNames.
    if (isSubject(toolId)) {
        if (IsMoney(name))
            if (const ToolDesc* desc = GetToolDesc(toolId))
                changeCash(desc->cashValue);
        AddPersonTool(MainHeroIndex, toolId, 1);
        if (fromWorld)
            TakeFromWorld(toolCandidate, *this);
        if (!IsMoney(name))
            collectedNames.push_back(name);
    } else {
        addEntry(name);
        if (fromWorld)
            TakeFromWorld(toolCandidate, *this);
    }
}

// ---- mines

void ItemBelt::updateMinePlacement()
{
    // Cleared first, so a failed test leaves the mine unusable even though minePose still holds
    // the last good pose.
    minePlacementValid = 0;
    gfx::Vector3 point, normal;
    phys::Actor* actor = static_cast<phys::Actor*>(mineTarget);
    uint32_t group = mineTargetKind;
    int32_t index = mineTargetIndex;
    const bool found = TestMinePlacement(point, normal, actor, group, index);
    // The target is stored together with the pose because useItem hands both to the installer
    // later, possibly on another update.
    mineTarget = actor;
    mineTargetKind = group;
    mineTargetIndex = index;
    if (!found)
        return;
    const float p[3] = { point.x, point.y, point.z }, n[3] = { normal.x, normal.y, normal.z };
    computeMinePose(p, n);
    drawMinePreview();
    minePlacementValid = 1;
}

void ItemBelt::computeMinePose(const float point[3], const float normal[3])
{
    // Yaw comes from the horizontal part of the surface normal. A floor or ceiling has next to
    // none, and normalizing it would divide by almost zero, so the x axis stands in.
    gfx::Vector3 h(normal[0], 0.0f, normal[2]);
    if (gfx::Vec3LengthSq(&h) < 1e-12f)
        h = gfx::Vector3(1.0f, 0.0f, 0.0f);
    gfx::Vec3Normalize(&h, &h);
    const float a = std::acos(std::clamp(h.x, -1.0f, 1.0f));
    // acos yields only 0 to pi, so the sign of z tells the two sides apart. A wall normal of (0,
    // 0, 1) gives a = pi/2, yaw = -pi/2 and pitch 0.
    const float yaw = h.z > 0.0f ? -a : a;
    const float pitch = a - 1.5707964f;
    gfx::Matrix rotation, translation;
    gfx::MatrixRotationYawPitchRoll(&rotation, yaw, pitch, 0.0f);
    gfx::MatrixTranslation(&translation, point[0], point[1], point[2]);
    // Row-vector order: the mine is turned about its own origin and then moved to the point. The
    // position ends up in elements 12 to 14, where drawMinePreview reads it.
    const gfx::Matrix pose = rotation * translation;
    std::copy(&pose.m[0][0], &pose.m[0][0] + 16, minePose);
}

void ItemBelt::drawMinePreview() const
{
    if (mineMeshSlot == -1)
        return;
    gfx::Matrix m;
    std::copy(minePose, minePose + 16, &m.m[0][0]);
    phys::Mat34 pose;
    D3DMatrixToNxMat34(pose, m);
    const float scale[3] = { 1.0f, 1.0f, 1.0f };
    const float bounds[6] = { minePose[12] - 100.0f, minePose[13] - 100.0f, minePose[14] - 100.0f,
        minePose[12] + 100.0f, minePose[13] + 100.0f, minePose[14] + 100.0f };
    DrawMeshAtPose(mineMeshSlot, scale, pose, bounds);
}

// ---- carried bodies

void ItemBelt::grabBody(int32_t person)
{
    Person* body = GetPerson(person);
    if (!body)
        return;
    carriedBody = person;
    // While carried, the body is kinematic, without collision and not drawn. dropBody undoes the
    // last two; the kinematic state ends only with the delayed throw in updateInput.
    SetRagdollKinematic(person, true);
    DisableRagdollCollision(person);
    body->draw = 0;
}

void ItemBelt::keepCarriedBody()
{
    CEntity* entity = game.m_pEM ? game.m_pEM->GetEntity(carriedBody) : nullptr;
    const CBehaviorAb* ability = entity ? entity->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    CBehavior* current = ability ? ability->GetCurrent() : nullptr;
    // The type is checked before the static_cast, which does no check of its own. A body whose
    // current behaviour is another one is left alone.
    if (current && current->GetType() == kDieBehaviorType)
        static_cast<CDieBehavior*>(current)->KeepBody();
}

void ItemBelt::dropBody()
{
    Person* body = GetPerson(carriedBody);
    if (!body)
        return;
    // Only the horizontal part is kept, so the body is thrown level. It is not normalized again:
    // looking 60 degrees down leaves a length of 0.5, and so an impulse of 1000 instead of 2000.
    gfx::Vector3 d = ViewDirection();
    throwDirection[0] = d.x;
    throwDirection[1] = 0.0f;
    throwDirection[2] = d.z;
    body->draw = 1;
    bodyReleaseTimer = 0.0f;
    // The body comes down beside the hero: its ragdoll moves to the player's position.
    CEntity* player = game.m_pEM ? game.m_pEM->GetPlayer() : nullptr;
    const Person* hero = player ? player->GetPerson() : nullptr;
    gfx::Vector3 root;
    // The shift is the difference between the hero's position and the ragdoll's root, so the whole
    // ragdoll moves and keeps its pose. Without a hero or a root it stays where it is.
    if (hero && GetRagdollRootPos(carriedBody, root))
        shiftRagdoll(carriedBody,
            gfx::Vector3(hero->position.x - root.x, hero->position.y - root.y, hero->position.z - root.z), false);
    EnableRagdollCollision(carriedBody);
}

void ItemBelt::dropCarried()
{
    // The active set is left to the caller. As long as it remains Body, the throw in updateInput
    // keeps waiting.
    dropBody();
}

void ItemBelt::playPickupSound() const
{
    PlayBeltSound("sounds/pickup_tool.wav");
}

void ItemBelt::playUseSound() const
{
    PlayBeltSound("sounds/use_tool.wav");
}
