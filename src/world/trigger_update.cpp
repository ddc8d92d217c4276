// The per-frame trigger work: which triggers fire, and the runner of their action lists with the actions
// that act on triggers, counters and the runner itself.
#include "Entity/console_vars.h"
#include "LUA/ScriptFactory.h"
#include "core/GameMgr.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/game_rand.h"
#include "core/screen_fade.h"
#include "menu/dialog_line.h"
#include "menu/game_menu.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "render/debug_draw.h"
#include "weapons/hero_weapons.h"
#include "world/game_flags.h"
#include "world/ground_queries.h"
#include "world/timed_events.h"
#include "world/trigger_runner.h"
#include "world/triggers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

CutsceneSkip CutsceneSkipTarget;
uint8_t TriggerPersonsUpdateFlag = 0;
uint8_t TriggerInterfaceModes[2] = {};

namespace {

using namespace trigoff;

vector3 RecordCentre(const TriggerRecordView& t)
{
    return vector3(t.get<float>(kCentre), t.get<float>(kCentre + 4), t.get<float>(kCentre + 8));
}

bool InTrigger(const vector3& p, int32_t n)
{
    // A negative n wraps to a huge unsigned index, which PointInTrigger rejects as outside the
    // table.
    const float point[3] = { p.x, p.y, p.z };
    return PointInTrigger(point, uint32_t(n));
}

bool CameraFlightRuns()
{
    return CameraPathPlaying != 0;
}

// Starts the list at step 0 with no wait pending.
void StartList(TriggerRecordView& t)
{
    // RunList tests the wait before it runs a step, so a wait left over from an earlier run would
    // hold back step 0 if it were not cleared here.
    t.byte(kActive) = 1;
    t.setStep(0);
    t.set(kWaitDuration, 0.0f);
}

// The point a person is tested at, or false when the person takes no part in the test.
bool PersonTestPoint(int32_t n, int p, vector3* out)
{
    const Person* person = GetPerson(p);
    if (person == nullptr || person->inUse == 0 || person->draw == 0 || person->enabled == 0 || person->excluded != 0
        || person->isDead != 0)
        return false;
    // While a camera path plays, every person who takes part is tested at the hero's position, so
    // the camera and the persons' own places do not count.
    if (CameraFlightRuns()) {
        *out = HeroPosition + vector3(0, 10, 0);
        return true;
    }
    // The main hero counts as inside when either the camera or his own raised position is in the
    // shape; the camera is tried first.
    if (p == MainHeroIndex) {
        const vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
        if (InTrigger(eye, n)) {
            *out = eye;
            return true;
        }
    }
    *out = person->position + vector3(0, 10, 0);
    return true;
}

// The person test of trigger n (step 6 of the update).
void TestPersons(int32_t n, TriggerRecordView& t)
{
    // The hero-only byte wins over the single-person byte. With neither set, all persons are
    // tested in index order.
    int first = 0, last = PersonCount - 1;
    if (t.byte(kHeroOnly) != 0) {
        first = last = MainHeroIndex;
    } else if (t.byte(kOnePerson) != 0) {
        first = last = t.get<int32_t>(kPersonIndex);
    }
    const Trigger& trigger = Triggers[size_t(n)];
    // Triggers that fire by conditions are left out here because UpdateTrigger evaluates their
    // conditions itself.
    const bool checkOnEntry = trigger.checkConditionsOnEntry != 0 && trigger.fireByConditions == 0;
    for (int p = first; p <= last; ++p) {
        vector3 point;
        if (!PersonTestPoint(n, p, &point) || !InTrigger(point, n))
            continue;
        if (checkOnEntry && !CheckTriggerConditions(uint32_t(n), nullptr))
            continue;
        // Set before the activation count is looked at, so a trigger with no activations left
        // still reports that it is occupied, which action kind 76 waits on.
        t.byte(kSomeoneInside) = 1;
        // Killing the other persons is the weapons' damage hook, which leaves them as they are.
        if (p == MainHeroIndex && t.byte(kKillHero) != 0)
            DamageMainHero(100000.0f, 0);
        int32_t count = t.get<int32_t>(kActivations);
        if (count == 0)
            continue;
        // Spent per person found inside, not per list start: with 3 left and two persons inside,
        // one update leaves 1. A negative count is never changed.
        if (count > 0)
            t.set(kActivations, count - 1);
        // Without the rearm byte the person test is off from the next update until something arms
        // the trigger again, such as action kind 2. The loop over the remaining persons still
        // finishes.
        if (t.byte(kRearm) == 0)
            t.byte(kArmed) = 0;
        // The first update inside starts the clock; later ones store the elapsed time. The counter
        // gets whole seconds, so 7.9 is stored as 7, and counter index 0 means that none is
        // written.
        if (t.byte(kInside) == 0) {
            t.set(kEntryTime, GameTime);
            t.set(kTimeInside, 0.0f);
        } else {
            const float inside = GameTime - t.get<float>(kEntryTime);
            t.set(kTimeInside, inside);
            const int32_t counter = t.get<int32_t>(kTimeCounter);
            if (counter > 0 && counter < kGameFlagCount)
                LevelCounters[counter] = int32_t(inside);
        }
        // A fire-on-leave trigger only remembers who is inside; DetectLeave starts its list later.
        // With several persons inside, the last one tested is the one remembered.
        if (t.byte(kFireOnLeave) != 0) {
            t.byte(kInside) = 1;
            t.set(kInsidePerson, int32_t(p));
        } else if (t.byte(kActive) == 0) {
            StartList(t);
            t.byte(kInside) = 1;
            t.set(kInsidePerson, int32_t(p));
        }
    }
}

// The leave detection of a fire-on-leave trigger (step 5 of the update).
void DetectLeave(int32_t n, TriggerRecordView& t, int32_t* examined, bool* held)
{
    vector3 at;
    if (CameraFlightRuns()) {
        at = HeroPosition;
    } else {
        const Person* person = GetPerson(t.get<int32_t>(kInsidePerson));
        if (person == nullptr)
            return;
        at = person->position;
    }
    // The leave test uses a point 20 above the position, whereas the entry test uses 10.
    if (InTrigger(at + vector3(0, 20, 0), n))
        return;
    const Trigger& trigger = Triggers[size_t(n)];
    // When the conditions fail, the inside state stays set, so the leave is tried again in the
    // next update. Both results also go back to UpdateTrigger, which uses them to decide on the
    // person test.
    if (trigger.checkConditionsOnEntry != 0 && trigger.fireByConditions == 0) {
        *held = CheckTriggerConditions(uint32_t(n), examined);
        if (!*held)
            return;
    } else {
        *held = true;
    }
    if (t.byte(kActive) == 0) {
        StartList(t);
        t.byte(kInside) = 0;
    }
}

void UpdateTrigger(int32_t n)
{
    TriggerRecordView t { Triggers[size_t(n)].record };
    // Cleared ahead of the disabled check, so a disabled trigger never keeps an old occupied
    // state.
    t.byte(kSomeoneInside) = 0;
    if (t.byte(kDisabled) != 0)
        return;
    int32_t examined = 0;
    bool held = false;
    if (t.byte(kActive) == 0 && t.byte(kRearm) != 0)
        t.setStep(0);
    // An idle trigger that was already entered may fire again only with the rearm byte set;
    // otherwise its inside state has to be cleared first.
    const bool mayFire = t.byte(kActive) == 0 && (t.byte(kInside) == 0 || t.byte(kRearm) != 0);
    if (mayFire) {
        const int32_t minute = t.get<int32_t>(kFiringMinute);
        // Zero means no set time. A value of 2 makes the trigger due once GameTime reaches 120.
        if (minute != 0 && GameTime >= float(minute) * 60.0f) {
            t.byte(kActive) = 1;
            t.set(kEntryTime, GameTime);
            t.set(kTimeInside, 0.0f);
        }
        // Setting the inside state makes a look fire once: mayFire then stays false unless the
        // rearm byte is set.
        if (t.byte(kLookAt) != 0 && t.byte(kActive) == 0 && CheckTriggerLookAt(n) && t.byte(kArmed) == 1) {
            t.byte(kActive) = 1;
            t.setStep(0);
            t.byte(kInside) = 1;
        }
        if (Triggers[size_t(n)].fireByConditions != 0) {
            held = CheckTriggerConditions(uint32_t(n), &examined);
            // The examined test matters because a trigger whose condition slots are all empty also
            // passes the check, and it must not fire on that alone.
            if (held && examined != 0) {
                const int32_t count = t.get<int32_t>(kActivations);
                if (count != 0) {
                    if (count > 0)
                        t.set(kActivations, count - 1);
                    t.setStep(0);
                    t.byte(kActive) = 1;
                    if (t.byte(kInside) == 0) {
                        t.set(kEntryTime, GameTime);
                        t.set(kTimeInside, 0.0f);
                    }
                }
            }
        }
    }
    // The look-at start sets the inside state without recording a person, so look-at triggers are
    // kept out of the leave test. Running this before TestPersons means that an entry made in this
    // update is not tested for leaving until the next.
    if (t.byte(kActive) == 0 && t.byte(kFireOnLeave) != 0 && t.byte(kInside) != 0 && t.byte(kLookAt) == 0)
        DetectLeave(n, t, &examined, &held);
    // Only conditions that were examined and failed block the person test. When none were
    // examined, held may still be false and the test runs all the same.
    if (t.byte(kArmed) != 0 && t.byte(kNoPersonTest) == 0 && !(examined != 0 && !held))
        TestPersons(n, t);
}

// Wait start and duration of a step's delay: below 1000 whole seconds, from 1000 on tenths above 1000.
float DelaySeconds(int32_t delay)
{
    // 5 gives 5 seconds, 1025 gives 2.5 seconds, and 1000 gives 0, which RunList takes as no wait.
    return delay < 1000 ? float(delay) : float(delay - 1000) * 0.1f;
}

bool FadeStillRunning(TriggerRecordView& t)
{
    // The wait ends as soon as one of these fails: the target colour is reached, the fade mode is
    // 0, or RendererMode is not 0.
    return t.get<uint32_t>(kFadeTarget) != ScreenFade.colour && ScreenFade.mode != 0 && RendererMode == 0;
}

// The actions on triggers, counters and the runner; false when the kind is not one of them.
bool RunInterpreterAction(TriggerStep& s, ActionEnd* end)
{
    TriggerRecordView target { nullptr };
    switch (s.kind) {
    case 1:
        if (FindTriggerRecord(s.a, &target) != nullptr) {
            // Switching on needs the target's conditions to hold, switching off does not. Unlike
            // ActivateTrigger, this spends no activation, but it also resets the step only for a
            // target that was off.
            if (s.b != 0 && !CheckTriggerConditions(uint32_t(s.a), nullptr))
                break;
            if (target.byte(kActive) == 0 && s.b != 0)
                target.setStep(0);
            target.byte(kActive) = uint8_t(s.b);
        }
        break;
    case 2:
        if (FindTriggerRecord(s.a, &target) != nullptr) {
            // Clearing the inside state as well lets the trigger fire again and restarts its time
            // inside at the next entry.
            target.byte(kArmed) = uint8_t(s.b);
            target.byte(kInside) = 0;
        }
        break;
    case 8:
        // These are the fields that the step's own delay uses, so this wait replaces that delay.
        s.rec.set(kWaitStart, TriggerWaitClock());
        s.rec.set(kWaitDuration, float(uint32_t(s.b)));
        break;
    case 11:
    case 12: {
        // The target is taken on trust by the lists; an index outside the table draws and changes nothing.
        const int32_t r = TriggerRandomPercent();
        // With b at 30, draws 0 to 29 set the byte. A miss writes 0, so it also switches off or
        // disarms a target that was on.
        if (FindTriggerRecord(s.a, &target) != nullptr)
            target.byte(s.kind == 11 ? kActive : kArmed) = r < s.b ? 1 : 0;
        break;
    }
    case 21:
    case 22:
        if (s.a >= 0 && s.a < kGameFlagCount)
            (s.kind == 21 ? LocalFlags : LevelCounters)[s.a] = s.b;
        break;
    case 27:
        if (FindTriggerRecord(s.a, &target) != nullptr) {
            // A jump in the trigger's own list yields, so a list that loops back on itself runs on
            // in the next frame instead of spinning within this one. For another trigger only the
            // step changes, not whether it is active.
            target.setStep(s.b);
            if (s.a == s.trigger)
                *end = ActionEnd::Yield;
        }
        break;
    case 76:
        if (s.rec.byte(kSomeoneInside) != 0)
            *end = ActionEnd::Hold;
        break;
    case 96:
        AddTimedTriggerEvent(s.b, s.a, uint32_t(s.c), 0);
        break;
    case 97:
        AddTimedTriggerEvent(s.b, s.a, uint32_t(s.c), 1);
        break;
    case 102:
        // There is one skip target for the whole level, so a later action of this kind replaces
        // the earlier one, even when its own target is rejected below.
        CutsceneSkipTarget = { 1, s.trigger, s.a, s.b };
        if (s.a < 0 || size_t(s.a) >= Triggers.size() || s.b >= 32)
            CutsceneSkipTarget.allowed = 0;
        break;
    case 104:
        if (s.a >= 0 && size_t(s.a) < Triggers.size()) {
            const vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
            if (InTrigger(eye, s.a) || InTrigger(HeroPosition + vector3(0, 10, 0), s.a))
                *end = ActionEnd::Hold;
        }
        break;
    case 118:
        // The record's name only tells whether there is a script; the script is addressed by
        // trigger index, for example triggerScript7 for trigger 7.
        if (s.rec.r[kScriptName] != 0 && game.m_pScriptFactory != nullptr) {
            char name[32];
            std::snprintf(name, sizeof name, "triggerScript%d", s.trigger);
            game.m_pScriptFactory->SetScriptActive(name, true);
        }
        break;
    default:
        return false;
    }
    return true;
}

// Runs the list of trigger n for this frame; false when the whole runner must return.
bool RunList(int32_t n)
{
    TriggerRecordView t { Triggers[size_t(n)].record };
    // The dialog, the fade and the timed wait are checked in turn, and each must be over before a
    // step runs. Returning true only ends this list's turn; the other triggers still get theirs.
    if (t.byte(kDialogWait) != 0) {
        if (IsDialogPlaying())
            return true;
        t.byte(kDialogWait) = 0;
    }
    if (t.byte(kFadeWait) != 0) {
        if (FadeStillRunning(t))
            return true;
        t.byte(kFadeWait) = 0;
    }
    if (t.get<float>(kWaitDuration) != 0.0f) {
        if (TriggerWaitClock() - t.get<float>(kWaitStart) < t.get<float>(kWaitDuration))
            return true;
        t.set(kWaitDuration, 0.0f);
    }
    int32_t step = t.step();
    if (step < 0 || step >= kTriggerSteps) {
        // A step outside the list (a negative one only from damaged data) ends it.
        t.byte(kActive) = 0;
        return true;
    }
    for (;;) {
        // Stored before the checks, so a list stopped here by a wait resumes at this step and does
        // not repeat the one before.
        t.setStep(step);
        if (t.get<float>(kWaitDuration) != 0.0f || t.byte(kActive) == 0)
            return true;
        // The delay comes after the step's action: it is noted here, the action still runs, and
        // the check at the top of the loop then stops the next step. A step that holds is
        // therefore retried only after its delay has passed.
        const int32_t delay = t.param(kDelay, step);
        if (delay != 0) {
            t.set(kWaitStart, TriggerWaitClock());
            t.set(kWaitDuration, DelaySeconds(delay));
        }
        // Only the low byte of the fourth parameter is used, so 300 arrives as 44.
        TriggerStep s { n, t, t.param(kKind, step), t.param(kFirst, step), t.param(kSecond, step),
            t.param(kThird, step), int32_t(uint8_t(t.param(kFourth, step))) };
        ActionEnd end = ActionEnd::Continue;
        // The groups are asked in turn until one takes the kind. The last answer is ignored, so a
        // kind that none of them takes does not stop the list.
        if (!RunInterpreterAction(s, &end) && !RunWorldAction(s, &end))
            RunPersonAction(s, &end);
        switch (end) {
        case ActionEnd::Continue:
            // An action may have moved this trigger's own step (kind 27 on another trigger leaves it alone).
            step = t.step() + 1;
            if (step >= kTriggerSteps) {
                // The step field stays at the last step, so a later start has to reset it to run
                // the list from the top.
                t.byte(kActive) = 0;
                return true;
            }
            break;
        case ActionEnd::Hold:
            return true;
        case ActionEnd::Yield:
            // Kind 27 has already stored its jump target, which must not be overwritten. After
            // step 31 this stores 32, and the range check ends the list in the next frame.
            if (s.kind != 27)
                t.setStep(step + 1);
            return true;
        case ActionEnd::LeaveRunner:
            return false;
        }
    }
}

} // namespace

TriggerRecordView* FindTriggerRecord(int32_t n, TriggerRecordView* out)
{
    if (n < 0 || size_t(n) >= Triggers.size())
        return nullptr;
    // The view points into the table's own storage, so writes change the trigger itself, and the
    // view is invalid once the vector reallocates.
    out->r = Triggers[size_t(n)].record;
    return out;
}

int32_t TriggerRandomPercent()
{
    // The fraction is cut off: a draw of 16383 gives 49, 32766 gives 99 and 32767 gives 100.
    return int32_t(float(GameRand()) / 32767.0f * 100.0f);
}

bool CheckTriggerLookAt(int32_t n)
{
    if (n < 0 || size_t(n) >= Triggers.size())
        return false;
    TriggerRecordView t { Triggers[size_t(n)].record };
    const vector3 eye(CameraPosition[0], CameraPosition[1], CameraPosition[2]);
    const vector3 at(CameraLookAt[0], CameraLookAt[1], CameraLookAt[2]);
    const vector3 centre = RecordCentre(t);
    const vector3 toCentre = centre - eye;
    const float d = eye.distance(centre);
    const vector3 view = at - eye;
    const float viewLength = eye.distance(at);
    float angle = 0.0f;
    // With the camera on the centre or no view direction the angle stays 0, which avoids a
    // division by zero and counts as looking straight at it.
    if (d > 0.0f && viewLength > 0.0f) {
        // Rounding can push the quotient slightly past 1, where acos would return NaN.
        const float dot = std::clamp(toCentre.dot(view) / (d * viewLength), -1.0f, 1.0f);
        angle = std::acos(dot) * 180.0f / std::numbers::pi_v<float>;
    }
    const float needDistance = t.get<float>(kLookDistance), needAngle = t.get<float>(kLookAngle);
    if (AiDebug != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "current distance = %f, angle = %f", d, angle);
        drawScriptText2(text, centre, vector3(0.5f, 0.5f, 0.0f).toColor(), 0);
        std::snprintf(text, sizeof text, "need distance = %f, angle = %f", needDistance, needAngle);
        drawScriptText2(text, centre + vector3(0, 30, 0), vector3(0.5f, 0.5f, 0.0f).toColor(), 0);
    }
    // The distance limit is inclusive and the angle limit is not: with limits of 500 and 15
    // degrees, distance 500 at 14 degrees passes, but 15 degrees fails. The line query runs only
    // for triggers that pass both.
    if (d > needDistance || needAngle <= angle)
        return false;
    return !IsLineBlocked(gfx::Vector3(eye.x, eye.y, eye.z), gfx::Vector3(centre.x, centre.y, centre.z), 7);
}

void RunTriggerActions()
{
    for (size_t n = 0; n < Triggers.size(); ++n) {
        const uint8_t* r = Triggers[n].record;
        // Read when each trigger's turn comes: if trigger 5 switches on trigger 9, that list runs
        // in this frame, while trigger 2 has to wait for the next.
        if (r[kActive] == 0 || r[kDisabled] != 0)
            continue;
        if (!RunList(int32_t(n)))
            return;
    }
}

void UpdateTriggers()
{
    if (LevelRunning == 0)
        return;
    // All triggers are tested before any list runs, so actions see the occupied states and time
    // counters of this frame.
    for (size_t n = 0; n < Triggers.size(); ++n)
        UpdateTrigger(int32_t(n));
    RunTriggerActions();
}

bool TakeSceneEscapeSkip()
{
    // Without a playing camera path or a fixed camera the key does nothing, and the permission
    // stays for later.
    if (CutsceneSkipTarget.allowed == 0 || (CameraPathPlaying == 0 && FixedCamera == 0))
        return false;
    CutsceneSkipTarget.allowed = 0;
    // Every list is stopped first, so that only the target, if it is found, runs on, from the step
    // stored by action kind 102.
    for (Trigger& t : Triggers)
        t.record[kActive] = 0;
    TriggerRecordView target { nullptr };
    if (FindTriggerRecord(CutsceneSkipTarget.trigger, &target) != nullptr) {
        target.byte(kActive) = 1;
        target.setStep(CutsceneSkipTarget.step);
    }
    return true;
}
