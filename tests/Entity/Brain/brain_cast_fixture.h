// A small cast under a real entity manager for the brain tests: the hero (player, group 1) in slot 0, the
// NPC under test (group 2, brains from its description) in slot 1, a team-mate (group 2) in slot 2 and an
// enemy (group 3) in slot 3. The NPC hears 20 m with its unarmed weapon group.
#pragma once

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/EventQueue.h"
#include "core/GameMgr.h"
#include "entity_fixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace brain_test {

constexpr int kHero = 0, kNpc = 1, kMate = 2, kFoe = 3;

// A brain that keeps a copy of every event it is offered and answers `consume`.
class RecorderBrain : public CBrain {
public:
    explicit RecorderBrain(bool consume = false)
        : CBrain(60, "RecorderBrain")
        , m_consume(consume)
    { }
    bool OnEvent(CEvent* event) override
    {
        types.push_back(event->type);
        if (event->type == kSufferEvent)
            suffers.push_back(static_cast<CSufferEvent*>(event)->data);
        if (event->type == kQuestionEvent) {
            const auto& q = static_cast<CQuestionEvent*>(event)->data;
            questions.push_back(q.question);
            if (q.argument)
                knockDowns.push_back(*static_cast<const TDamageDesc*>(q.argument));
        }
        return m_consume;
    }
    std::vector<int> types;
    std::vector<TSufferDesc> suffers;
    std::vector<int> questions;
    std::vector<TDamageDesc> knockDowns;

private:
    bool m_consume;
};

// A behaviour of any type id that does nothing: it stands for the behaviour a brain looks at.
class StandInBehavior : public CBehavior {
public:
    explicit StandInBehavior(int type, bool interruptible = true)
        : CBehavior(type, "StandInBehavior")
    {
        SetInterruptible(interruptible);
    }
    bool Update() override { return false; }
};

// The speaker lines queued so far, in order.
inline std::vector<std::string> QueuedLines()
{
    std::vector<std::string> lines;
    for (CEvent* e : GetEventQueue()->Events())
        if (e->type == kSpeakerEvent)
            lines.push_back(static_cast<CSpeakerEvent*>(e)->data.line);
    return lines;
}

class BrainFixture : public ::testing::Test {
protected:
    // The NPC's description gets the brain elements and the parameter attributes given; a recorder brain is
    // added behind its brains. The hero's description gets `heroBrains`.
    void Build(const std::string& brains, const std::string& rpg = R"(HP="100")", const std::string& heroBrains = "")
    {
        m_data.Write("persons/mhero.xml",
            R"(<hero group="1"><RpgAb HP="100" Armor="-1" /><BrainAb>)" + heroBrains + "</BrainAb></hero>");
        m_data.Write("persons/npc.xml",
            "<npc group=\"2\"><RpgAb " + rpg + " /><PerceptionAb><nowpn hear=\"20\" /></PerceptionAb><BrainAb>" + brains
                + "</BrainAb></npc>");
        m_data.Write("persons/mate.xml", R"(<mate group="2"><RpgAb HP="100" /></mate>)");
        m_data.Write("persons/foe.xml", R"(<foe group="3"><RpgAb HP="100" /></foe>)");
        for (const char* file : { "persons/hero.per", "persons/npc.per", "persons/mate.per", "persons/foe.per" })
            m_persons.push_back(entity_test::MakePerson(file));
        m_persons[kHero]->partyMember = 1;
        for (size_t i = 0; i < m_persons.size(); ++i)
            Models[i] = m_persons[i].get();
        PersonCount = int(m_persons.size());
        MainHeroIndex = kHero;
        m_em = std::make_unique<CEntityManager>(PersonCount);
        m_em->Attach(Models);
        game.m_pEM = m_em.get();
        recorder = new RecorderBrain();
        Brains(kNpc)->AddBrain(recorder);
        // The holders' first update only marks them started.
        for (int slot : { kHero, kNpc })
            Brains(slot)->Update();
    }
    void TearDown() override
    {
        GetEventQueue()->Clear();
        game.m_pEM = nullptr;
        m_em.reset();
    }
    CEntity* E(int slot) { return m_em->GetEntity(slot); }
    CBrainAb* Brains(int slot) { return E(slot)->GetAbility<CBrainAb>(kBrainSlot); }
    CBehaviorAb* Behaviors(int slot) { return E(slot)->GetAbility<CBehaviorAb>(kBehaviorSlot); }
    CRpgAb* Rpg(int slot) { return E(slot)->GetAbility<CRpgAb>(kRpgSlot); }
    // The queued death requests.
    static std::vector<CDeathRequestEvent*> QueuedDeathRequests()
    {
        std::vector<CDeathRequestEvent*> requests;
        for (CEvent* e : GetEventQueue()->Events())
            if (e->type == kDeathRequestEvent)
                requests.push_back(static_cast<CDeathRequestEvent*>(e));
        return requests;
    }

    entity_test::DataFolder m_data;
    std::vector<std::unique_ptr<Person>> m_persons;
    std::unique_ptr<CEntityManager> m_em;
    RecorderBrain* recorder = nullptr; // owned by the NPC's brain holder
};

} // namespace brain_test
