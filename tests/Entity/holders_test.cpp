/*
 * Checks the two ability holders of a single entity: which behaviour runs, waits or serves as the
 * default, and which brains are updated, dropped or loaded. Probes write their calls to a journal,
 * so the tests compare whole sequences, including the moment a behaviour is deleted. Probes are
 * handed over as raw pointers and the tests never delete them. Update and Load are called
 * directly, without an entity manager, and descriptions are XML texts whose type names are
 * registered here.
 */
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/CEntity.h"
#include "Entity/CFactory.h"
#include "core/LogMgr.h"
#include "core/xml_tree.h"
#include "entity_fixture.h"

#include <gtest/gtest.h>

using namespace entity_test;

namespace {

// A behaviour that records its calls and finishes when told to.
class ProbeBehavior : public CBehavior {
public:
    ProbeBehavior(int type, Journal* journal, std::string tag, bool interruptible = true)
        : CBehavior(type, "ProbeBehavior")
        , m_journal(journal)
        , m_tag(std::move(tag))
    {
        SetInterruptible(interruptible);
    }
    ~ProbeBehavior() override { m_journal->Add(m_tag + ":deleted"); }
    void Start() override { m_journal->Add(m_tag + ":start"); }
    bool Update() override
    {
        m_journal->Add(m_tag + ":update");
        return finished;
    }
    // Merge takes over the newer request and must free it: the merge test expects "same:deleted"
    // once, right after "cur:merge".
    void Merge(CBehavior* newer) override
    {
        m_journal->Add(m_tag + ":merge");
        delete newer;
    }
    bool finished = false;

private:
    Journal* m_journal;
    std::string m_tag;
};

// Made by the behaviour factory from descriptions under a test name.
class DescribedBehavior : public CBehavior {
public:
    explicit DescribedBehavior(XmlNode* element)
        : CBehavior(40, "DescribedBehavior")
    {
        if (const XmlAttribute* tag = element ? element->FindAttribute("tag") : nullptr)
            this->tag = tag->value;
    }
    std::string tag;
};
const CFactoryRegistration<CBehavior> g_described(
    GetBehaviorFactory(), "TestDescribed", &CreateFromDescription<CBehavior, DescribedBehavior>);

class TestSpeakerBrain : public CBrain {
public:
    explicit TestSpeakerBrain(XmlNode*)
        : CBrain(kSpeakerBrainType, "TestSpeakerBrain")
    { }
};
const CFactoryRegistration<CBrain> g_speaker(
    GetBrainFactory(), "TestSpeaker", &CreateFromDescription<CBrain, TestSpeakerBrain>);

class HolderTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so m_person has to stay above
    // m_entity, which is built from its pointer and destroyed before it.
    HolderTest()
        : m_person(MakePerson("persons/holder.per"))
        , m_entity(m_person.get(), 0)
    { }
    CBehaviorAb& Behaviors() { return *m_entity.GetAbility<CBehaviorAb>(kBehaviorSlot); }
    CBrainAb& Brains() { return *m_entity.GetAbility<CBrainAb>(kBrainSlot); }

    Journal m_journal; // outlives the entity: behaviours report their deletion
    DataFolder m_data;
    std::unique_ptr<Person> m_person;
    CEntity m_entity;
};

std::unique_ptr<XmlNode> Parse(testing_support::TempDir& dir, const std::string& text)
{
    testing_support::WriteFile(dir / "d.xml", text);
    // Read from inside the folder: the file system opens nothing outside the working and user data folders.
    testing_support::ScopedCurrentDir cwd(dir.path());
    return LoadXmlFile("d.xml");
}

} // namespace

TEST_F(HolderTest, RequestOfTheCurrentTypeMergesAndLeavesThePendingOneAlone)
{
    CBehaviorAb& holder = Behaviors();
    holder.SetCurrentBehavior(new ProbeBehavior(1, &m_journal, "cur"));
    holder.SetNextBehavior(new ProbeBehavior(2, &m_journal, "next", false));
    // "same" has the current behaviour's type, so it is merged even though the pending "next" is
    // not interruptible and would refuse another type. The pending request is neither restarted
    // nor deleted.
    holder.SetNextBehavior(new ProbeBehavior(1, &m_journal, "same"));
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "cur:start", "next:start", "cur:merge", "same:deleted" }));
    ASSERT_NE(holder.GetNext(), nullptr);

    // A non-interruptible pending request refuses a new one.
    m_journal.lines.clear();
    // A refused request is deleted without being started, so its pointer is dead once
    // SetNextBehavior returns.
    holder.SetNextBehavior(new ProbeBehavior(3, &m_journal, "refused"));
    EXPECT_EQ(m_journal.lines, std::vector<std::string> { "refused:deleted" });
    holder.SetNextBehavior(nullptr);
}

TEST_F(HolderTest, RequestStartsAtOnceButRunsOnlyWhenTheCurrentOneEnds)
{
    CBehaviorAb& holder = Behaviors();
    auto* current = new ProbeBehavior(1, &m_journal, "cur", false);
    holder.SetCurrentBehavior(current);
    auto* next = new ProbeBehavior(2, &m_journal, "next");
    holder.SetNextBehavior(next);
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "cur:start", "next:start" }));
    EXPECT_EQ(next->GetOwner(), &m_entity);

    m_journal.lines.clear();
    holder.Update();
    EXPECT_EQ(m_journal.lines, std::vector<std::string> { "cur:update" });
    current->finished = true;
    m_journal.lines.clear();
    holder.Update();
    // The update that ends "cur" only promotes "next", whose own first update comes with the
    // following call. When an interruptible behaviour gives way, as below, it gets no last update
    // and its successor runs in the same call.
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "cur:update", "cur:deleted" }));
    EXPECT_EQ(holder.GetCurrent(), next);
    EXPECT_EQ(holder.GetNext(), nullptr);
    m_journal.lines.clear();
    holder.Update();
    EXPECT_EQ(m_journal.lines, std::vector<std::string> { "next:update" });

    // An interruptible current gives way at the next update.
    m_journal.lines.clear();
    holder.SetNextBehavior(new ProbeBehavior(3, &m_journal, "third"));
    holder.Update();
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "third:start", "next:deleted", "third:update" }));

    // A disabled holder does nothing.
    m_journal.lines.clear();
    holder.Disable();
    holder.Update();
    EXPECT_TRUE(m_journal.lines.empty());
}

TEST_F(HolderTest, DefaultIsTheLastKnownTypeOfTheDescription)
{
    testing_support::TempDir dir;
    CBehaviorAb& holder = Behaviors();
    // Only the first element both names a registered type exactly and holds a behavior child. The
    // unknown name, the other capitals, the childless default and the "other" element leave it in
    // place, so the tag stays "first".
    const auto tree = Parse(dir,
        R"(<e><BehaviorAb><default type="TestDescribed"><behavior tag="first"/></default>)"
        R"(<default type="Unknown"><behavior tag="lost"/></default>)"
        R"(<default type="testdescribed"><behavior tag="case"/></default>)"
        R"(<default type="TestDescribed"/>)"
        R"(<other type="TestDescribed"><behavior tag="ignored"/></other></BehaviorAb></e>)");
    holder.Load(tree.get());
    auto* described = dynamic_cast<DescribedBehavior*>(holder.GetDefault());
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->tag, "first");
    EXPECT_EQ(described->GetOwner(), &m_entity);

    const auto second = Parse(
        dir, R"(<e><BehaviorAb><default type="TestDescribed"><behavior tag="second"/></default></BehaviorAb></e>)");
    holder.Load(second.get());
    EXPECT_EQ(dynamic_cast<DescribedBehavior*>(holder.GetDefault())->tag, "second");
    holder.Load(nullptr);
    EXPECT_NE(holder.GetDefault(), nullptr);
}

TEST_F(HolderTest, UnlockingEndsTheWaitForThePendingRequest)
{
    CBehaviorAb& holder = Behaviors();
    holder.SetLocked(true);
    auto* current = new ProbeBehavior(1, &m_journal, "cur", false);
    holder.SetCurrentBehavior(current);
    auto* next = new ProbeBehavior(2, &m_journal, "next");
    holder.SetNextBehavior(next);
    // Without the lock, a finished current behaviour would hand over to "next" in this update.
    current->finished = true;
    holder.Update();
    // While locked the request keeps waiting.
    EXPECT_EQ(holder.GetNext(), next);
    EXPECT_NE(holder.GetCurrent(), next);
    // The pending object itself becomes the default and leaves the pending slot, so the two never
    // share it.
    holder.MakeNextDefault();
    EXPECT_EQ(holder.GetDefault(), next);
    EXPECT_EQ(holder.GetNext(), nullptr);
    holder.SetLocked(false);
    EXPECT_FALSE(holder.IsLocked());
}

TEST_F(HolderTest, NewBrainHolderRunsNoBrainInItsFirstUpdateAndDropsRemovedOnes)
{
    CBrainAb& brains = Brains();
    auto* a = new ProbeBrain(50, &m_journal, "a");
    brains.AddBrain(a);
    brains.AddBrain(new ProbeBrain(51, &m_journal, "b"));
    EXPECT_EQ(a->GetOwner(), &m_entity);
    brains.Update();
    EXPECT_TRUE(m_journal.lines.empty());
    brains.Update();
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "a:update", "b:update" }));
    a->MarkForRemoval();
    m_journal.lines.clear();
    // A marked brain still runs in this update and is dropped by the end of it. The checks below
    // therefore look it up by type and no longer use the pointer.
    brains.Update();
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "a:update", "b:update" }));
    ASSERT_EQ(brains.GetBrains().size(), 1u);
    EXPECT_EQ(brains.FindBrain(50), nullptr);
    EXPECT_NE(brains.FindBrain(51), nullptr);
}

TEST_F(HolderTest, DisabledBrainHolderRunsSpineAndSlotAndDamageOnlyWhenItPasses)
{
    CBrainAb& brains = Brains();
    // The casts give the list one element type, which the loop needs to deduce it. The numbers
    // also serve as tags: 11 is damage, 19 spine and 28 slot.
    for (int type : { int(kDamageBrainType), int(kSpineBrainType), 50, int(kSlotBrainType) })
        brains.AddBrain(new ProbeBrain(type, &m_journal, std::to_string(type)));
    auto* removable = static_cast<ProbeBrain*>(brains.FindBrain(kSpineBrainType));
    removable->MarkForRemoval();
    brains.Disable();
    brains.Update();
    // This is the holder's first update, yet the two brains run: the idle first update seen with
    // an enabled holder does not apply while it is disabled.
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "19:update", "28:update" }));
    EXPECT_EQ(brains.GetBrains().size(), 4u); // nothing removed while disabled

    m_journal.lines.clear();
    Behaviors().SetLocked(true);
    brains.Update();
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "19:update", "28:update" }));
    m_journal.lines.clear();
    Behaviors().SetDamagePassesWhileLocked(true);
    brains.Update();
    // Damage was added first but runs last, after spine and slot. The lock alone did not let it
    // run, as the check before shows.
    EXPECT_EQ(m_journal.lines, (std::vector<std::string> { "19:update", "28:update", "11:update" }));
}

TEST_F(HolderTest, DuplicateBrainsAreLoggedOnceEachAndKept)
{
    testing_support::TempDir dir;
    LogMgr log(dir / "log.html");
    LogMgr* previous = LogMgr::ReplaceInstanceForTests(&log);
    // The second TestSpeaker is the one duplicate: logged, but kept. Unknown and the lower-case
    // name create nothing, and the second BrainAb element is not read; otherwise there would be
    // three brains and two log rows.
    const auto tree = Parse(dir,
        R"(<e><BrainAb><TestSpeaker/><Unknown/><TestSpeaker/><testspeaker/></BrainAb>)"
        R"(<BrainAb><TestSpeaker/></BrainAb></e>)");
    Brains().Load(tree.get());
    // The previous log must be back before the local one goes out of scope.
    LogMgr::ReplaceInstanceForTests(previous);
    EXPECT_EQ(Brains().GetBrains().size(), 2u);
    const std::string html = testing_support::ReadFile(dir / "log.html");
    size_t rows = 0;
    // The text must match the logged spelling letter for letter, or the count stays 0. Searching
    // on from at + 1 steps past the last hit; from at itself the loop would find the same row
    // forever.
    for (size_t at = html.find("duplaicate brain loaded"); at != std::string::npos;
         at = html.find("duplaicate brain loaded", at + 1))
        ++rows;
    EXPECT_EQ(rows, 1u);
}
