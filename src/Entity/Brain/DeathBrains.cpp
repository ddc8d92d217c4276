#include "Entity/Brain/DeathBrains.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior/console_vars.h"
#include "Entity/Behavior/die_behavior.h"
#include "Entity/Brain/ai_services.h"
#include "Entity/Brain/brain_registry.h"
#include "Entity/CEntity.h"
#include "Entity/EventQueue.h"
#include "core/console_vars.h"
#include "persons/person.h"
#include "persons/person_stats.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kStamina = 72, kShootCriticalDamage = 57, kFatalityThreshold = 58, kBoomCriticalDamage = 59;
constexpr int kAnimSufferDamage = 56;

// The "Bip01 Head" bone of the entity's person's mesh; -1 none.
int HeadBone(const CEntity* entity)
{
    const Person* p = entity ? entity->GetPerson() : nullptr;
    const Mesh* m = p && p->meshIndex >= 0 && p->meshIndex < kMeshSlots ? Meshes[p->meshIndex] : nullptr;
    return m ? FindMeshBone("Bip01 Head", m) : -1;
}

// Unit vector from the killer's person to the victim's; zero without either.
vector3 AwayFrom(const CEntity* killer, const CEntity* victim)
{
    const Person* k = killer ? killer->GetPerson() : nullptr;
    const Person* v = victim ? victim->GetPerson() : nullptr;
    if (!k || !v)
        return vector3();
    vector3 u = v->position - k->position;
    u.normalize();
    return u;
}

void PostRequest(CEntity* victim, CEntity* killer, TDeathRequestDesc desc)
{
    StopEntitySpeech(victim);
    auto* speech = new CSpeakerEvent();
    TSpeakerDesc line;
    line.line = "DEATH";
    speech->SetData(line);
    speech->sender = victim;
    speech->target = victim;
    GetEventQueue()->Push(speech);
    auto* request = new CDeathRequestEvent();
    request->SetData(desc);
    request->sender = killer;
    request->target = victim;
    GetEventQueue()->Push(request);
}

bool IsCritical(const TDamageDesc& d, const CRpgAb& rpg)
{
    if (d.damageKind == 0 || d.damageKind == 3 || d.damageKind == 4)
        return d.amount > rpg.GetParamFloat(kShootCriticalDamage);
    if (d.damageKind == 2)
        return d.amount > rpg.GetParamFloat(kBoomCriticalDamage);
    return false;
}

} // namespace

// ---- Death requests ----

void PostDeathRequest(CEntity* victim, CEntity* killer, const TDamageDesc* damage)
{
    TDeathRequestDesc desc;
    desc.damages.push_back(damage ? TDeathDamageDesc(*damage) : TDeathDamageDesc());
    PostRequest(victim, killer, std::move(desc));
}

void PostDeathRequestFromEvents(CEntity* victim, CEntity* killer, const std::vector<CDamageEvent>& events)
{
    TDeathRequestDesc desc;
    for (const CDamageEvent& e : events)
        desc.damages.emplace_back(e.data);
    // A last push on the head, away from the killer and down.
    TDeathDamageDesc last;
    const int head = HeadBone(victim);
    last.hitPart = head < 0 ? 0xFFFFFFFFu : uint32_t(head);
    vector3 direction = AwayFrom(killer, victim) * 10.0f - vector3(0.0f, 1.0f, 0.0f);
    direction.normalize();
    last.direction = direction;
    last.force = 1000.0f;
    desc.damages.push_back(last);
    PostRequest(victim, killer, std::move(desc));
}

// ---- The damage brain ----

CDamageBrain::CDamageBrain()
    : CBrain(kDamageBrainType, "CDamageBrain")
    , m_retarget(3.0f)
{ }

bool CDamageBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kDamageEvent)
        return false;
    if (m_owner && m_owner->IsPlayer() && HeroGodMode())
        return false;
    m_events.push_back(*static_cast<CDamageEvent*>(event));
    return false; // later brains and the behaviour see it too
}

void CDamageBrain::Update()
{
    CRpgAb* rpg = m_owner ? m_owner->GetAbility<CRpgAb>(kRpgSlot) : nullptr;
    if (!rpg)
        return; // the events wait
    const bool player = m_owner->IsPlayer();
    if (player) {
        const float factor = Difficulty == 0 ? 0.85f : Difficulty == 2 ? 1.15f : 1.0f;
        for (CDamageEvent& e : m_events) {
            const float a = e.data.amount * factor;
            float d = a - DamageReduction;
            if (d <= 0.0f)
                d = std::min(a, HeroMinimumDamage());
            e.data.amount = d;
        }
    }
    if (!rpg->IsDead()) {
        bool died = false, critical = false, belowFatality = false, nearHit = false;
        float total = 0.0f, lastHealth = 0.0f;
        CEntity* attacker = nullptr;
        const CDamageEvent* criticalEvent = nullptr;
        for (CDamageEvent& e : m_events) {
            TDamageDesc& d = e.data;
            if (d.damageKind == 1)
                continue;
            float h = d.amount;
            if (d.damageKind == 3)
                nearHit = true;
            CEntity* sender = e.sender;
            if (player && sender && sender->GetGroup() != m_owner->GetGroup())
                FailUndamagedKillBet();
            if (sender == m_owner && player) {
                attacker = sender;
                continue;
            }
            if (sender && sender != m_owner && sender->GetGroup() == m_owner->GetGroup())
                h = 0.0f; // friendly fire takes no health
            float armourPart = 0.0f, healthPart = h;
            const float armour = rpg->GetParamFloat(kRpgArmor);
            if (armour > 0.0f) {
                armourPart = 0.75f * h;
                healthPart = 0.25f * h;
                if (armourPart > armour) {
                    healthPart += armourPart - armour;
                    armourPart = armour;
                }
            }
            if (!player && sender && sender->IsPlayer() && KillerMode)
                healthPart = 100000.0f;
            total += healthPart;
            rpg->SetParamFloat(kRpgArmor, armour - armourPart);
            rpg->SetParamFloat(kRpgHP, rpg->GetParamFloat(kRpgHP) - healthPart);
            rpg->SetParamFloat(kStamina, rpg->GetParamFloat(kStamina) - d.amount2);
            if (rpg->GetParamFloat(kRpgHP) <= 0.0f) {
                rpg->SetParamFloat(kRpgHP, -1.0f);
                died = true;
                if (sender && sender->IsPlayer())
                    DecreaseDynamicDamage();
            } else if (IsCritical(d, *rpg)) {
                critical = true;
                criticalEvent = &e;
                const int head = HeadBone(m_owner);
                d.hitPart = head < 0 ? 0xFFFFFFFFu : uint32_t(head);
                const vector3 u = AwayFrom(sender, m_owner);
                vector3 direction = d.direction;
                direction.normalize();
                direction = direction + u * 10.0f - vector3(0.0f, 1.0f, 0.0f);
                direction.normalize();
                d.direction = direction;
                d.force = 1000.0f;
                if (sender && sender->GetPerson() && m_owner->GetPerson()) {
                    vector3 w = m_owner->GetPerson()->position - sender->GetPerson()->position;
                    w.setLength(200.0f);
                    w.y -= 50.0f;
                    w.normalize();
                    d.direction = w;
                }
            }
            d.amount = healthPart;
            lastHealth = healthPart;
            if (rpg->GetParamFloat(kStamina) <= 0.0f)
                rpg->SetParamFloat(kStamina, -1.0f);
            if (rpg->GetParamFloat(kRpgArmor) <= 0.0f)
                rpg->SetParamFloat(kRpgArmor, -1.0f);
            if (!rpg->IsDead() && rpg->GetParamFloat(kFatalityThreshold) > rpg->GetParamFloat(kRpgHP))
                belowFatality = true;
            attacker = sender;
        }
        TSufferDesc suffer;
        suffer.value = lastHealth;
        suffer.react = nearHit ? 1 : 0;
        int kind = 0;
        if (died) {
            PostDeathRequestFromEvents(m_owner, attacker, m_events);
        } else if (belowFatality && HasSufferAnimation(m_owner, "suffer_fatality", nearHit)) {
            kind = 4;
        } else if (critical && criticalEvent) {
            auto* behaviors = m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot);
            CQuestionEvent question;
            TQuestionDesc q;
            q.question = 3;
            q.argument = const_cast<TDamageDesc*>(&criticalEvent->data);
            question.SetData(q);
            question.sender = m_owner;
            question.target = m_owner;
            m_owner->OnEvent(&question);
            if (question.data.answer == 0 && behaviors)
                behaviors->SetNextBehavior(CreateCriticalDamageBehavior(criticalEvent->data));
        } else if (total > rpg->GetParamFloat(kAnimSufferDamage)) {
            SetBattleState(m_owner, true);
            kind = HasSufferAnimation(m_owner, "suffer_anim", nearHit) ? 2 : 1;
        } else if (total > 1.1920929e-7f) {
            kind = 1;
        }
        suffer.variant = kind;
        if (kind != 0) {
            // Retarget: no battle behaviour exists to take the attacker as its enemy yet.
            if (m_retarget.running && m_retarget.Update() && attacker)
                m_retarget.Restart();
            CSufferEvent event;
            event.SetData(suffer);
            event.sender = attacker ? attacker : m_owner;
            event.target = m_owner;
            m_owner->OnEvent(&event);
        }
    }
    m_events.clear();
}

// ---- The die brain ----

CDieBrain::CDieBrain()
    : CBrain(kDieBrainType, "CDieBrain")
{ }

bool CDieBrain::OnEvent(CEvent* event)
{
    if (!event || event->type != kDeathRequestEvent)
        return false;
    auto* behaviors = m_owner ? m_owner->GetAbility<CBehaviorAb>(kBehaviorSlot) : nullptr;
    if (!behaviors)
        return true;
    const CRpgAb* rpg = m_owner->GetAbility<CRpgAb>(kRpgSlot);
    if (event->sender && event->sender->IsPlayer() && rpg && rpg->GetParam(111) && rpg->GetParam(111)->boolValue)
        CountNpcKillBets();
    const CBehavior* current = behaviors->GetCurrent();
    if (current && current->GetType() == kDieBehaviorType)
        return true;
    if (current && !current->IsInterruptible()) {
        behaviors->DeleteCurrent();
        behaviors->DeleteNext();
    }
    behaviors->SetNextBehavior(CreateDieBehavior(static_cast<CDeathRequestEvent*>(event)));
    return true;
}

CBrain* CreateDamageBrain(XmlNode* description)
{
    return new CDamageBrain(description);
}
CBrain* CreateDieBrain(XmlNode* description)
{
    return new CDieBrain(description);
}
