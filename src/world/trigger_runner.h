// The trigger action runner's view of a trigger record, and the action kinds grouped by what they act on.
// Main thread only, after the frame.
#pragma once

#include "world/trigger_table.h"

#include <cstdint>
#include <cstring>

// Offsets of the record's fields that the update and the runner use.
namespace trigoff {
constexpr size_t kDisabled = 0, kArmed = 1, kActive = 2, kCentre = 4, kWaitStart = 44, kWaitDuration = 48;
constexpr size_t kStep = 52, kKind = 56, kFirst = 184, kSecond = 312, kActivations = 440, kHeroOnly = 444;
constexpr size_t kRearm = 445, kFireOnLeave = 446, kInside = 447, kFiringMinute = 768, kTimeCounter = 772;
constexpr size_t kOnePerson = 789, kPersonIndex = 792, kThird = 796, kDelay = 924, kNoPersonTest = 1052;
constexpr size_t kKillHero = 1053, kKillOthers = 1054, kScriptName = 1073, kFourth = 1204, kLookAt = 1336;
constexpr size_t kLookAngle = 1340, kLookDistance = 1344, kInsidePerson = 1348, kEntryTime = 1352;
constexpr size_t kTimeInside = 1356, kSomeoneInside = 1360, kDialogWait = 1432, kFadeWait = 1433;
constexpr size_t kFadeTarget = 1436;
} // namespace trigoff

// Typed access to one record's bytes.
struct TriggerRecordView {
    uint8_t* r;
    template <typename T> T get(size_t offset) const
    {
        T v;
        std::memcpy(&v, r + offset, sizeof v);
        return v;
    }
    template <typename T> void set(size_t offset, T v) { std::memcpy(r + offset, &v, sizeof v); }
    uint8_t& byte(size_t offset) { return r[offset]; }
    int32_t step() const { return get<int32_t>(trigoff::kStep); }
    void setStep(int32_t s) { set(trigoff::kStep, s); }
    int32_t param(size_t array, int32_t s) const { return get<int32_t>(array + 4 * size_t(s)); }
};

// How an action ends.
enum class ActionEnd {
    Continue, // the next step runs in this frame
    Hold, // the same step runs again in the next frame
    Yield, // the next step runs in the next frame
    LeaveRunner, // the whole runner returns at once
};

// One step being executed: the trigger, its record and the step's parameters.
struct TriggerStep {
    int32_t trigger;
    TriggerRecordView rec;
    int32_t kind, a, b, c, e;
};

// The kinds that act on level objects, the camera, the screen, the hero's weapons and the level's end; false
// when the kind is not one of them.
bool RunWorldAction(TriggerStep& step, ActionEnd* end);
// The kinds that act on persons; false when the kind is not one of them.
bool RunPersonAction(TriggerStep& step, ActionEnd* end);

// The random draw of the percentage actions: a number 0..100 from the game's generator.
int32_t TriggerRandomPercent();
// The trigger record of index n, null outside the table.
TriggerRecordView* FindTriggerRecord(int32_t n, TriggerRecordView* out);

// The cut-scene skip that a list arms and the Esc key takes.
struct CutsceneSkip {
    uint8_t allowed = 0;
    int32_t owner = -1;
    int32_t trigger = -1;
    int32_t step = 0;
};
extern CutsceneSkip CutsceneSkipTarget;

// Dialog tracking of the dialog actions: the trigger that started the last dialog line and the line it passed
// (-1 for a line that is not tracked).
extern int32_t DialogTrigger;
extern int32_t DialogLineTracking;
