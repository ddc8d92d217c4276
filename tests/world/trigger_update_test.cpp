// The sample level's triggers after a real level load: which triggers fire, how their lists run, and what
// each action kind does to the loaded level.
#include "Vehicles/vehicles.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "core/load_thread.h"
#include "core/screen_fade.h"
#include "map_fixture.h"
#include "menu/dialog_line.h"
#include "menu/game_menu.h"
#include "menu/level_start.h"
#include "menu/menu_state.h"
#include "menu/objectives.h"
#include "menu/trigger_screens.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/person_movement.h"
#include "persons/persons.h"
#include "render/map_scene.h"
#include "scene_writer.h"
#include "weapons/hero_weapons.h"
#include "world/game_flags.h"
#include "world/level_map.h"
#include "world/level_portals.h"
#include "world/load3d.h"
#include "world/map_visibility.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/timed_events.h"
#include "world/trigger_runner.h"
#include "world/triggers.h"
#include "world/waypoints.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Steps = std::vector<scenew::TriggerAction>;

// The sample level's triggers.
constexpr int kDoorway = 0, kPillar = 1, kCounterBox = 2, kSequence = 3, kWatcher = 4, kStart = 9, kRoomB = 10;
// These index two other tables: kSoldier is a place in Models, kCrate one in NakModels. The
// trigger numbers above index Triggers.
constexpr int kSoldier = 1, kCrate = 0;

// Loads the sample level for each test and drives its triggers by hand. A test rewrites the list
// or single fields of a trigger directly in its record, moves persons, camera or clocks, calls
// UpdateTriggers and looks at the globals the actions change. Two clocks matter: GameTime stands
// still unless a test moves it, while the wait clock behind step delays also runs on with real
// time.
class TriggerLevelTest : public MapFixture {
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        m_savedPhysics = PhysXOption;
        PhysXOption = 1;
        m_savedGameTime = GameTime;
        // Starting at zero lets the tests use absolute game times, such as 120 seconds for firing
        // minute 2. Counters and timed events are cleared before the load so that nothing queued
        // by an earlier test fires into this level.
        GameTime = 0.0f;
        std::memset(LevelCounters, 0, sizeof LevelCounters);
        for (TimedTriggerEvent& e : TimedTriggerEvents)
            e = TimedTriggerEvent();
        UseRepositoryData();
        ASSERT_TRUE(LoadLevel("levels/sample/sample.txt", 1));
        ASSERT_EQ(LevelRunning, 1);
        // With the switch's, the niche door's, the decal's, room B's debris corner, the start's, room B's call,
        // the door's keypad and the ladder's help line.
        ASSERT_EQ(Triggers.size(), 13u);
        // The tests index Models[kSoldier] without further checks, so the level must have at least
        // two persons. A failed assertion in SetUp keeps the test body from running.
        ASSERT_GT(PersonCount, kSoldier);
        ASSERT_NE(GetPerson(MainHeroIndex), nullptr);
        m_hero = MainHeroIndex;
        // The camera stands far outside every trigger, looking along +z; the hero stands where the level put him.
        PlaceCamera(vector3(-5000, 100, -5000), vector3(-5000, 100, -4000));
        // These globals are not part of a trigger record, so a value left by an earlier test would
        // change the results here: a flight still marked as playing, for example, moves the person
        // tests to the hero's place.
        TriggerFov = 0.0f;
        ScreenFade = ScreenFadeState();
        CutsceneSkipTarget = CutsceneSkip();
        CameraPathPlaying = 0;
        FixedCamera = 0;
        MainHeroControlDisabled = 0;
    }
    void TearDown() override
    {
        game.release();
        ReleasePersons();
        PhysXOption = m_savedPhysics;
        GameTime = m_savedGameTime;
        LevelRunning = 0;
        MapFixture::TearDown();
    }

    // Takes the eye and the point looked at, not a direction. The indexing from x relies on x, y
    // and z lying next to each other in vector3.
    static void PlaceCamera(const vector3& eye, const vector3& at)
    {
        for (int i = 0; i < 3; ++i) {
            CameraPosition[i] = (&eye.x)[i];
            CameraLookAt[i] = (&at.x)[i];
        }
    }
    // The view refers to the live record in Triggers, so writes through the returned temporary
    // change the trigger itself. The index is not checked.
    static TriggerRecordView Record(int n) { return TriggerRecordView { Triggers[size_t(n)].record }; }
    // Replaces trigger n's list.
    static void SetList(int n, const Steps& steps)
    {
        // A list is stored as parallel arrays, one per field, and not step by step: the kind of
        // step 3 is 12 bytes after kKind and its delay 12 bytes after kDelay. Steps beyond the
        // given ones are overwritten with default actions, so nothing of the level's own list
        // stays behind; steps past kTriggerSteps are dropped.
        TriggerRecordView t = Record(n);
        for (int s = 0; s < kTriggerSteps; ++s) {
            const scenew::TriggerAction a = s < int(steps.size()) ? steps[size_t(s)] : scenew::TriggerAction();
            t.set(trigoff::kKind + 4 * size_t(s), a.kind);
            t.set(trigoff::kFirst + 4 * size_t(s), a.a);
            t.set(trigoff::kSecond + 4 * size_t(s), a.b);
            t.set(trigoff::kThird + 4 * size_t(s), a.c);
            t.set(trigoff::kDelay + 4 * size_t(s), a.delay);
            t.set(trigoff::kFourth + 4 * size_t(s), a.e);
        }
    }
    // Trigger n runs its list from step 0.
    static void Start(int n)
    {
        // Sets the running state directly, without testing conditions or spending an activation.
        // The wait duration is cleared because a delay left over from an earlier list would hold
        // the new one at its first step.
        TriggerRecordView t = Record(n);
        t.byte(trigoff::kActive) = 1;
        t.setStep(0);
        t.set(trigoff::kWaitDuration, 0.0f);
    }
    static bool Active(int n) { return Triggers[size_t(n)].record[trigoff::kActive] != 0; }
    static int32_t Step(int n) { return Record(n).step(); }
    static int32_t Activations(int n) { return Record(n).get<int32_t>(trigoff::kActivations); }
    // Moves the wait clock forward by rebasing it on its own current value. Real time keeps adding
    // to it, so at least the given time has passed afterwards; the tests leave a margin before
    // each deadline for that reason.
    static void AdvanceWaitClock(float seconds) { RebaseTriggerWaitClock(TriggerWaitClock() + seconds); }
    // The sequence trigger runs `steps` once in one update; true when it is still active afterwards.
    static bool RunOnce(const Steps& steps)
    {
        // The update runs the whole table, so other triggers of the level may act in the same
        // call. The result is true when the sequence is still active, because a step holds, a
        // delay runs, the list jumped within itself or the runner left the frame early.
        SetList(kSequence, steps);
        Start(kSequence);
        UpdateTriggers();
        return Active(kSequence);
    }

    int m_hero = -1; // the person the player controls
    uint8_t m_savedPhysics = 0;
    float m_savedGameTime = 0.0f;
};

// Follows the level's own list through its pauses: first the fade out, then a half-second delay,
// then a one-second wait. Between them UpdateTriggers is called without enough time passing, to
// show that the list stays where it is.
TEST_F(TriggerLevelTest, SampleSequenceRunsThroughItsListOnceItsCounterIsSet)
{
    // Nothing starts the sequence until global counter 30 is 1.
    UpdateTriggers();
    EXPECT_FALSE(Active(kSequence));
    LevelCounters[30] = 1;
    UpdateTriggers();
    EXPECT_EQ(Activations(kSequence), 0) << "the firing by conditions spent the one activation";
    EXPECT_EQ(LevelCounters[31], 1);
    EXPECT_EQ(LocalFlags[5], 7);
    EXPECT_FLOAT_EQ(NakModels[kCrate].get<float>(nakoff::kScrollSpeedU), 0.5f);
    EXPECT_FLOAT_EQ(NakModels[kCrate].get<float>(nakoff::kScrollSpeedV), 0.25f);
    EXPECT_EQ(NakModels[kCrate].bytes[1196], 1);
    EXPECT_EQ(PVolumes[0].enabled, 1);
    EXPECT_EQ(LevelPortals[1].enabled, 1);
    EXPECT_FLOAT_EQ(TriggerFov, 50.0f);
    // The fade out runs on the legacy frame: the list waits at the next step until the screen is dark.
    EXPECT_EQ(ScreenFade.mode, 2);
    EXPECT_EQ(ScreenFade.direction, 1);
    EXPECT_EQ(Step(kSequence), 9);
    UpdateTriggers();
    EXPECT_EQ(Step(kSequence), 9);
    // Nothing in this test advances the fade, so its end is set by hand; the list goes on once the
    // colour is 0.
    ScreenFade.colour = 0; // the fade has reached black
    UpdateTriggers();
    // The fade in starts and pauses the list for half a second (delay 1005) after it.
    EXPECT_EQ(ScreenFade.direction, 0);
    EXPECT_EQ(ScreenFade.step, 0x06060606u);
    EXPECT_EQ(Step(kSequence), 10);
    AdvanceWaitClock(0.4f);
    UpdateTriggers();
    EXPECT_FLOAT_EQ(TriggerFov, 50.0f);
    // Together with the 0.4 seconds before, 0.6 seconds have now passed, more than the delay of
    // 0.5, so the step that resets the field of view can run.
    AdvanceWaitClock(0.2f);
    UpdateTriggers();
    EXPECT_FLOAT_EQ(TriggerFov, 0.0f);
    EXPECT_EQ(Step(kSequence), 12) << "the one-second wait holds the list";
    AdvanceWaitClock(1.1f);
    // Yaw and attitude are taken just before the update that runs the rest of the list, so that
    // the checks compare against the values those steps started from.
    const float soldierYaw = Models[kSoldier]->yaw;
    const int32_t attitude = Models[kSoldier]->attitudeToHero;
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[33], 1) << "the list ran to its end";
    EXPECT_FALSE(Active(kSequence));
    EXPECT_NE(Models[kSoldier]->yaw, soldierYaw);
    const Waypoint* doorway = GetWaypoint(3);
    ASSERT_NE(doorway, nullptr);
    const vector3 toDoorway
        = vector3(doorway->position[0], doorway->position[1], doorway->position[2]) - Models[kSoldier]->position;
    EXPECT_FLOAT_EQ(Models[kSoldier]->yaw, DirectionToYaw(toDoorway));
    // The list lowers the attitude by one but not below -3, so a soldier already at -3 stays
    // there.
    EXPECT_EQ(Models[kSoldier]->attitudeToHero, std::max(attitude - 1, -3));
    // The watcher started in the same frame and jumped to step 3 for the next one.
    EXPECT_EQ(LevelCounters[34], 0);
    EXPECT_EQ(Step(kWatcher), 3);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[34], 1);
    EXPECT_FALSE(Active(kWatcher));
    // The timed event sets counter 32 a game second later.
    EXPECT_EQ(LevelCounters[32], 0);
    // The event's delay runs on GameTime, which has stood at 0 so far, and not on the wait clock
    // advanced above. One game second is therefore enough, and the events have to be updated by
    // hand.
    GameTime += 1.0f;
    UpdateTimedTriggerEvents();
    EXPECT_EQ(LevelCounters[32], 1);
    // A level that is not running fires nothing.
    LevelRunning = 0;
    // The sequence is started by hand with a list that would set counter 40 at once, so the
    // counter staying at 0 can come only from LevelRunning being 0.
    SetList(kSequence, { { 22, 40, 1 } });
    Start(kSequence);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[40], 0);
}

// Entering fires the trigger once and clears its armed byte, so the second update does nothing
// although the hero has not moved. With the re-arm byte set, the activation count becomes the
// limit instead.
TEST_F(TriggerLevelTest, HeroInTheDoorwayFiresItAndDisarmsItWithoutReArm)
{
    SetList(kDoorway, { { 22, 50, 1 } });
    const int32_t activations = Activations(kDoorway);
    ASSERT_LT(activations, 0) << "unlimited";
    PlaceMainHeroPerson(vector3(800, 0, 400), 0.0f);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[50], 1);
    EXPECT_EQ(Triggers[kDoorway].record[trigoff::kArmed], 0) << "no re-arm: the person test ends";
    EXPECT_EQ(Triggers[kDoorway].record[trigoff::kInside], 1);
    LevelCounters[50] = 0;
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[50], 0);
    // Re-armed, with a count of 2: the next two frames each spend one (the list is idle after one frame), the
    // third finds the count spent.
    Record(kDoorway).byte(trigoff::kArmed) = 1;
    Record(kDoorway).byte(trigoff::kRearm) = 1;
    Record(kDoorway).set(trigoff::kActivations, int32_t(2));
    // The whole seconds since the hero came in go to the time counter while he stays.
    Record(kDoorway).set(trigoff::kTimeCounter, int32_t(90));
    // The hero came in at game time 0, so 2.7 seconds later the time counter holds the 2 whole
    // seconds that have passed.
    GameTime = 2.7f;
    for (int frame = 0; frame < 3; ++frame) {
        LevelCounters[50] = 0;
        UpdateTriggers();
        EXPECT_EQ(LevelCounters[50], frame < 2 ? 1 : 0) << "frame " << frame;
    }
    // The count has gone from 2 to 0 over the first two frames and does not drop below it in the
    // third. That matters because a negative count means unlimited.
    EXPECT_EQ(Activations(kDoorway), 0);
    EXPECT_EQ(LevelCounters[90], 2);
    EXPECT_EQ(Record(kDoorway).byte(trigoff::kSomeoneInside), 1) << "the hero is still found inside";
    // The hero alone is tested: the soldier standing in the doorway fires nothing.
    PlaceMainHeroPerson(vector3(200, 0, 200), 0.0f);
    Models[kSoldier]->position = vector3(800, 0, 400);
    // An unlimited count rules out a spent trigger as the reason for silence: the soldier alone in
    // the doorway must not be found at all.
    Record(kDoorway).set(trigoff::kActivations, int32_t(-1));
    UpdateTriggers();
    EXPECT_EQ(Record(kDoorway).byte(trigoff::kSomeoneInside), 0);
}

TEST_F(TriggerLevelTest, TheHeroAtHisStartGetsTheFirstObjectivesAndHelpLineOnce)
{
    // Objectives and the help line are emptied first, so what is found afterwards was put there by
    // the start trigger.
    ResetObjectives();
    HelpLine = TimedText();
    ASSERT_EQ(Activations(kStart), 1);
    // The level put the hero inside the start box; the list runs its three steps within the first frames.
    for (int frame = 0; frame < 5; ++frame)
        UpdateTriggers();
    EXPECT_EQ(Activations(kStart), 0);
    std::vector<int32_t> lines;
    for (const ObjectiveEntry& e : Objectives)
        if (e.active)
            lines.push_back(e.line);
    EXPECT_EQ(lines, (std::vector<int32_t> { 1, 3 }));
    EXPECT_EQ(NewestObjectiveLine(), 3);
    ASSERT_NE(HelpLine.shown, 0);
    // The first 14 characters are enough to recognise the line, and the rest of the text can
    // change without breaking the test.
    EXPECT_EQ(std::u16string(HelpLine.text).substr(0, 14), u"A pistol lies ");
    // Spent: walking out and back in again adds nothing.
    ClearObjectives();
    PlaceMainHeroPerson(vector3(800, 0, 400), 0.0f);
    UpdateTriggers();
    PlaceMainHeroPerson(vector3(222, 0, 292), 0.0f); // the start, behind the pillar
    for (int frame = 0; frame < 5; ++frame)
        UpdateTriggers();
    EXPECT_EQ(NewestObjectiveLine(), -1);
}

TEST_F(TriggerLevelTest, TheHeroStepsIntoRoomBAndTheSoldierCallsOutWithItsSubtitle)
{
    // A line still showing from an earlier test would spoil the check that nothing is said while
    // the hero is in room A.
    DialogLine = DialogLineState();
    ASSERT_EQ(Activations(kRoomB), 1);
    UpdateTriggers();
    EXPECT_EQ(DialogLine.shown, 0) << "not while the hero is in room A";
    PlaceMainHeroPerson(vector3(910, 0, 400), 0.0f);
    UpdateTriggers();
    EXPECT_EQ(Activations(kRoomB), 0);
    ASSERT_NE(DialogLine.shown, 0);
    EXPECT_EQ(DialogLine.line, 1);
    EXPECT_EQ(DialogLine.speaker, kSoldier);
    EXPECT_EQ(std::u16string(DialogLine.text), u"Who goes there? Show yourself!");
    EXPECT_EQ(Record(kRoomB).byte(trigoff::kDialogWait), 0) << "the list does not wait for the line";
}

TEST_F(TriggerLevelTest, CameraFlightTestsEveryPersonAtTheHerosPlace)
{
    // During a flight every tested person stands where the hero stands: with the hero at the pillar, each
    // person taking part (in use, drawn, enabled, alive; the hero models of the other weapons are disabled)
    // spends an activation.
    SetList(kPillar, { { 22, 54, 1 } });
    // A limited count makes the number of firings visible. With two persons taking part it goes
    // from 5 to 3 during the flight and to 2 afterwards, so the level can have up to four such
    // persons before the count runs out in this test.
    Record(kPillar).set(trigoff::kActivations, int32_t(5));
    Record(kPillar).byte(trigoff::kRearm) = 1;
    PlaceMainHeroPerson(vector3(400, 0, 400), 0.0f);
    // The expected number is counted from the loaded persons with the conditions named above, so
    // adding a person to the level does not break the test.
    int taking = 0;
    for (int p = 0; p < PersonCount; ++p)
        if (const Person* person = GetPerson(p); person != nullptr && person->inUse != 0 && person->draw != 0
            && person->enabled != 0 && person->excluded == 0 && person->isDead == 0)
            ++taking;
    ASSERT_GE(taking, 2); // the hero and the soldier at least
    CameraPathPlaying = 1;
    UpdateTriggers();
    EXPECT_EQ(Activations(kPillar), 5 - taking);
    EXPECT_EQ(LevelCounters[54], 1);
    CameraPathPlaying = 0;
    UpdateTriggers();
    EXPECT_EQ(Activations(kPillar), 5 - taking - 1) << "without the flight only the hero stands there";
}

// Simulates several frame rates by moving the wait clock one frame at a time until the step after
// the delay runs. At 15 frames a second a frame is about 0.067 seconds, so the half second ends
// with the eighth frame, at 0.533.
TEST_F(TriggerLevelTest, StepDelaysLastTheirTimeAtEveryFrameRate)
{
    for (const float fps : { 15.0f, 30.0f, 60.0f, 144.0f }) {
        SCOPED_TRACE(fps);
        LevelCounters[55] = 0;
        ASSERT_TRUE(RunOnce({ { 22, 56, 1, 0, 1005 }, { 22, 55, 1 } }));
        float waited = 0.0f;
        const auto start = std::chrono::steady_clock::now();
        // The limit of 2 seconds ends the loop if the delay never runs out; the upper bound below
        // then fails the test.
        while (LevelCounters[55] == 0 && waited < 2.0f) {
            AdvanceWaitClock(1.0f / fps);
            waited += 1.0f / fps;
            UpdateTriggers();
        }
        // The real time the loop takes runs on the same clock: on a slow (sanitized, busy) machine it ends the
        // delay that many steps sooner.
        const float real = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(waited + real, 0.5f - 0.02f);
        // The delay may overshoot by at most one frame: at 15 frames a second the bound is 0.5 +
        // 0.067 + 0.02, about 0.587 seconds.
        EXPECT_LT(waited, 0.5f + 1.0f / fps + 0.02f);
    }
}

TEST_F(TriggerLevelTest, FireOnLeaveWaitsUntilTheRecordedPersonIsOut)
{
    // The pillar cylinder (radius 150 around x, z 400) fires when the soldier has walked out of it.
    SetList(kPillar, { { 22, 51, 1 } });
    Record(kPillar).byte(trigoff::kFireOnLeave) = 1;
    Record(kPillar).set(trigoff::kActivations, int32_t(-1));
    Record(kPillar).byte(trigoff::kRearm) = 1;
    // The hero is moved far away so that the soldier is the one the trigger records.
    PlaceMainHeroPerson(vector3(-500, 0, -500), 0.0f);
    Models[kSoldier]->position = vector3(400, 0, 450);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[51], 0);
    EXPECT_EQ(Record(kPillar).get<int32_t>(trigoff::kInsidePerson), kSoldier);
    Models[kSoldier]->position = vector3(400, 0, 540); // 140 from the centre: still inside
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[51], 0);
    // Now 160 from the centre and past the radius of 150. The recorded person being out is what
    // fires the trigger, and the inside state is cleared with it.
    Models[kSoldier]->position = vector3(400, 0, 560);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[51], 1);
    EXPECT_EQ(Record(kPillar).byte(trigoff::kInside), 0);
}

TEST_F(TriggerLevelTest, FiringMinuteConditionsAndLookAt)
{
    SetList(kCounterBox, { { 22, 52, 1 } });
    Record(kCounterBox).set(trigoff::kActivations, int32_t(2));
    // Fire by conditions: counter 1 is 1. A trigger whose conditions keep holding fires again once its list
    // ended, as long as its count allows.
    for (int frame = 0; frame < 3; ++frame) {
        // Counter 1 is set again before each update so that the condition holds in all three
        // frames. The third frame then fails to fire because of the spent count alone.
        LevelCounters[1] = 1;
        LevelCounters[52] = 0;
        UpdateTriggers();
        EXPECT_EQ(LevelCounters[52], frame < 2 ? 1 : 0) << "frame " << frame;
    }
    // The firing minute: from minute x 60 game seconds on, without spending an activation.
    SetList(kWatcher, { { 22, 53, 1 } });
    Record(kWatcher).set(trigoff::kFiringMinute, int32_t(2));
    GameTime = 119.5f;
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[53], 0);
    GameTime = 120.0f;
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[53], 1);
    // Look-at: the crate's watcher fires while the camera looks at its centre closely enough and armed is 1.
    Record(kWatcher).set(trigoff::kFiringMinute, int32_t(0));
    Record(kWatcher).byte(trigoff::kLookAt) = 1;
    Record(kWatcher).set(trigoff::kLookAngle, 10.0f);
    Record(kWatcher).set(trigoff::kLookDistance, 300.0f);
    Record(kWatcher).byte(trigoff::kArmed) = 1;
    const vector3 centre(100, 100, 600);
    // The limits are 10 degrees and 300 units. From z 400 the centre is 200 away, so looking 40 to
    // the side is atan(40 / 200), about 11.3 degrees, and too far off, while 30 to the side gives
    // about 8.5 and passes.
    struct Case {
        vector3 eye, at;
        bool sees;
    } cases[] = {
        { vector3(100, 100, 400), centre, true }, { vector3(100, 100, 290), centre, false }, // 310 away
        { vector3(100, 100, 400), vector3(140, 100, 600), false }, // 11.3 degrees off
        { vector3(100, 100, 400), vector3(130, 100, 600), true }, // 8.5 degrees off
    };
    for (const Case& c : cases) {
        PlaceCamera(c.eye, c.at);
        EXPECT_EQ(CheckTriggerLookAt(kWatcher), c.sees) << c.eye.z << " " << c.at.x;
    }
    PlaceCamera(vector3(100, 100, 400), centre);
    LevelCounters[53] = 0;
    // Clears the inside state the earlier checks may have left, so that the update sees the
    // look-at begin anew.
    Record(kWatcher).byte(trigoff::kInside) = 0;
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[53], 1);
}

TEST_F(TriggerLevelTest, RunnerDelaysWaitsJumpsAndHolds)
{
    // A step's delay pauses the list after the step's own action: 1005 is half a second, 3 three seconds.
    ASSERT_TRUE(RunOnce({ { 22, 60, 1, 0, 1005 }, { 22, 61, 1, 0, 3 }, { 22, 62, 1 } }));
    EXPECT_EQ(LevelCounters[60], 1);
    EXPECT_EQ(LevelCounters[61], 0);
    // Stops 0.05 seconds short of the half second, then 0.1 more goes past it. The three-second
    // delay is tested the same way, with 2.9 and then 0.2.
    AdvanceWaitClock(0.45f);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[61], 0);
    AdvanceWaitClock(0.1f);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[61], 1);
    AdvanceWaitClock(2.9f);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[62], 0);
    AdvanceWaitClock(0.2f);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[62], 1);
    EXPECT_FALSE(Active(kSequence));
    EXPECT_EQ(Step(kSequence), 31) << "a list that ran out keeps its last step";

    // Kind 27 at this trigger goes on at the target step in the next frame; at another it goes on at once.
    ASSERT_TRUE(RunOnce({ { 27, kSequence, 5 }, { 22, 63, 1 }, {}, {}, {}, { 22, 64, 1 } }));
    // Jumping within its own list ends the trigger's turn for this frame: the step is already 5,
    // but counter 64 is not yet set. Step 1 is skipped for good, so counter 63 stays 0.
    EXPECT_EQ(Step(kSequence), 5);
    EXPECT_EQ(LevelCounters[64], 0);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[63], 0);
    EXPECT_EQ(LevelCounters[64], 1);
    // A jump aimed at another trigger moves that trigger's step and does not interrupt this list,
    // which sets counter 65 and ends in the same update.
    EXPECT_FALSE(RunOnce({ { 27, kWatcher, 7 }, { 22, 65, 1 } }));
    EXPECT_EQ(Step(kWatcher), 7);
    EXPECT_EQ(LevelCounters[65], 1);

    // A list whose last step holds stays active; kind 8 waits B seconds.
    Steps holding(32);
    holding[31] = { 104, kCounterBox };
    // Puts the hero inside the counter box, which is what makes kind 104 in step 31 hold. Without
    // a hold on the last step the list would run out and become inactive.
    PlaceMainHeroPerson(vector3(1100, 90, 400), 0.0f);
    EXPECT_TRUE(RunOnce(holding));
    UpdateTriggers();
    EXPECT_TRUE(Active(kSequence));
    EXPECT_EQ(Step(kSequence), 31);
    ASSERT_TRUE(RunOnce({ { 8, 0, 2 }, { 22, 66, 1 } }));
    AdvanceWaitClock(1.9f);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[66], 0);
    AdvanceWaitClock(0.2f);
    UpdateTriggers();
    EXPECT_EQ(LevelCounters[66], 1);

    // The cut-scene skip: while a camera flight runs, Esc stops every trigger and starts the target at its step.
    SetList(kWatcher, { {}, {}, { 22, 67, 1 } });
    EXPECT_FALSE(RunOnce({ { 102, kWatcher, 2 } }));
    EXPECT_FALSE(TakeSceneEscapeSkip()) << "no flight, no cut-scene";
    CameraPathPlaying = 1;
    // The doorway is started only to show that the skip stops running triggers before it starts
    // its target.
    Start(kDoorway);
    ASSERT_TRUE(TakeSceneEscapeSkip());
    EXPECT_FALSE(Active(kDoorway));
    EXPECT_TRUE(Active(kWatcher));
    EXPECT_EQ(Step(kWatcher), 2);
    EXPECT_FALSE(TakeSceneEscapeSkip()) << "the skip is used up";
    // The level has 13 triggers, so 99 is outside the table and must not leave a skip target
    // behind.
    EXPECT_FALSE(RunOnce({ { 102, 99, 2 } }));
    EXPECT_EQ(CutsceneSkipTarget.allowed, 0) << "not a trigger";
}

// Each case runs a short list in the sequence trigger for one update and checks what it did to the level.
struct ActionCase {
    // Used as the trace label, so a failure names the case it came from.
    const char* name;
    Steps steps;
    // May be null when a case needs no preparation; check is called without a test and has to be
    // set.
    std::function<void()> before;
    std::function<void()> check;
    bool staysActive = false; // the list holds
};

// Cases run in order on one loaded level with nothing reset between them, so a case can rely on
// what an earlier one left and has to undo what would disturb a later one. The runner is passed in
// because RunOnce is a protected member of the fixture, which a free function cannot call.
void RunCases(const std::vector<ActionCase>& cases, const std::function<bool(const Steps&)>& run)
{
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before();
        EXPECT_EQ(run(c.steps), c.staysActive);
        c.check();
    }
}

TEST_F(TriggerLevelTest, ActionsOnTriggersAndCounters)
{
    // The fixed seed gives the same random sequence in each run. The percentages used below are 0
    // and 100, the two ends at which chance plays no part.
    GameSrand(1);
    const std::vector<ActionCase> cases = {
        { "1 starts another trigger at step 0 when its conditions hold", { { 1, kCounterBox, 1 } },
            [] {
                LevelCounters[1] = 1;
                Record(kCounterBox).set(trigoff::kActivations, int32_t(0)); // it cannot fire by itself
                // A step left at 7 shows that kind 1 starts the list from the beginning and does
                // not resume it.
                Record(kCounterBox).setStep(7);
            },
            [] {
                EXPECT_TRUE(Active(kCounterBox));
                EXPECT_EQ(Step(kCounterBox), 0);
                // Switched off by hand, because the next case expects to find this trigger
                // inactive.
                Record(kCounterBox).byte(trigoff::kActive) = 0;
            } },
        { "1 leaves a trigger off whose conditions fail", { { 1, kCounterBox, 1 } }, [] { LevelCounters[1] = 0; },
            [] { EXPECT_FALSE(Active(kCounterBox)); } },
        { "2 arms and clears the inside state", { { 2, kDoorway, 1 } },
            [] {
                Record(kDoorway).byte(trigoff::kArmed) = 0;
                Record(kDoorway).byte(trigoff::kInside) = 1;
            },
            [] {
                EXPECT_EQ(Record(kDoorway).byte(trigoff::kArmed), 1);
                EXPECT_EQ(Record(kDoorway).byte(trigoff::kInside), 0);
            } },
        { "11 with 0 percent stops", { { 11, kWatcher, 0 } }, [] { Start(kWatcher); },
            [] { EXPECT_FALSE(Active(kWatcher)); } },
        { "12 with 100 percent arms", { { 12, kWatcher, 100 } }, [] { Record(kWatcher).byte(trigoff::kArmed) = 0; },
            [] { EXPECT_EQ(Record(kWatcher).byte(trigoff::kArmed), 1); } },
        { "11 and 12 outside the table change nothing", { { 11, 5, 100 }, { 12, -1, 100 }, { 22, 70, 1 } }, nullptr,
            [] { EXPECT_EQ(LevelCounters[70], 1); } },
        { "21 and 22 set local and global counters; 2048 is ignored",
            { { 21, 1500, 3 }, { 22, 2047, 4 }, { 22, 2048, 5 }, { 21, -1, 5 } }, nullptr,
            [] {
                EXPECT_EQ(LocalFlags[1500], 3);
                // The counters run from 0 to 2047, so this is the last valid one; the steps with
                // 2048 and -1 must pass without writing anything.
                EXPECT_EQ(LevelCounters[2047], 4);
            } },
        { "76 holds while the trigger's person test finds someone", { { 76 } },
            [] {
                // The person test has to be switched on for the sequence trigger, armed, re-arming
                // and without a limit, so that it keeps finding the hero while the step holds.
                Record(kSequence).byte(trigoff::kNoPersonTest) = 0;
                Record(kSequence).byte(trigoff::kArmed) = 1;
                Record(kSequence).byte(trigoff::kRearm) = 1;
                Record(kSequence).set(trigoff::kActivations, int32_t(-1));
                // The sequence's box, 20 wide at (100, 100, 700), around the hero's test point.
                PlaceMainHeroPerson(vector3(100, 90, 700), 0.0f);
            },
            [] {
                EXPECT_EQ(Record(kSequence).byte(trigoff::kSomeoneInside), 1);
                PlaceMainHeroPerson(vector3(200, 0, 200), 0.0f);
                UpdateTriggers();
                EXPECT_FALSE(Active(kSequence));
                // The sequence trigger runs the following cases too, so its person test is
                // switched off again.
                Record(kSequence).byte(trigoff::kNoPersonTest) = 1;
            },
            true },
        { "96 and 97 queue timed events", { { 96, 7, 80, 0 }, { 97, 0, kWatcher, 0 } }, [] { Start(kWatcher); },
            [] {
                // Both events have no delay but still wait in the queue until it is updated. In
                // kind 96 the value comes before the counter, so { 96, 7, 80, 0 } sets counter 80
                // to 7.
                UpdateTimedTriggerEvents();
                EXPECT_EQ(LevelCounters[80], 7);
                EXPECT_FALSE(Active(kWatcher)) << "a running trigger is toggled off";
            } },
        { "104 holds while the hero stands in the trigger", { { 104, kCounterBox } },
            [] { PlaceMainHeroPerson(vector3(1100, 90, 400), 0.0f); },
            [] { PlaceMainHeroPerson(vector3(200, 0, 200), 0.0f); }, true },
        { "118 without a script file runs on", { { 118 }, { 22, 71, 1 } }, nullptr,
            [] { EXPECT_EQ(LevelCounters[71], 1); } },
    };
    RunCases(cases, [](const Steps& s) { return RunOnce(s); });
}

TEST_F(TriggerLevelTest, ActionsOnTheWorldAndTheScreen)
{
    const std::vector<ActionCase> cases = {
        { "5 hides and shows a Nak model", { { 5, kCrate, 0 } }, nullptr,
            [] {
                EXPECT_EQ(NakModels[kCrate].active(), 0);
                EXPECT_EQ(NakModels[kCrate].drawFlag(), 0);
            } },
        { "6 sets the motion clip; 54 the moving byte", { { 6, kCrate, 3 }, { 54, kCrate, 1 } }, nullptr,
            [this] {
                EXPECT_EQ(NakModels[kCrate].get<int32_t>(nakoff::kMotion), 3);
                EXPECT_EQ(NakModels[kCrate].bytes[nakoff::kMoving], 1);
            } },
        { "23 closes an exit; an index outside the table is ignored", { { 23, 1, 0 }, { 23, 2, 1 }, { 23, -1, 1 } },
            nullptr, [] { EXPECT_EQ(LevelPortals[1].enabled, 0); } },
        { "33 moves the hero's items into the crate", { { 33, kCrate } },
            [this] {
                // The slots are emptied first and then 40 items with ids 100 to 139 put in, more
                // than the crate can take.
                for (ToolEntry& e : Models[m_hero]->toolEntries)
                    e = ToolEntry();
                for (int i = 0; i < 40; ++i)
                    Models[m_hero]->toolEntries[i] = { 100 + i, 1 };
            },
            [this] {
                EXPECT_EQ(NakModels[kCrate].get<int32_t>(912), 100);
                // The crate's entries are 8 bytes apart from offset 912, so the last of its 32,
                // number 31, starts at 1160 and holds id 131.
                EXPECT_EQ(NakModels[kCrate].get<int32_t>(912 + 8 * 31), 131);
                EXPECT_EQ(Models[m_hero]->toolEntries[31].id, 0);
                EXPECT_EQ(Models[m_hero]->toolEntries[32].id, 132) << "the store holds 32";
            } },
        { "47 disables a volume", { { 47, 0, 0 } }, nullptr, [] { EXPECT_EQ(PVolumes[0].enabled, 0); } },
        { "53 holds until the Nak model stands on its path point", { { 53, kCrate, 2 } },
            [] { NakModels[kCrate].setVec3(nakoff::kPathPosition, gfx::Vector3(1, 0, 0)); }, [] {}, true },
        { "94 sets a Nak model's health", { { 94, kCrate, 40 } }, nullptr,
            [] { EXPECT_FLOAT_EQ(NakModels[kCrate].get<float>(nakoff::kHealth), 40.0f); } },
        { "105 holds until a Nak model of the type stands in the trigger", { { 105, kCounterBox, 25, 1 } }, nullptr,
            [] {}, true },
        { "105 with C = 1 removes the marker it found", { { 105, kSequence, 25, 1 } },
            [] {
                // Navigation marker 2 (type 25) stands in the sequence's box.
                NakModels[2].bytes[1788] = 25;
                NakModels[2].loaded() = 1;
                NakModels[2].drawFlag() = 1;
                NakModels[2].setPosition(gfx::Vector3(100, 100, 700));
            },
            [] {
                EXPECT_EQ(NakModels[2].active(), 0);
                EXPECT_EQ(NakModels[2].drawFlag(), 0);
            } },
        { "108 holds while the hero walks", { { 108, 3 } }, nullptr, [] { EXPECT_EQ(PlayerVehicleNak, -1); }, true },
        { "133 links a Nak model to a parent; a bad parent is ignored", { { 133, kCrate, 1 }, { 133, 1, 99 } },
            [] { NakModels[1].set<int32_t>(nakoff::kParentNak, -1); },
            [] {
                EXPECT_EQ(NakModels[kCrate].get<int32_t>(nakoff::kParentNak), 1);
                // The parent was set to -1 before the list ran, so this value shows that the step
                // with parent 99 wrote nothing.
                EXPECT_EQ(NakModels[1].get<int32_t>(nakoff::kParentNak), -1);
            } },
        { "17 flashes white", { { 17 } }, nullptr,
            [] {
                EXPECT_EQ(ScreenFade.colour, 0xFFFFFFFFu);
                EXPECT_EQ(ScreenFade.step, 0x04040404u);
                EXPECT_EQ(ScreenFade.mode, 1);
            } },
        { "72 without a wait runs on; with the shader renderer the wait ends at once",
            { { 72, 0, 0 }, { 72, 0, 1 }, { 22, 72, 1 } }, [] { RendererMode = 1; },
            [] {
                EXPECT_EQ(ScreenFade.mode, 2);
                // The first fade does not wait and the list goes on to the second, which does.
                // Even though that wait ends at once, the step still gives up the rest of the
                // frame, so counter 72 is set one update later.
                EXPECT_EQ(LevelCounters[72], 0) << "the waiting fade yields the frame";
                UpdateTriggers();
                EXPECT_EQ(LevelCounters[72], 1);
                RendererMode = 0;
            },
            true },
        { "19, 36, 41 to 43 and 120 set the view's switches",
            { { 19, 0, 1 }, { 36, 0, 1 }, { 41, 0, 1 }, { 42, 0 }, { 43, 0 }, { 120, 35 } }, nullptr,
            [] {
                EXPECT_EQ(TriggerInterfaceModes[0], 1);
                EXPECT_EQ(MainHeroControlDisabled, 1);
                EXPECT_EQ(FixedCamera, 1);
                EXPECT_FLOAT_EQ(TriggerFov, 35.0f);
            } },
        { "36 with 0 gives control back and ends no-clip", { { 36, 0, 0 }, { 19, 0, 0 }, { 41, 0, 0 } },
            [] { NoClip = 1; },
            [] {
                EXPECT_EQ(MainHeroControlDisabled, 0);
                EXPECT_EQ(NoClip, 0);
            } },
        { "44 starts a flight; 45 runs on for a flight without keys", { { 44, 3, 1 }, { 71, 0, 1 }, { 45 } }, nullptr,
            [] {
                EXPECT_EQ(CameraPathPlaying, 1);
                EXPECT_EQ(CurrentCameraPath, 3);
                EXPECT_EQ(CameraPathPaused, 1);
                // Left set, the flag would make later person tests use the hero's place for
                // everyone, as during a real flight.
                CameraPathPlaying = 0;
            } },
        { "98 addresses group A / 10, slot A mod 10", { { 98, 23, 1 }, { 98, 24, 0 } },
            [] { HeroWeaponSlots.slots[2][4].clip[0] = 9; },
            [] {
                // 23 splits into group 2 and slot 3, 24 into group 2 and slot 4. The second step
                // passes 0 and must also empty the clip, which was filled with 9 beforehand. The
                // case after this one relies on the weapon in slot 3 being owned.
                EXPECT_EQ(HeroWeaponSlots.slots[2][3].owned, 1);
                EXPECT_EQ(HeroWeaponSlots.slots[2][4].clip[0], 0u);
            } },
        { "32 takes every weapon", { { 32 } }, nullptr, [] { EXPECT_EQ(HeroWeaponSlots.slots[2][3].owned, 0); } },
        { "103 sets the hero's health", { { 103, 70, 20 } }, nullptr,
            [] {
                EXPECT_FLOAT_EQ(HeroHealth, 70.0f);
                EXPECT_FLOAT_EQ(HeroArmor, 20.0f);
            } },
        { "57 shows overlay screen 1 answering into counter 102; 60 with 0 hides it", { { 57, 0, 1 } }, nullptr,
            [] {
                EXPECT_EQ(DeadScreenMode, 1);
                EXPECT_EQ(OverlayResultCounter, 102);
                // Starting a second list here overwrites the case's own steps, which is fine
                // because they have already run.
                RunOnce({ { 60, 0, 0 } });
                EXPECT_EQ(DeadScreenMode, 0);
            } },
        { "34 to another level requests its load, places the hero and leaves the runner", { { 34, 1 } },
            [] {
                LoadThreadControl.loadPending = 0;
                // The watcher comes after the sequence in the table and is made ready to set
                // counter 74. The counter staying at 0 shows that the runner left the table as
                // soon as the load was requested.
                Start(kWatcher);
                SetList(kWatcher, { { 22, 74, 1 } });
            },
            [] {
                EXPECT_EQ(LoadThreadControl.loadPending, 1);
                EXPECT_STREQ(LoadThreadControl.levelPath, "levels/sample/sample2.txt");
                EXPECT_EQ(LevelCounters[1], 1) << "the exit's counter";
                EXPECT_EQ(LevelCounters[74], 0) << "the triggers after it wait for the next frame";
                // The request is only checked here. It is withdrawn and the watcher stopped, so
                // that the following cases go on in the level already loaded.
                LoadThreadControl.loadPending = 0;
                Record(kWatcher).byte(trigoff::kActive) = 0;
            },
            true },
        { "77 ends the game: no level runs, the credits are up", { { 77 } },
            [] {
                Start(kWatcher);
                SetList(kWatcher, { { 22, 75, 1 } });
            },
            [] {
                EXPECT_EQ(LevelRunning, 0);
                EXPECT_EQ(MenuState, 6);
                EXPECT_EQ(LevelCounters[75], 0);
                // With LevelRunning at 0 triggers do not fire, so the next case could not run its
                // list without this.
                LevelRunning = 1;
                GameEndedFlag = 0;
                MenuState = 0;
                Record(kWatcher).byte(trigoff::kActive) = 0;
            },
            true },
        { "34 to an exit of this level only places the hero at its arrival point", { { 34, 0 } },
            [] {
                // The exit is turned into one that leads back into the loaded level. The hero is
                // put elsewhere first, so that finding him at the arrival point proves he was
                // moved.
                std::strcpy(LevelPortals[0].targetLevel, "levels/sample/sample.txt");
                std::strcpy(LevelPortals[0].arrivalName, "start");
                PlaceMainHeroPerson(vector3(500, 0, 500), 0.0f);
            },
            [] {
                EXPECT_FLOAT_EQ(HeroPosition.x, LevelPortals[0].position[0]);
                EXPECT_FLOAT_EQ(HeroPosition.z, LevelPortals[0].position[2]);
            } },
    };
    RunCases(cases, [](const Steps& s) { return RunOnce(s); });
}

TEST_F(TriggerLevelTest, ActionsOnPersons)
{
    // The cases share this one soldier and run in order, so his position, lock and health carry
    // over from case to case unless a check sets them back.
    Person& soldier = *Models[kSoldier];
    const std::vector<ActionCase> cases = {
        { "24 changes the attitude within -3..3", { { 24, kSoldier, -10 } }, nullptr,
            [&] { EXPECT_EQ(soldier.attitudeToHero, -3); } },
        { "35 kills with a falling impulse", { { 35, kSoldier, 0 } }, nullptr,
            [&] {
                EXPECT_EQ(soldier.isDead, 1);
                EXPECT_FLOAT_EQ(soldier.health, 0.0f);
                EXPECT_FLOAT_EQ(soldier.trig.impulseStrength, 500.0f);
                // The impulse acts 100 above the soldier's position and not at his feet.
                EXPECT_FLOAT_EQ(soldier.trig.impulsePoint.y, soldier.position.y + 100.0f);
            } },
        { "35 revives with the maximum health", { { 35, kSoldier, 1 } }, [&] { soldier.maxHealth = 80.0f; },
            [&] {
                EXPECT_EQ(soldier.isDead, 0);
                EXPECT_FLOAT_EQ(soldier.health, 80.0f);
            } },
        { "37 remembers the position, 119 moves to a waypoint, 39 goes back",
            { { 37, kSoldier }, { 119, kSoldier, 0 } }, nullptr,
            [&] {
                EXPECT_FLOAT_EQ(soldier.position.x, 200.0f);
                EXPECT_FLOAT_EQ(soldier.position.z, 500.0f);
                // The way back needs a list of its own: in the same list it would undo the move to
                // the waypoint before the position could be checked.
                RunOnce({ { 39, kSoldier } });
                EXPECT_FLOAT_EQ(soldier.position.x, 1100.0f);
            } },
        { "excluded persons are left alone", { { 119, kSoldier, 0 } }, [&] { soldier.excluded = 1; },
            [&] {
                EXPECT_FLOAT_EQ(soldier.position.x, 1100.0f);
                // Left excluded, the soldier would be skipped by the person actions of the cases
                // after this one.
                soldier.excluded = 0;
            } },
        { "28 on a person runs on in a bank animation", { { 28, kSoldier, 77 } },
            [&] { soldier.channels[kChannelA].anim = 128; }, [] {} },
        { "28 holds until the animation plays", { { 28, kSoldier, 77 } }, [&] { soldier.channels[kChannelA].anim = 5; },
            [] {}, true },
        { "61 holds below the frame", { { 61, kSoldier, 30 } },
            [&] { soldier.channels[kChannelA].frame = soldier.channels[kChannelB].frame = 10.0f; }, [] {}, true },
        { "26 with a locked person runs on without moving it", { { 95, kSoldier, 1 }, { 26, kSoldier, 0 } }, nullptr,
            [&] {
                EXPECT_EQ(soldier.trig.locked, 1);
                EXPECT_FLOAT_EQ(soldier.position.x, 1100.0f);
            } },
        { "88 with a locked person ends the walk as on arrival", { { 93, kSoldier, 0 }, { 88, kSoldier, 0 } }, nullptr,
            [&] {
                // The soldier is still locked from the case before. Kind 93 sets up the walk, and
                // kind 88 must then clear the movement and give control back to the AI although he
                // never arrives.
                EXPECT_EQ(soldier.aiControlOff, 0);
                EXPECT_EQ(soldier.trig.movement, 0);
                // Unlocked again because the next case needs a walk that really goes on; a locked
                // person would let the list run through.
                soldier.trig.locked = 0;
            } },
        { "26 holds while the walk goes on", { { 26, kSoldier, 0 } }, nullptr, [] {}, true },
        { "29 faces a waypoint, turned away with C", { { 29, kSoldier, 0, 1 } }, nullptr,
            [&] {
                const vector3 to(200, 0, 500);
                // Waypoint 0 lies at (200, 0, 500). With C set the soldier looks the opposite way,
                // which is the yaw towards it less half a turn.
                EXPECT_NEAR(soldier.yaw, DirectionToYaw(to - soldier.position) - std::numbers::pi_v<float>, 1e-5f);
            } },
        { "49 hands over to another person", { { 49, kSoldier, m_hero } }, [&] { soldier.health = 33.0f; },
            [&] {
                EXPECT_EQ(soldier.enabled, 0);
                EXPECT_EQ(Models[m_hero]->enabled, 1);
                EXPECT_FLOAT_EQ(Models[m_hero]->health, 33.0f);
                // The handover switched the soldier off and the hero on with the soldier's health
                // of 33. The soldier is enabled again for the cases that follow.
                soldier.enabled = 1;
            } },
        { "116, 117 and 131 set party, follow and pending Nak",
            { { 116, kSoldier, 1 }, { 117, kSoldier, m_hero, 1 }, { 131, kSoldier, 2 }, { 131, kSoldier, 99 } },
            nullptr,
            [&] {
                EXPECT_EQ(soldier.partyMember, 1);
                EXPECT_EQ(soldier.trig.followTarget, m_hero);
                EXPECT_EQ(Models[m_hero]->trig.noIdle, 1);
                // The second step of kind 131 names model 99, which must be ignored, so the 2 from
                // the first step stays.
                EXPECT_EQ(soldier.trig.pendingNak, 2);
            } },
        { "127 and 136 lock the animation and fix the bank", { { 127, kSoldier, 0 }, { 136, kSoldier, 256 } }, nullptr,
            [&] {
                EXPECT_EQ(soldier.trig.animationLock, 1);
                EXPECT_EQ(soldier.bankFixed, 1);
                EXPECT_EQ(soldier.animBank, 256u);
            } },
        { "132 sets health and the second value without the exclusion test", { { 132, kSoldier, 12, 5 } },
            [&] { soldier.excluded = 1; },
            [&] {
                // The person is excluded here, which stopped kind 119 in the case above; kind 132
                // has to write both values all the same.
                EXPECT_FLOAT_EQ(soldier.health, 12.0f);
                EXPECT_EQ(soldier.trig.secondValue, 5);
                soldier.excluded = 0;
            } },
        { "137 holds until the hero holds the tool", { { 137, -1, 7 } }, nullptr, [] {}, true },
    };
    RunCases(cases, [](const Steps& s) { return RunOnce(s); });
}

} // namespace
