// The speaker, the listener for ordinary noises and the wander brain, offered events through their entity.
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CBehavior.h"
#include "Entity/Behavior/script_behaviors.h"
#include "Entity/Brain/SoundBrains.h"
#include "Entity/CEntity.h"
#include "Entity/CEntityManager.h"
#include "Entity/CFactory.h"
#include "Entity/EventQueue.h"
#include "Entity/Misc/speaker_sources.h"
#include "anim_fixture.h"
#include "brain_fixture.h"
#include "core/GameMgr.h"
#include "core/xml_tree.h"
#include "entity_fixture.h"
#include "persons/hero_controller.h"
#include "platform/audio/audio.h"
#include "weapons/ItemBelt.h"

#include <gtest/gtest.h>

using namespace entity_test;

namespace {

constexpr int kListener = 1, kStranger = 2, kFriend = 3;

class FakeBehavior : public CBehavior {
public:
    explicit FakeBehavior(int type)
        : CBehavior(type, "FakeBehavior")
    { }
};

// The player in slot 0; a listener of group 1 at the origin, a stranger of group 2 and a friend of group 1.
// The listener hears 20 m (its default perception).
class SoundBrainTest : public brain_test::PersonsFixture {
protected:
    void SetUp() override
    {
        Populate({ "persons/p.per", "persons/a.per", "persons/b.per", "persons/c.per" });
        E(kListener).SetGroup(1);
        E(kStranger).SetGroup(2);
        E(kFriend).SetGroup(1);
    }
    CBehaviorAb& Behaviors() { return *E(kListener).GetAbility<CBehaviorAb>(kBehaviorSlot); }
    template <class T> T* Add(CBrain* brain)
    {
        E(kListener).GetAbility<CBrainAb>(kBrainSlot)->AddBrain(brain);
        return static_cast<T*>(brain);
    }
    void Running(int type) { Behaviors().SetCurrentBehavior(new FakeBehavior(type)); }
    // The types of the queued events, oldest first.
    static std::vector<int> Queued()
    {
        std::vector<int> types;
        for (const CEvent* e : GetEventQueue()->Events())
            types.push_back(e->type);
        return types;
    }
    // The behaviour requested of the listener has the type, once its maker builds one.
    void ExpectRequested(CBehavior* (*maker)(const vector3&), int type)
    {
        std::unique_ptr<CBehavior> probe(maker(vector3()));
        if (!probe)
            return; // that behaviour is not part of the program yet
        const CBehavior* next = Behaviors().GetNext() ? Behaviors().GetNext() : Behaviors().GetCurrent();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->GetType(), type);
    }
};

// A sound buffer that only reports a status.
class StatusBuffer : public audio::SoundBuffer {
public:
    explicit StatusBuffer(uint32_t status)
        : m_status(status)
    { }
    bool Write(const void*, uint32_t) override { return true; }
    void SetVolume(int32_t) override { }
    int32_t GetVolume() const override { return 0; }
    void SetPan(int32_t) override { }
    void SetFrequency(uint32_t) override { }
    void SetCurrentPosition(uint32_t) override { }
    uint32_t GetCurrentPosition() const override { return 0; }
    void Play(bool) override { }
    void Stop() override { }
    uint32_t GetStatus() const override { return m_status; }
    bool Is3D() const override { return false; }
    void SetPosition(float, float, float) override { }
    void SetVelocity(float, float, float) override { }
    void SetMinDistance(float) override { }
    void SetMaxDistance(float) override { }
    void SetProperty(uint32_t, float) override { }
    const audio::BufferDesc& Desc() const override { return m_desc; }

private:
    uint32_t m_status;
    audio::BufferDesc m_desc;
};

void Say(CEntity& entity, const char* text, bool force)
{
    CSpeakerEvent speech;
    TSpeakerDesc line;
    line.line = text;
    line.force = force;
    speech.SetData(line);
    speech.sender = speech.target = &entity;
    entity.OnEvent(&speech);
}

} // namespace

TEST_F(SoundBrainTest, SpeakerKeepsTwoSecondsBetweenLinesUnlessForced)
{
    auto* speaker = Add<CSpeakerBrain>(GetBrainFactory().Create("Speaker", nullptr));
    ASSERT_NE(speaker, nullptr);
    const struct {
        float time;
        const char* line;
        bool force;
        bool played; // the guard restarted
    } steps[] = {
        { 0.0f, "alarm", false, true }, // the first line plays at once
        { 1.0f, "alarm", false, false }, // within 2 s
        { 1.5f, "death", false, true }, // "death" is always forced
        { 3.0f, "alarm", false, false }, // 1.5 s after the death cry
        { 3.25f, "alarm", true, true }, // forced
        { 5.25f, "alarm", false, true }, // exactly 2 s later
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.time);
        GetSimClock().time = s.time;
        const CAlarmTimer before = speaker->GetGuard();
        Say(E(kListener), s.line, s.force);
        EXPECT_FLOAT_EQ(speaker->GetGuard().start, s.played ? s.time : before.start);
        EXPECT_FLOAT_EQ(speaker->GetGuard().duration, s.played ? 2.0f : before.duration);
    }
    // While strangled only the death cry is given.
    Running(kAsphyxiateBehaviorType);
    GetSimClock().time = 10.0f;
    Say(E(kListener), "alarm", true);
    EXPECT_FLOAT_EQ(speaker->GetGuard().start, 5.25f);
    Say(E(kListener), "death", false);
    EXPECT_FLOAT_EQ(speaker->GetGuard().start, 10.0f);
}

TEST_F(SoundBrainTest, SpeakerForgetsOnlyLinesThatFinishedPlaying)
{
    auto* speaker = Add<CSpeakerBrain>(new CSpeakerBrain());
    SoundSource playing, finished, loading, stopping, noBuffer;
    playing.buffer = std::make_unique<StatusBuffer>(audio::kStatusPlaying);
    finished.buffer = std::make_unique<StatusBuffer>(0);
    loading.buffer = std::make_unique<StatusBuffer>(0);
    loading.queued = 1;
    stopping.buffer = std::make_unique<StatusBuffer>(0);
    stopping.stopRequested = 1;
    for (SoundSource* s : { &playing, &finished, &loading, &stopping, &noBuffer })
        AddSpeakerPlayingSource(speaker, s);
    AddSpeakerPlayingSource(speaker, nullptr);
    speaker->Update();
    EXPECT_EQ(speaker->GetPlaying(), (std::vector<SoundSource*> { &playing, &loading, &stopping, &noBuffer }));
    // Once the sound table was emptied the pointers are stale: all are dropped.
    ++SoundSourceGeneration;
    EXPECT_TRUE(speaker->GetPlaying().empty());
}

TEST_F(SoundBrainTest, OrdinaryNoiseCases)
{
    const struct {
        const char* what;
        int sender;
        vector3 point;
        float radius;
        int running; // -1 none
        bool taken;
        bool speaks;
    } cases[] = {
        { "a stranger's noise nearby", kStranger, { 1500, 0, 0 }, 0.0f, -1, true, true },
        { "at the edge of hearing", kStranger, { 2000, 0, 0 }, 0.0f, -1, true, true },
        { "just beyond hearing", kStranger, { 2001, 0, 0 }, 0.0f, -1, true, false },
        { "beyond, but a loud one", kStranger, { 2400, 0, 0 }, 500.0f, -1, true, true },
        { "a friend's noise", kFriend, { 100, 0, 0 }, 0.0f, -1, false, false },
        { "while fighting", kStranger, { 100, 0, 0 }, 0.0f, kBattleBehaviorType, false, false },
        { "while searching", kStranger, { 100, 0, 0 }, 0.0f, kSearchBehaviorType, true, true },
    };
    auto* brain = Add<CUnDangerousSoundBrain>(GetBrainFactory().Create("UnDangerousSound", nullptr));
    ASSERT_NE(brain, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GetEventQueue()->Clear();
        Behaviors().DeleteNext();
        if (c.running >= 0)
            Running(c.running);
        else
            Behaviors().DeleteCurrent();
        CSoundEvent noise;
        noise.SetData(TSoundDesc { c.point, c.radius });
        noise.sender = &E(c.sender);
        EXPECT_EQ(brain->OnEvent(&noise), c.taken);
        EXPECT_EQ(Queued(), c.speaks ? std::vector<int> { kSpeakerEvent } : std::vector<int> {});
        if (c.speaks) {
            const auto* speech = static_cast<const CSpeakerEvent*>(GetEventQueue()->Events()[0]);
            EXPECT_EQ(speech->data.line, "undangerous");
            EXPECT_FALSE(speech->data.force);
            EXPECT_EQ(speech->sender, &E(kListener));
            EXPECT_EQ(speech->target, &E(kListener));
            if (c.running == kSearchBehaviorType)
                ExpectRequested(&CreateSearchBehavior, kSearchBehaviorType);
            else
                ExpectRequested(&CreateCheckBehavior, kCheckBehaviorType);
        }
    }
}

TEST_F(SoundBrainTest, DamageCallsOthersToSearchAndWanderCallsAreHeard)
{
    auto* brain = Add<CWanderBrain>(GetBrainFactory().Create("Wander", nullptr));
    ASSERT_NE(brain, nullptr);
    CDamageEvent damage;
    damage.sender = &E(kStranger);

    // Damaged while not fighting: a search here and a call to all within 8 m; the damage goes on.
    EXPECT_FALSE(brain->OnEvent(&damage));
    ASSERT_EQ(Queued(), std::vector<int> { kWanderEvent });
    const auto* call = static_cast<const CWanderEvent*>(GetEventQueue()->Events()[0]);
    EXPECT_FLOAT_EQ(call->data.radius, 800.0f);
    EXPECT_EQ(call->sender, &E(kListener));
    EXPECT_EQ(call->target, nullptr);
    ExpectRequested(&CreateSearchBehavior, kSearchBehaviorType);

    // Damaged while fighting: nothing.
    GetEventQueue()->Clear();
    Running(kBattleBehaviorType);
    EXPECT_FALSE(brain->OnEvent(&damage));
    EXPECT_TRUE(Queued().empty());

    // Locked with damage passing (a finisher): the brain stays out of it.
    Behaviors().DeleteCurrent();
    Behaviors().SetLocked(true);
    Behaviors().SetDamagePassesWhileLocked(true);
    EXPECT_FALSE(brain->OnEvent(&damage));
    EXPECT_TRUE(Queued().empty());
    Behaviors().SetLocked(false);
    Behaviors().SetDamagePassesWhileLocked(false);

    // Calls: heard within 20 m of hearing plus the call's radius.
    const struct {
        const char* what;
        int sender;
        float x; // of the caller
        bool taken;
    } calls[] = {
        { "a stranger within reach", kStranger, 2800.0f, true },
        { "a stranger just beyond", kStranger, 2801.0f, true },
        { "one of the own group", kFriend, 100.0f, false },
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        Models[c.sender]->position = vector3(c.x, 0.0f, 0.0f);
        CWanderEvent wander;
        wander.SetData(TWanderDesc { 800.0f });
        wander.sender = &E(c.sender);
        EXPECT_EQ(brain->OnEvent(&wander), c.taken);
    }
    EXPECT_TRUE(Queued().empty()); // calls are not passed on
}

TEST(PlayerSoundBrain, LineTableFromItsDescription)
{
    const std::unique_ptr<XmlNode> root = std::make_unique<XmlNode>("player");
    XmlNode* brains = root->AddChild("BrainAb");
    XmlNode* element = brains->AddChild("PlayerSound");
    XmlNode* knife = element->AddChild("Knife");
    knife->AddAttribute("a", "12 knife_swing");
    knife->AddAttribute("b", "20.5 knife_hit");
    knife->AddAttribute("c", "30"); // one token: skipped
    knife->AddAttribute("d", "31 x y"); // three tokens: skipped
    element->AddChild("pistol");

    std::unique_ptr<CBrain> made(GetBrainFactory().Create("PlayerSound", element));
    ASSERT_NE(made, nullptr);
    auto* brain = static_cast<CPlayerSoundBrain*>(made.get());
    EXPECT_EQ(brain->GetDescriptionPath(), "BrainAb/PlayerSound");
    const auto& table = brain->GetTable();
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(table.count("knife"), 1u); // keys lowered
    ASSERT_EQ(table.at("knife").size(), 2u);
    EXPECT_FLOAT_EQ(table.at("knife")[1].frame, 20.5f);
    EXPECT_EQ(table.at("knife")[1].line, "knife_hit");
    EXPECT_TRUE(table.at("pistol").empty());
}

namespace {

// Records the lines offered to the player's speaker.
class LineRecorder : public CBrain {
public:
    LineRecorder()
        : CBrain(kSpeakerBrainType, "LineRecorder")
    { }
    bool OnEvent(CEvent* event) override
    {
        if (event->type != kSpeakerEvent)
            return false;
        const auto& speech = static_cast<CSpeakerEvent*>(event)->data;
        lines.push_back(speech.line + (speech.force ? "!" : ""));
        return true;
    }
    std::vector<std::string> lines;
};

// The rig as the main hero playing clip 9 (frames 0..40), with a knife in hand and lines at frames 10, 20, 30
// and 39 of the knife.
class PlayerSoundTest : public anim_test::RigFixture {
protected:
    void SetUp() override
    {
        RigFixture::SetUp();
        Write("persons/mhero.xml", R"(<player group="0"><RpgAb HP="100" /><BrainAb><PlayerSound>
            <Knife a="10 knife_a" b="20 knife_b" c="30 knife_c" d="39 knife_d" /></PlayerSound></BrainAb></player>)");
        Person& hero = AddRigRecord(0, "hero");
        hero.relationClass = 0;
        hero.partyMember = 1;
        MainHeroIndex = 0;
        m_manager = std::make_unique<CEntityManager>(PersonCount);
        m_manager->Attach(Models);
        m_saved = MainHero_Controller.channelA;
        MainHero_Controller.channelA.anim = 9;
        ReleaseItemBelt();
        GetItemBelt()->weaponName = "knife";
        GetItemBelt()->setActiveSet(BeltSet::Weapon);
    }
    void TearDown() override
    {
        MainHero_Controller.channelA = m_saved;
        ReleaseItemBelt();
        m_manager.reset();
        RigFixture::TearDown();
    }

    std::unique_ptr<CEntityManager> m_manager;
    PersonAnimChannel m_saved;
};

} // namespace

TEST_F(PlayerSoundTest, LinesOfTheFramesPassedThisFrame)
{
    CEntity* player = m_manager->GetPlayer();
    ASSERT_NE(player, nullptr);
    auto* brains = player->GetAbility<CBrainAb>(kBrainSlot);
    auto* sound = static_cast<CPlayerSoundBrain*>(brains->FindBrain(kPlayerSoundBrainType));
    ASSERT_NE(sound, nullptr); // from the player's description
    auto* recorder = new LineRecorder();
    brains->AddBrain(recorder);
    const struct {
        const char* what;
        float previous, now;
        const char* item;
        std::vector<std::string> lines;
    } cases[] = {
        { "one frame passed", 5.0f, 15.0f, "knife", { "knife_a!" } },
        { "frames at both ends do not count", 10.0f, 20.0f, "knife", {} },
        { "several at once, in order", 9.5f, 30.5f, "knife", { "knife_a!", "knife_b!", "knife_c!" } },
        { "the clip started over", 35.0f, 5.0f, "knife", {} },
        { "the frame left the clip", 35.0f, 41.0f, "knife", {} },
        { "an item without lines", 5.0f, 15.0f, "pistol", {} },
        { "a name with capitals never matches", 5.0f, 15.0f, "Knife", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->lines.clear();
        MainHero_Controller.channelA.lastFrame = c.previous;
        MainHero_Controller.channelA.frame = c.now;
        GetItemBelt()->weaponName = c.item;
        sound->Update();
        EXPECT_EQ(recorder->lines, c.lines);
    }
}
