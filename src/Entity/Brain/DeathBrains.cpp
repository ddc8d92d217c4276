/*
 * Turns damage into lost armour, health and stamina, and then into a reaction or a death. Damage
 * events are collected as they arrive and worked off together in the damage brain's Update, where
 * a Pass gathers what the hits add up to. If the owner died, a death request goes through the
 * event queue to the die brain, which starts the dying behaviour. Otherwise one reaction is chosen
 * for all hits of the pass and sent to the owner at once. Several steps change the stored events
 * in place, so their order decides what later steps see.
 */
#include "Entity/Brain/DeathBrains.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/brain_queries.h"
#include "Entity/Behavior/console_vars.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/Brain/brain_helpers.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/Brain/slot_damage.h"
#include "Entity/Brain/speaker_speech.h"
#include "Entity/CEntity.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/ai_services.h"
#include "core/console_vars.h"
#include "persons/hero_controller.h"
#include "persons/person.h"
#include "persons/person_sounds.h"
#include "persons/person_stats.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>

namespace {

// Indices of the rpg ability's parameters, as read and written below.
constexpr int kDamageStaminaParam = 72, kDamageShootCritical = 57, kDamageFatalityThreshold = 58,
              kDamageBoomCritical = 59;
constexpr int kDamageAnimSuffer = 56, kDamageNpcBetParam = 111;
// A total at or below this counts as no damage when the reaction is chosen.
constexpr float kDamageSmallestHurt = 1.1920929e-7f;

// The "Bip01 Head" bone of the entity's person's mesh; -1 none.
int VictimHeadBone(const CEntity* entity)
{
    const Person* p = entity ? entity->GetPerson() : nullptr;
    // The index is checked against the table first, so a person without a valid mesh ends in -1.
    const Mesh* m = p && p->meshIndex >= 0 && p->meshIndex < kMeshSlots ? Meshes[p->meshIndex] : nullptr;
    return m ? FindMeshBone("Bip01 Head", m) : -1;
}

// Folds all negative indices into the one value for no bone: -1 gives 0xFFFFFFFF, while 5 stays 5.
uint32_t DeathBoneIndex(int bone)
{
    return bone < 0 ? 0xFFFFFFFFu : uint32_t(bone);
}

// Unit vector from the killer's person to the victim's; zero without either.
vector3 UnitAwayFromKiller(const CEntity* killer, const CEntity* victim)
{
    const Person* k = killer ? killer->GetPerson() : nullptr;
    const Person* v = victim ? victim->GetPerson() : nullptr;
    if (!k || !v)
        return vector3();
    vector3 u = v->position - k->position;
    u.normalize();
    return u;
}

// Common end of the death requests. The killer may be null and then the request has no sender.
void PostDeathLineAndRequest(CEntity* victim, CEntity* killer, TDeathRequestDesc desc)
{
    // Running speech is stopped before the death line is posted, so the line does not have to wait
    // for it or talk over it.
    StopEntitySpeech(victim);
    PostSpeakerLine(victim, "DEATH");
    auto* request = new CDeathRequestEvent();
    request->SetData(desc);
    request->sender = killer;
    request->target = victim;
    GetEventQueue()->Push(request);
}

// Shots (kinds 0, 3, 4) and explosions (2) above their thresholds; no other kind is critical.
bool IsCriticalHit(const TDamageDesc& d, const CRpgAb& rpg)
{
    // The amount compared is the one before armour takes its share, since TakeHit stores the
    // reduced amount only after this test.
    if (d.damageKind == 0 || d.damageKind == 3 || d.damageKind == 4)
        return d.amount > rpg.GetParamFloat(kDamageShootCritical);
    if (d.damageKind == 2)
        return d.amount > rpg.GetParamFloat(kDamageBoomCritical);
    return false;
}

// A knock-down hit throws the head away from the attacker and down.
void MakeKnockDown(TDamageDesc& d, const CEntity* sender, const CEntity* owner)
{
    // The hit is moved to the head wherever it landed; without such a bone it names no bone.
    d.hitPart = DeathBoneIndex(VictimHeadBone(owner));
    vector3 direction = d.direction;
    direction.normalize();
    // This direction stands when one of the two has no person. The part away from the attacker is
    // then zero, so a hit along (1, 0, 0) becomes (0.707, -0.707, 0).
    direction = direction + UnitAwayFromKiller(sender, owner) * 10.0f - vector3(0.0f, 1.0f, 0.0f);
    direction.normalize();
    d.direction = direction;
    d.force = 1000.0f;
    if (sender && sender->GetPerson() && owner->GetPerson()) {
        vector3 w = owner->GetPerson()->position - sender->GetPerson()->position;
        w.setLength(200.0f);
        // With both persons known, their positions replace the hit's own direction. On level
        // ground the vector is 200 along and 50 down, which normalises to about 0.970 and -0.243.
        w.y -= 50.0f;
        w.normalize();
        d.direction = w;
    }
}

// A die behaviour of the kind asked for, unless one is running; a behaviour that may not be interrupted goes
// at once. False when the owner is dying already.
bool MayStartDying(CBehaviorAb& behaviors, const CEntity* owner, int dieType)
{
    const CBehavior* behavior = BehaviorOf(owner);
    if (behavior && behavior->GetType() == dieType)
        return false;
    // The dying behaviour is only set as the next one, and a behaviour that refuses interruption
    // would keep it waiting. The queued one goes too, so that nothing starts in between.
    if (behavior && !behavior->IsInterruptible()) {
        behaviors.DeleteCurrent();
        behaviors.DeleteNext();
    }
    return true;
}

} // namespace

// ---- The hero's damage values ----

float HeroMinimumDamage()
{
    return MainHero_Controller.dynamicDamage.Minimum_Damage;
}

bool HeroGodMode()
{
    return GodMode != 0;
}

void DecreaseDynamicDamage()
{
    MainHero_Controller.dynamicDamage.Decrease();
}

// ---- Death requests ----

void StopEntitySpeech(CEntity* entity)
{
    // An entity that is null, has no brains or has no speaker brain is left as it is.
    const auto* brains = entity ? entity->GetAbility<CBrainAb>(kBrainSlot) : nullptr;
    if (CBrain* speaker = brains ? brains->FindBrain(kSpeakerBrainType) : nullptr)
        StopSpeakerSpeech(speaker);
}

void PostDeathRequest(CEntity* victim, CEntity* killer, const TDamageDesc* damage)
{
    TDeathRequestDesc desc;
    // The list gets exactly one entry: without damage it is a default one, so the receiver does
    // not meet an empty list.
    desc.damages.push_back(damage ? TDeathDamageDesc(*damage) : TDeathDamageDesc());
    PostDeathLineAndRequest(victim, killer, std::move(desc));
}

void PostDeathRequest(CEntity* victim, CEntity* killer, const TDamageDesc& damage)
{
    PostDeathRequest(victim, killer, &damage);
}

void PostDeathRequestFromEvents(CEntity* victim, CEntity* killer, const std::vector<CDamageEvent>& events)
{
    // The events come as TakeHit left them, with the health actually taken as amount and with any
    // knock-down direction.
    TDeathRequestDesc desc;
    for (const CDamageEvent& e : events)
        desc.damages.emplace_back(e.data);
    // A last push on the head, away from the killer and down.
    TDeathDamageDesc last;
    last.hitPart = DeathBoneIndex(VictimHeadBone(victim));
    // With a level killer this is 10 along and 1 down, about 0.995 and -0.0995 after normalising.
    // Without a killer's person it points straight down.
    vector3 direction = UnitAwayFromKiller(killer, victim) * 10.0f - vector3(0.0f, 1.0f, 0.0f);
    direction.normalize();
    last.direction = direction;
    last.force = 1000.0f;
    desc.damages.push_back(last);
    PostDeathLineAndRequest(victim, killer, std::move(desc));
}

// ---- The damage brain ----

struct CDamageBrain::Pass {
    // State of a single Update, shared by TakeHit and ChooseReaction. It starts fresh each time,
    // so nothing carries over to the next pass.
    CRpgAb* rpg = nullptr;
    bool player = false;
    // Once set by a hit, these stay set for the rest of the pass.
    bool died = false, critical = false, belowFatality = false, nearHit = false;
    // Sum of the health taken by the hits, after armour and cheats.
    float total = 0.0f;
    // Sender of the last hit counted, so later hits replace earlier ones. Null when that hit had
    // no sender.
    CEntity* attacker = nullptr;
    TDamageDesc criticalHit;
    TSufferDesc suffer; // its `react` is the reaction kind, which the slot brain may set
};

CDamageBrain::CDamageBrain()
    : CBrain(kDamageBrainType, "CDamageBrain")
    , m_retarget(3.0f)
{ }

// Stores a copy of the hit for the next Update. In god mode the player's hits are dropped here and
// leave no trace.
bool CDamageBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kDamageEvent)
        return false;
    if (m_owner && m_owner->IsPlayer() && HeroGodMode())
        return false;
    m_events.push_back(*static_cast<CDamageEvent*>(event));
    return false; // later brains and the behaviour see it too
}

// Applies one hit to armour, health and stamina and notes its effects in the pass. The event
// itself is changed too. False when the hit takes nothing.
bool CDamageBrain::TakeHit(CDamageEvent& e, Pass& pass)
{
    TDamageDesc& d = e.data;
    // Damage of kind 1 is passed over entirely and does not even name an attacker.
    if (d.damageKind == 1)
        return false;
    float h = d.amount;
    if (d.damageKind == 3)
        pass.nearHit = true;
    CEntity* sender = e.sender;
    // A hit from another team fails the bet at once, before it is known how much health it costs.
    if (pass.player && sender && !SameTeam(sender, m_owner))
        FailUndamagedKillBet();
    // The player's own hits do no harm, but the player is remembered as the attacker.
    if (sender == m_owner && pass.player) {
        pass.attacker = sender;
        return false;
    }
    if (SameTeam(sender, m_owner))
        h = 0.0f; // friendly fire takes no health
    CRpgAb& rpg = *pass.rpg;
    bool critical = false;
    float armourPart = 0.0f, healthPart = h;
    const float armour = rpg.GetParamFloat(kRpgArmor);
    // Armour takes three quarters of the hit and health one quarter; what the armour cannot cover
    // goes back to health. With a hit of 40 and armour 20 the shares are 30 and 10, the armour
    // gives its 20, and health loses 10 + 10 = 20.
    if (armour > 0.0f) {
        armourPart = 0.75f * h;
        healthPart = 0.25f * h;
        if (armourPart > armour) {
            healthPart += armourPart - armour;
            armourPart = armour;
        }
    }
    // The cheats act after the split, so they raise the loss of health but not that of armour.
    // With both on, the hit takes 300000.
    if (!pass.player && sender && sender->IsPlayer()) {
        if (KillerMode)
            healthPart = 100000.0f;
        if (CheatFlags[kCheatKiller])
            healthPart *= 3.0f;
    }
    pass.total += healthPart;
    rpg.SetParamFloat(kRpgArmor, armour - armourPart);
    rpg.SetParamFloat(kRpgHP, rpg.GetParamFloat(kRpgHP) - healthPart);
    // Stamina drops by the hit's second amount, which neither armour nor friendly fire reduces.
    rpg.SetParamFloat(kDamageStaminaParam, rpg.GetParamFloat(kDamageStaminaParam) - d.amount2);
    // Used-up health is set to -1 whatever the excess was. A deadly hit is not tested for being
    // critical, because the death request adds its own push.
    if (rpg.GetParamFloat(kRpgHP) <= 0.0f) {
        rpg.SetParamFloat(kRpgHP, -1.0f);
        pass.died = true;
        if (sender && sender->IsPlayer())
            DecreaseDynamicDamage();
    } else if (IsCriticalHit(d, rpg)) {
        critical = true;
        MakeKnockDown(d, sender, m_owner);
    }
    // From here on the event carries the health taken. This must follow the test for a critical
    // hit, which needs the full amount.
    d.amount = healthPart;
    pass.suffer.value = healthPart;
    // The slot brain sees the reduced amount and may choose the reaction kind through `suffer`.
    if (const auto* brains = m_owner->GetAbility<CBrainAb>(kBrainSlot))
        if (CBrain* slots = brains->FindBrain(kSlotBrainType))
            SlotBrainOnDamage(slots, &e, &pass.suffer);
    if (critical) {
        pass.critical = true;
        // Copied after the slot brain's turn, so changes it made to the event are included. A
        // later critical hit replaces this one.
        pass.criticalHit = d;
    }
    if (rpg.GetParamFloat(kDamageStaminaParam) <= 0.0f)
        rpg.SetParamFloat(kDamageStaminaParam, -1.0f);
    if (rpg.GetParamFloat(kRpgArmor) <= 0.0f)
        rpg.SetParamFloat(kRpgArmor, -1.0f);
    if (pass.player)
        if (Person* person = m_owner->GetPerson())
            PlayPersonSound(&person->voiceSets[kVoicePain], m_owner->GetPersonSlot(), true, false);
    // Tested after the loss of health and only for the living, so it marks a victim that is nearly
    // finished.
    if (!rpg.IsDead() && rpg.GetParamFloat(kDamageFatalityThreshold) > rpg.GetParamFloat(kRpgHP))
        pass.belowFatality = true;
    pass.attacker = sender;
    return true;
}

// Picks the reaction to all hits of the pass; 0 means that no suffer event is sent. The order of
// the tests is their rank: near death, critical hit, the slot brain's kind 5, then the size of the
// total.
int CDamageBrain::ChooseReaction(Pass& pass)
{
    int kind = pass.suffer.react;
    // Without a matching animation the near-death reaction is skipped and the other tests decide.
    if (pass.belowFatality && HasSufferAnimation(m_owner, "suffer_fatality", pass.nearHit))
        return 4;
    auto* behaviors = m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot);
    if (pass.critical) {
        // The question is delivered directly and not queued, so the answer is there when OnEvent
        // returns and the pointer to the hit is valid throughout.
        CQuestionEvent question;
        TQuestionDesc q;
        q.question = 3;
        q.argument = &pass.criticalHit;
        question.SetData(q);
        question.sender = m_owner;
        question.target = m_owner;
        m_owner->OnEvent(&question);
        // An answer of 0 lets the critical behaviour start. The kind returned below is still the
        // slot brain's, so with 0 no suffer event comes on top.
        if (question.data.answer == 0 && behaviors && !behaviors->DamagePassesWhileLocked())
            behaviors->SetNextBehavior(CreateCriticalDamageBehavior(pass.criticalHit));
        return kind;
    }
    if (kind == 5)
        return kind;
    // The sum counts, not the single hit: three hits of 10 exceed a limit of 25 although none does
    // alone.
    if (pass.total > pass.rpg->GetParamFloat(kDamageAnimSuffer)) {
        SetBattleState(m_owner, true);
        if (!HasSufferAnimation(m_owner, "suffer_anim", pass.nearHit))
            return 1;
        kind = 2;
        const CBehavior* behavior = BehaviorOf(m_owner);
        // A near hit pulls the owner straight into battle unless it is fighting already.
        if (behavior && behavior->GetType() != kBattleBehaviorType && pass.nearHit
            && !behaviors->DamagePassesWhileLocked()) {
            // Without an attacker the owner stands in as the enemy, as the battle needs an entity.
            CEntity* enemy = pass.attacker ? pass.attacker : m_owner;
            if (CBehavior* battle = CreateBattleBehavior(enemy)) {
                // The battle takes the hit itself; nothing more is sent.
                behaviors->SetCurrentBehavior(battle);
                CSufferEvent hit;
                pass.suffer.react = kind;
                hit.SetData(pass.suffer);
                hit.sender = enemy;
                hit.target = m_owner;
                // The battle is already current when it gets the hit. The 0 returned next keeps
                // Update from sending the same hit again.
                battle->OnEvent(&hit);
                return 0;
            }
        }
        return kind;
    }
    if (pass.total > kDamageSmallestHurt)
        return 1;
    return kind;
}

// Works off the stored hits in three steps: scale them for the player, apply them, then send a
// death request or a single reaction.
void CDamageBrain::Update()
{
    CRpgAb* rpg = m_owner ? m_owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (!rpg)
        return; // the events wait
    Pass pass;
    pass.rpg = rpg;
    pass.player = m_owner->IsPlayer();
    if (pass.player) {
        // Difficulty 0 softens the player's damage by 15%, 2 raises it by 15%, and other values
        // leave it.
        const float factor = Difficulty == 0 ? 0.85f : Difficulty == 2 ? 1.15f : 1.0f;
        for (CDamageEvent& e : m_events) {
            const float a = e.data.amount * factor;
            float d = a - DamageReduction;
            // A hit the reduction would swallow still costs the minimum damage, but not more than
            // its scaled amount. With amount 4, factor 1, reduction 5 and a minimum of 2 the
            // result is 2; with a minimum of 6 it stays 4.
            if (d <= 0.0f)
                d = std::min(a, HeroMinimumDamage());
            e.data.amount = d;
        }
    }
    // For an owner that is dead already the hits are discarded, as the list is cleared either way.
    if (!rpg->IsDead()) {
        pass.suffer.react = 0;
        for (CDamageEvent& e : m_events)
            TakeHit(e, pass);
        pass.suffer.variant = pass.nearHit ? 1 : 0;
        int kind = pass.suffer.react;
        if (pass.died)
            PostDeathRequestFromEvents(m_owner, pass.attacker, m_events);
        else
            kind = ChooseReaction(pass);
        if (kind != 0) {
            if (m_retarget.running)
                m_retarget.Update();
            // A battling owner turns to its latest attacker only when the timer has run out. The
            // restart keeps it from switching at each hit when several attack together.
            if (m_retarget.expired && pass.attacker) {
                m_retarget.Restart();
                CBehavior* behavior = BehaviorOf(m_owner);
                if (behavior && behavior->GetType() == kBattleBehaviorType)
                    SetBattleBehaviorEnemy(behavior, pass.attacker);
            }
            pass.suffer.react = kind;
            CSufferEvent hit;
            hit.SetData(pass.suffer);
            hit.sender = pass.attacker ? pass.attacker : m_owner;
            hit.target = m_owner;
            // Sent directly to the owner, so the event can live on the stack and the reaction
            // falls in the same update as the damage.
            m_owner->OnEvent(&hit);
        }
    }
    m_events.clear();
}

// ---- The die brains ----

CDieBrain::CDieBrain()
    : CBrain(kDieBrainType, "CDieBrain")
{ }

// Answers a death request by queuing the dying behaviour. The request counts as used even when the
// owner cannot act on it.
bool CDieBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kDeathRequestEvent)
        return false;
    auto* behaviors = m_owner ? m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    if (!behaviors)
        return true;
    const CRpgAb* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    const CVar* bet = rpg ? rpg->GetParam(kDamageNpcBetParam) : nullptr;
    // The kill goes to the bets only when the player is the sender and the victim's own parameter
    // allows it.
    if (event->sender && event->sender->IsPlayer() && bet && bet->boolValue)
        CountNpcKillBets();
    // A repeated request finds the dying behaviour running and changes nothing.
    if (MayStartDying(*behaviors, m_owner, kDieBehaviorType))
        behaviors->SetNextBehavior(CreateDieBehavior(static_cast<CDeathRequestEvent*>(event)));
    return true;
}

CHelicopterDieBrain::CHelicopterDieBrain()
    : CBrain(kHelicopterDieBrainType, "CHelicopterDieBrain")
{ }

bool CHelicopterDieBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kDeathRequestEvent)
        return false;
    auto* behaviors = m_owner ? m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    // Leaving here when the fall is already under way also spares disabling the abilities again.
    if (!behaviors || !MayStartDying(*behaviors, m_owner, kHelicopterDieBehaviorType))
        return true;
    // The behaviour ability is not among those disabled below, because it has to carry out the
    // fall. The brain slot is, which stops this brain's own holder as well.
    behaviors->SetNextBehavior(CreateHelicopterDieBehavior());
    // The wreck falls on its own: no more moving, ragdoll, sight or thinking.
    for (int slot : { kMoverPostUpdateSlot, kMoverSlot, kRagdollSlot, kPerceptionSlot, kBrainSlot })
        if (CAbility* ability = m_owner->GetAbility(slot))
            ability->Disable();
    return true;
}

CAsphyxiateBrain::CAsphyxiateBrain()
    : CBrain(kAsphyxiateBrainType, "CAsphyxiateBrain")
{ }

bool CAsphyxiateBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kAsphyxiateEvent)
        return false;
    // Any such event leads to the request; whether the behaviour may start is not tested here.
    RequestBehavior(m_owner, CreateAsphyxiateBehavior());
    return true;
}

// The makers return a new brain and keep no pointer to it; the holder that receives it deletes it
// later.
CBrain* CreateDamageBrain(XmlNode* description)
{
    return new CDamageBrain(description);
}
CBrain* CreateDieBrain(XmlNode* description)
{
    return new CDieBrain(description);
}
CBrain* CreateHelicopterDieBrain(XmlNode* description)
{
    return new CHelicopterDieBrain(description);
}
CBrain* CreateAsphyxiateBrain(XmlNode* description)
{
    return new CAsphyxiateBrain(description);
}
