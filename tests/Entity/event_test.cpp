/*
 * Checks how events travel from the event queue through an entity to its brains. Some tests push
 * heap events and call Dispatch, which depends on game.m_pEM; others call an entity's OnEvent with
 * events on the stack and leave the queue out. Brains record what they hear in a shared journal as
 * "tag:type number", such as "b:5" for damage heard in slot 2, so one comparison covers receivers,
 * order and count. The fixture needs the person table filled before Attach, and Attach before
 * brains are added.
 */
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CFactory.h"
#include "Entity/EventQueue.h"
#include "Entity/console_vars.h"
#include "Entity/entity_updates.h"
#include "core/GameMgr.h"
#include "entity_fixture.h"

#include <gtest/gtest.h>

using namespace entity_test;

namespace {

// A brain that pushes a follow-up event the first time it sees a Wander event.
class EchoBrain : public ProbeBrain {
public:
    using ProbeBrain::ProbeBrain;
    bool OnEvent(CEvent* event) override
    {
        // The flag limits a brain to one echo. The echo goes through the queue rather than
        // straight to OnEvent, so this brain records the Wander event (9) before the ping (10) it
        // caused.
        if (event->type == kWanderEvent && !m_echoed) {
            m_echoed = true;
            auto* echo = new CPingEvent();
            echo->target = GetOwner();
            GetEventQueue()->Push(echo);
        }
        return ProbeBrain::OnEvent(event);
    }

private:
    bool m_echoed = false;
};

// The player "p" in slot 0 and NPCs "a", "b", "c" in slots 1..3, each with a recording brain tagged with its
// letter.
class EventQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* file : { "persons/p.per", "persons/a.per", "persons/b.per", "persons/c.per" })
            m_persons.push_back(MakePerson(file));
        m_persons[0]->partyMember = 1;
        for (size_t i = 0; i < m_persons.size(); ++i)
            Models[i] = m_persons[i].get();
        PersonCount = 4;
        MainHeroIndex = 0;
        m_em = std::make_unique<CEntityManager>(PersonCount);
        m_em->Attach(Models);
        const char* tags[] = { "p", "a", "b", "c" };
        for (int i = 0; i < 4; ++i)
            Brains(i)->AddBrain(new EchoBrain(50, &m_journal, tags[i]));
        game.m_pEM = m_em.get();
    }
    void TearDown() override
    {
        // Dispatch depends on this pointer, so it is cleared before the manager goes. The manager
        // is freed here because its brains hold the journal's address, and m_journal, declared
        // after m_em, would otherwise be destroyed first.
        game.m_pEM = nullptr;
        PlayerUnvisible = 0;
        m_em.reset();
    }
    CEntity* E(int slot) { return m_em->GetEntity(slot); }
    CBrainAb* Brains(int slot) { return E(slot)->GetAbility<CBrainAb>(kBrainSlot); }
    CBehaviorAb* Behaviors(int slot) { return E(slot)->GetAbility<CBehaviorAb>(kBehaviorSlot); }

    DataFolder m_data;
    std::vector<std::unique_ptr<Person>> m_persons;
    std::unique_ptr<CEntityManager> m_em;
    Journal m_journal;
};

} // namespace

TEST_F(EventQueueTest, RoutingOfTargetedAndBroadcastEvents)
{
    // Two rules are combined: a broadcast skips its sender, and an unvisible player's Sound and
    // Dangerous events reach nobody. His damage is exempt: sent from slot 0 as a broadcast, it
    // skips p, and a, b and c each record type 5.
    const struct {
        const char* what;
        int type;
        int sender; // slot, -1 none
        int target; // slot, -1 broadcast
        bool unvisible;
        std::vector<std::string> delivered;
    } cases[] = {
        { "broadcast skips its sender", kSoundEvent, 1, -1, false, { "p:0", "b:0", "c:0" } },
        { "broadcast without sender reaches all", kDangerousEvent, -1, -1, false, { "p:1", "a:1", "b:1", "c:1" } },
        { "targeted", kDamageEvent, 1, 2, false, { "b:5" } },
        { "unvisible player's noise reaches nobody", kSoundEvent, 0, -1, true, {} },
        { "unvisible player's danger reaches nobody", kDangerousEvent, 0, -1, true, {} },
        { "unvisible player's damage still arrives", kDamageEvent, 0, -1, true, { "a:5", "b:5", "c:5" } },
        { "unvisible does not silence others", kSoundEvent, 1, -1, true, { "p:0", "b:0", "c:0" } },
        { "player's noise while visible", kSoundEvent, 0, -1, false, { "a:0", "b:0", "c:0" } },
    };
    for (const auto& c : cases) {
        m_journal.lines.clear();
        PlayerUnvisible = c.unvisible ? 1 : 0;
        // Any type other than Sound and Dangerous is created as Damage here, so a row with a new
        // type needs its own branch.
        CEvent* event = GetEventFactory().Create(c.type == kSoundEvent ? "Sound"
                : c.type == kDangerousEvent                            ? "Dangerous"
                                                                       : "Damage",
            nullptr);
        event->sender = c.sender >= 0 ? E(c.sender) : nullptr;
        event->target = c.target >= 0 ? E(c.target) : nullptr;
        GetEventQueue()->Push(event);
        GetEventQueue()->Dispatch();
        EXPECT_EQ(m_journal.lines, c.delivered) << c.what;
        EXPECT_EQ(GetEventQueue()->Size(), 0u) << c.what;
    }
}

TEST_F(EventQueueTest, EventsPushedDuringDispatchArriveInTheSameDispatch)
{
    // The queue holds Wander for a, then Sound for b, and a's ping is appended as the third. A
    // Dispatch limited to the events present at its start would leave the ping behind and Size at
    // 1.
    auto* wander = new CWanderEvent();
    wander->target = E(1);
    GetEventQueue()->Push(wander);
    auto* later = new CSoundEvent();
    later->target = E(2);
    GetEventQueue()->Push(later);
    GetEventQueue()->Dispatch();
    // a's echo comes after the events queued before it.
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "a:9", "b:0", "a:10" }));
    EXPECT_EQ(GetEventQueue()->Size(), 0u);
}

TEST_F(EventQueueTest, TargetedEventReachesAnEntityOutsideTheActiveList)
{
    // An entity not in the active list: made by hand for a slot the manager does not list.
    auto person = MakePerson("persons/outside.per");
    CEntity outside(person.get(), 9);
    outside.GetAbility<CBrainAb>(kBrainSlot)->AddBrain(new ProbeBrain(50, &m_journal, "x"));
    auto* event = new CDamageEvent();
    // The event holds the bare address, so the entity must live until Dispatch has run. The
    // broadcast behind it goes by the active list, which is why "x" records 5 but no 0.
    event->target = &outside;
    GetEventQueue()->Push(event);
    auto* broadcast = new CSoundEvent();
    GetEventQueue()->Push(broadcast);
    GetEventQueue()->Dispatch();
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "x:5", "p:0", "a:0", "b:0", "c:0" }));
}

TEST_F(EventQueueTest, WithoutEntityManagerEventsAreDroppedUndelivered)
{
    // E(1) still works because the fixture's own m_em keeps the entities. The event is not saved
    // for a later manager: Size drops to 0.
    game.m_pEM = nullptr;
    auto* event = new CDamageEvent();
    event->target = E(1);
    GetEventQueue()->Push(event);
    GetEventQueue()->Dispatch();
    EXPECT_TRUE(m_journal.lines.empty());
    EXPECT_EQ(GetEventQueue()->Size(), 0u);
}

TEST_F(EventQueueTest, EntityDropsEventsWithoutAnEnabledBehaviourHolder)
{
    CPingEvent ping;
    // The behaviour holder is the gate to the brains: disabled on a and absent on b, it keeps the
    // ping from brain holders that are themselves enabled.
    Behaviors(1)->Disable();
    E(1)->OnEvent(&ping);
    E(2)->DeleteAbility(kBehaviorSlot);
    E(2)->OnEvent(&ping);
    EXPECT_TRUE(m_journal.lines.empty());
    Brains(3)->Disable(); // a disabled brain holder hears nothing, the behaviour still does
    E(3)->OnEvent(&ping);
    EXPECT_TRUE(m_journal.lines.empty());
}

TEST_F(EventQueueTest, LockedEntityHearsOnlyItsHeadAndSpeakerBrainsUnlessDamagePasses)
{
    CBrainAb* brains = Brains(1);
    brains->AddBrain(new ProbeBrain(kHeadBrainType, &m_journal, "head"));
    brains->AddBrain(new ProbeBrain(kSpeakerBrainType, &m_journal, "speaker"));
    Behaviors(1)->SetLocked(true);
    CPingEvent ping;
    CSpeakerEvent speaker;
    CDamageEvent damage;
    CDeathRequestEvent death;
    for (CEvent* event : std::initializer_list<CEvent*> { &ping, &speaker, &damage, &death })
        E(1)->OnEvent(event);
    // The ping goes to the head alone, the speaker event to the speaker alone, and damage and
    // death request to nobody, so four events leave two lines.
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "head:10", "speaker:3" }));

    m_journal.lines.clear();
    Behaviors(1)->SetDamagePassesWhileLocked(true);
    brains->Disable(); // forced events pass a disabled brain holder too
    for (CEvent* event : std::initializer_list<CEvent*> { &ping, &damage, &death })
        E(1)->OnEvent(event);
    // Damage (5) and death request (4) now go to all three brains in the order they were added,
    // while the ping still stops at the head: 1 + 3 + 3 = 7 lines.
    EXPECT_EQ(m_journal.lines,
        (std::vector<std::string> { "head:10", "a:5", "head:5", "speaker:5", "a:4", "head:4", "speaker:4" }));
}

TEST_F(EventQueueTest, FirstBrainThatUsesTheEventEndsTheOffer)
{
    // The last argument makes this probe report the event as used. Brains are asked in the order
    // they were added, so "late" is not reached.
    Brains(1)->AddBrain(new ProbeBrain(51, &m_journal, "keeper", true));
    Brains(1)->AddBrain(new ProbeBrain(52, &m_journal, "late"));
    CSoundEvent sound;
    E(1)->OnEvent(&sound);
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "a:0", "keeper:0" }));
}

TEST_F(EventQueueTest, PostUpdateHandsEveryActiveEntityAPing)
{
    PostUpdateActiveEntities(*m_em);
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "p:10", "a:10", "b:10", "c:10" }));
}

TEST(CEvent, SpeakerLineIsLowerCasedAndHearingHasAnInclusiveLimit)
{
    CSpeakerEvent speaker;
    speaker.SetData({ "DEATH Cry", true });
    EXPECT_EQ(speaker.data.line, "death cry");
    EXPECT_TRUE(speaker.data.force);

    // The source is at the origin, so listenerX is the distance. With radius 0 the limit falls
    // from 2100 to 20 x 100 = 2000, and a limit of 0 still admits a listener at distance 0.
    const struct {
        float listenerX;
        float radius;
        float hearDistance;
        bool heard;
    } cases[] = {
        { 2100.0f, 100.0f, 20.0f, true }, // exactly at hear distance x 100 + radius
        { 2099.5f, 100.0f, 20.0f, true },
        { 2100.5f, 100.0f, 20.0f, false },
        { 2000.0f, 0.0f, 20.0f, true },
        { 2000.5f, 0.0f, 20.0f, false },
        { 0.0f, 0.0f, 0.0f, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanHearEvent(vector3(0.0f, 0.0f, 0.0f), c.radius, vector3(c.listenerX, 0.0f, 0.0f), c.hearDistance),
            c.heard)
            << c.listenerX << " " << c.radius;

    const CDamageEvent damage;
    EXPECT_EQ(damage.data.damageKind, 5);
    EXPECT_EQ(damage.data.hitPart, 0xFFFFFFFFu);
    const CSufferEvent suffer;
    EXPECT_EQ(suffer.data.variant, 1);
    const CInteractiveObjectEvent io;
    EXPECT_EQ(io.data.index, -1);
    EXPECT_EQ(io.data.indexB, -1);
}
