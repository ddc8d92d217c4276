// scene_writer <data folder>: writes the scene files of the sample levels below levels/sample.
#include "scene_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The global counter that the door's keypad (the three-key pad) sets when its code is entered.
constexpr int32_t kDoorCodeCounter = 133;

using namespace scenew;

// The sample level's hero starts in the shadow of room A's pillar (x, z 260..340) as seen through the doorway
// (x 800, z 200..600): no line from room B reaches his eye there, so the soldier cannot see him before he has
// taken the pistol that lies a few steps to his left; the turret beside the doorway does not swing that far.
constexpr Vec3 kHeroStart { 222, 0, 292 };

// A Nak model of the box mesh (a 50 cm cube about its centre), active and shown, standing at `position`
// (centimetres) with `scale`; simulated by the physics, or else kinematic (moved only by scripts).
std::vector<uint8_t> BoxRecord(Vec3 position, Vec3 scale, bool simulated)
{
    std::vector<uint8_t> r(size_t(kNakModelSize), 0);
    auto put = [&r](size_t offset, const void* value, size_t size) { std::memcpy(r.data() + offset, value, size); };
    r[0] = 1; // active
    r[1] = 1; // drawn
    const float box[6] = { -25, -25, -25, 25, 25, 25 };
    put(12, box, sizeof box);
    const char model[] = "models\\dynamic_box.msh";
    put(60, model, sizeof model);
    put(380, &position, sizeof position);
    put(404, &scale, sizeof scale);
    r[1196] = simulated ? 1 : 0;
    const int32_t hitPoints = 100;
    put(1448, &hitPoints, sizeof hitPoints);
    return r;
}

// A loose crate the player can carry.
std::vector<uint8_t> CrateRecord(Vec3 position)
{
    return BoxRecord(position, { 1, 1, 1 }, true);
}

// The door of the niche in room A's wall at z 0: a slab 100 wide, 200 high and 20 thick (x 350..450), which
// its trigger's script slides aside; its own script reports when it stands open.
std::vector<uint8_t> DoorRecord()
{
    std::vector<uint8_t> r = BoxRecord({ 400, 100, 12 }, { 2, 4, 0.4f }, false);
    const char script[] = "scripts/sample/door_watch.script";
    std::memcpy(r.data() + 1856, script, sizeof script); // the Nak model's script file (64 bytes)
    return r;
}

// The terminal on room A's west wall (x 0..50, z 625..675, 75..125 up), facing into the room: an interactive
// object whose description is models/sample_terminal.xml; kinematic, so that it has an actor and stays put.
std::vector<uint8_t> TerminalRecord()
{
    std::vector<uint8_t> r = BoxRecord({ 25, 100, 650 }, { 1, 1, 1 }, false);
    std::memset(r.data() + 60, 0, 320);
    const char model[] = "models\\sample_terminal.msh";
    std::memcpy(r.data() + 60, model, sizeof model);
    return r;
}

// The door on the soldier's patrol in room A: a leaf 100 wide and 150 high across his way between way points 3
// and 1 at x 700 (z 350..450, hinged at z 350), of the door mesh (model type 24), so that the level start makes
// an AI door of it that opens for the persons who come near and shuts behind them; kinematic, so that it has an
// actor. It stays below the sight lines from room A through the doorway to room B, and out of the shots of the
// level's tests at the soldier from 200 west of him while he is in room B.
std::vector<uint8_t> AIDoorRecord()
{
    std::vector<uint8_t> r = BoxRecord({ 700, 75, 350 }, { 1, 1, 1 }, false);
    const float box[6] = { -5, -75, 0, 5, 75, 100 };
    std::memcpy(r.data() + 12, box, sizeof box);
    std::memset(r.data() + 60, 0, 320);
    const char model[] = "models\\doors\\sample_door.msh";
    std::memcpy(r.data() + 60, model, sizeof model);
    return r;
}

// The turret in room B's corner beside the doorway (x 815..845, z 215..245, 135..165 up): a kinematic mount
// whose own script puts the gun of models/sample_turret.xml on it. The gun rests looking through the doorway
// and reaches room A's side of it, but not the hero's start nor room A's far corners.
std::vector<uint8_t> TurretRecord()
{
    std::vector<uint8_t> r = BoxRecord({ 830, 150, 230 }, { 1, 1, 1 }, false);
    const float box[6] = { -15, -15, -15, 15, 15, 15 };
    std::memcpy(r.data() + 12, box, sizeof box);
    std::memset(r.data() + 60, 0, 320);
    const char model[] = "models\\sample_turret.msh";
    std::memcpy(r.data() + 60, model, sizeof model);
    const char script[] = "scripts/sample/turret_mount.script";
    std::memcpy(r.data() + 1856, script, sizeof script); // the Nak model's script file (64 bytes)
    return r;
}

// A box the main hero walking in starts once, with its list of actions.
Trigger HeroOnceTrigger(Vec3 centre, Vec3 half, std::vector<TriggerAction> actions)
{
    Trigger t;
    t.centre = centre;
    t.boxMin = { -half[0], -half[1], -half[2] };
    t.boxMax = half;
    t.mainHeroOnly = 1;
    t.activations = 1;
    t.actions = std::move(actions);
    return t;
}

// A box the main hero walking in starts once: it runs its script.
Trigger HeroScriptTrigger(Vec3 centre, Vec3 half, const char* script)
{
    Trigger t = HeroOnceTrigger(centre, half, { { 118 } }); // runs the trigger's script
    t.script = script;
    return t;
}

// Round the hero's start (x 172..272, z 242..342), once: the level's first objectives and its first help line,
// which says where the pistol lies.
Trigger StartTrigger()
{
    // Objectives 1 and 3 of txt/objectives.txt, help line 1.
    return HeroOnceTrigger(
        { kHeroStart[0], 100, kHeroStart[2] }, { 50, 100, 50 }, { { 106, 1 }, { 106, 3 }, { 65, 1 } });
}

// Just inside room B past the doorway (x 880..940, z 300..500), once: the patrolling soldier calls out (dialog
// line 1, with its subtitle).
Trigger RoomBTrigger()
{
    // Person 1 speaks line 1; the list goes on without waiting for its end.
    return HeroOnceTrigger({ 910, 100, 400 }, { 30, 100, 100 }, { { 59, 1, 1, 1 } });
}

// The door's lock: once the right code is entered on its keypad (global counter 133 becomes 1), the door's script
// slides it aside.
Trigger DoorTrigger()
{
    Trigger t; // a small box in a corner of room A that no person test looks at
    t.centre = { 100, 100, 500 };
    t.boxMin = { -10, -10, -10 };
    t.boxMax = { 10, 10, 10 };
    t.noPersonTest = 1;
    t.activations = 1;
    t.conditions = { { 1, kDoorCodeCounter, 1 } };
    t.fireByConditions = 1;
    t.actions = { { 118 } }; // runs the trigger's script
    t.script = "scripts/sample/door_open.script";
    return t;
}

// The keypad on the door's face (x 360..440, 70..170 up, z 22..38): the hero, looking at it from in front of the
// door, uses it and its screen opens (the three-key pad, mode 2); the keys 1, 5 and 9 in this order open the door.
// Its trigger, used only through the keypad (its box inside the wall), may be used again after a wrong code, but
// not once the door is unlocked.
void AddDoorKeypad(Scene& s)
{
    Trigger pad;
    pad.centre = { 400, 120, -10 };
    pad.boxMin = { -1, -1, -1 };
    pad.boxMax = { 1, 1, 1 };
    pad.mainHeroOnly = 1;
    pad.checkOnEntry = 1;
    pad.conditions = { { 1, kDoorCodeCounter, 0 } };
    pad.actions = { { 58, 0, 1 } }; // the keypad screen opens
    PVolume keypad;
    keypad.type = 7;
    keypad.centre = { 400, 120, 30 };
    keypad.halfSize = { 40, 50, 8 };
    keypad.useTriggers = { int32_t(s.triggers.size()), -1 };
    s.triggers.push_back(pad);
    s.volumes.push_back(keypad);
}

// In front of the ladder in room B's far corner (x 1280..1340, z 520..600), once: the help line that says how to
// climb it (the view turned up or down carries the hero along it).
Trigger LadderHintTrigger()
{
    return HeroOnceTrigger({ 1310, 100, 560 }, { 30, 100, 40 }, { { 65, 3 } }); // help line 3 of txt/levels_help.txt
}

// Room B's far corner (x 1320..1400, z 540..600), away from the exit and its arrival point: the hero walking in
// starts the script that throws the sample debris (trigger 8).
Trigger DebrisTrigger()
{
    return HeroScriptTrigger({ 1360, 100, 570 }, { 40, 100, 30 }, "scripts/sample/debris.script");
}

// A navigation point at `position`: an active Nak model of a marker mesh (model type 25: never drawn, no
// body). The record's only name is its model file's, so each patrol path has a marker mesh of its own, whose
// file name is the path's name.
std::vector<uint8_t> NavigationRecord(const char* path, Vec3 position)
{
    std::vector<uint8_t> r(size_t(kNakModelSize), 0);
    auto put = [&r](size_t offset, const void* value, size_t size) { std::memcpy(r.data() + offset, value, size); };
    r[0] = 1; // active
    const float box[6] = { -5, -5, -5, 5, 5, 5 };
    put(12, box, sizeof box);
    put(60, path, std::strlen(path) + 1);
    put(380, &position, sizeof position);
    const float scale[3] = { 1, 1, 1 };
    put(404, scale, sizeof scale);
    r[1936] = 1; // no physics body
    return r;
}

// A cover point at `position` whose front (+x of its frame) is turned by `yawDegrees` about the vertical: a Nak
// model of the cover marker (model type 23), without a body. Its name is the marker's path, which the persons'
// hide entries name.
std::vector<uint8_t> CoverPointRecord(Vec3 position, float yawDegrees)
{
    std::vector<uint8_t> r = NavigationRecord("models/cover.msh", position);
    const float rotation[3] = { 0, yawDegrees, 0 }; // pitch, yaw, roll (degrees in the file)
    std::memcpy(r.data() + 392, rotation, sizeof rotation);
    return r;
}

// The joint record whose first slot links a navigation point to the next one of its path (link kind 29).
std::vector<uint8_t> NavigationLink(int32_t next)
{
    std::vector<uint8_t> j(size_t(kNakJointSize), 0);
    j[0] = 1; // in use
    std::memcpy(j.data() + 128, &next, sizeof next);
    j[640] = 29;
    return j;
}

// A crate on the way from the hero's start to the soldier (x 475..525, z 225..275), clear of the pillar, the
// barrel (x 570..630, z 170..230), the waypoint links and the sight lines across room A; simulated, so that a
// blast that takes its hit points breaks it into its pieces. A hand grenade's blast takes some 30 from what it
// passes close by (the shell of the "Grenade" explosion passes in about two frames at 900 a second) and half
// that 250 away; a pistol shot does.
std::vector<uint8_t> BreakableRecord()
{
    std::vector<uint8_t> r = BoxRecord({ 500, 25, 250 }, { 1, 1, 1 }, true);
    const int32_t hitPoints = 15;
    std::memcpy(r.data() + 1448, &hitPoints, sizeof hitPoints);
    return r;
}

// A small box in a corner of room A that no person test looks at: a trigger only other triggers, conditions or
// scripts start.
Trigger ScriptedTrigger(Vec3 centre)
{
    Trigger t;
    t.centre = centre;
    t.boxMin = { -10, -10, -10 };
    t.boxMax = { 10, 10, 10 };
    t.noPersonTest = 1;
    return t;
}

// The sample level's scripted sequence: a trigger no person fires, started once global counter 30 is 1 (by a
// script, a console command or a test). Its list walks through the action kinds whose owners the game has:
// counters, timed events, other triggers, the crate, the exit, the volume, the camera and the soldier.
Trigger SequenceTrigger()
{
    Trigger t = ScriptedTrigger({ 100, 100, 700 });
    t.activations = 1;
    t.conditions = { { 1, 30, 1 } };
    t.fireByConditions = 1;
    t.actions = {
        { 22, 31, 1 }, // global counter 31 := 1
        { 21, 5, 7 }, // local counter 5 := 7
        { 101, 0, 500, 250 }, // the crate's texture scrolls
        { 5, 0, 1 }, // the crate is shown
        { 46, 0, 1 }, // and simulated
        { 47, 0, 1 }, // the room B volume is enabled
        { 23, 1, 1 }, // the exit stays open
        { 120, 50 }, // the view narrows to 50 degrees
        { 72, 0, 1 }, // fade out, waiting for the dark screen
        { 73, 0, 0, 0, 1005 }, // fade in, then half a second's pause
        { 120, 0 }, // the normal field of view again
        { 8, 0, 1 }, // a second's wait
        { 96, 1, 32, 1 }, // after a game second global counter 32 := 1
        { 2, 4, 1 }, // the watcher below is armed
        { 1, 4, 1 }, // and started
        { 29, 1, 3 }, // the soldier faces the doorway
        { 24, 1, -1 }, // and likes the hero a little less
        { 76 }, // nobody is tested here: runs on at once
        { 104, 2 }, // waits while the hero stands at the counter box in room B
        { 22, 33, 1 }, // global counter 33 := 1: the sequence is done
    };
    return t;
}

// The watcher: armed and started by the sequence, it sets global counter 34 to 0 and then, jumping over the
// step between, to 1.
Trigger WatcherTrigger()
{
    Trigger t = ScriptedTrigger({ 100, 100, 600 });
    t.armed = 0;
    t.actions = {
        { 22, 34, 0 },
        { 27, 4, 3 }, // goes on at step 3 in the next frame
        { 22, 34, 99 }, // never runs
        { 22, 34, 1 },
    };
    return t;
}

// The sample level's light bolt: an arc down room A's west wall (x 50, from 280 high to the floor at z 400) that
// wanders 40 either way along the wall and flickers, on for about a third of a second, off for about two thirds.
std::vector<uint8_t> LightBoltRecord()
{
    std::vector<uint8_t> r(size_t(kLightBoltSize), 0);
    auto put = [&r](size_t offset, const void* value, size_t size) { std::memcpy(r.data() + offset, value, size); };
    auto putFloat = [&put](size_t offset, float v) { put(offset, &v, 4); };
    r[1] = 1; // enabled
    const float start[3] = { 50, 280, 400 }, end[3] = { 50, 0, 400 };
    put(4, start, sizeof start);
    put(16, end, sizeof end);
    putFloat(60, 10.0f); // on, frame units
    putFloat(64, 20.0f); // off
    putFloat(68, 4.0f); // jitters
    putFloat(72, 8.0f);
    const uint32_t colour = 0xFF90C8FFu;
    put(96, &colour, 4);
    r[412] = 2; // ping-pong
    const float limit[3] = { 0, 0, 40 }, speed[3] = { 0, 0, 2 };
    put(416, limit, sizeof limit);
    put(428, speed, sizeof speed);
    return r;
}

// Around the hero's start: the hero standing there runs the decal script once, which lays a bullet mark on the
// floor in front of the start (the level-start frame empties the decal pool, so nothing laid while loading stays).
Trigger DecalTrigger()
{
    return HeroScriptTrigger({ kHeroStart[0], 100, kHeroStart[2] }, { 60, 100, 60 }, "scripts/sample/decal.script");
}

// What the sample level's volumes do, each out of the ways the other exhibits and the soldier's patrol take:
// in room A a water tank deeper than the hero is tall (x 610..790, z 10..140, up to 250; its walls, with a doorway
// in the west one, belong to the map) with a blue fog under its wave-shaded surface; a switch on the far wall
// (x 380..420, 120..200 high, z 780..800) that the hero uses from (400, 0, 720) looking along +z, whose trigger
// (used only through the switch, its box inside the wall) switches the gravity off; and in the corner behind the
// hero's start a gravity volume (x 60..160, z 25..115) that lifts a crate standing in it (out of room B, whose
// knock volume would knock it). In room B a ladder against the back wall (x 1340..1400, z 520..600, up to 300) and
// a damage zone in its corner (x 1320..1400, z 200..300, 5 a second).
void AddVolumeExhibits(Scene& s)
{
    PVolume water;
    water.type = 5;
    water.centre = { 700, 125, 75 };
    water.halfSize = { 90, 125, 65 };
    water.fogOn = 1;
    water.fogColour = 0x1060A0;
    water.fogStart = 0.0f;
    water.fogEnd = 250.0f;
    water.waterColour = 0xFF2060A0;
    water.waterAlphaOverride = 1;
    water.waterAlpha = 160;
    water.shaderWater = 1;
    water.waterGrid = 8;
    PVolume ladder;
    ladder.type = 3;
    ladder.centre = { 1370, 150, 560 };
    ladder.halfSize = { 30, 150, 40 };
    // The zone tests the hero's feet, strictly inside its box: the box reaches 20 below the floor.
    PVolume damage;
    damage.type = 9;
    damage.centre = { 1360, 90, 250 };
    damage.halfSize = { 40, 110, 50 };
    damage.damage = 5;
    PVolume gravity;
    gravity.type = 0;
    gravity.centre = { 110, 100, 70 };
    gravity.halfSize = { 50, 100, 45 };
    gravity.pushVelocity = { 0, 300, 0 };
    gravity.strength = 360.0f; // newtons on a loose body: a little over the weight of the 30 kg crate (294 N)
    const int32_t gravityIndex = int32_t(s.volumes.size()) + 3;
    Trigger off;
    off.centre = { 400, 160, 805 };
    off.boxMin = { -1, -1, -1 };
    off.boxMax = { 1, 1, 1 };
    off.mainHeroOnly = 1;
    off.activations = 1;
    off.actions = { { 47, gravityIndex, 0 } }; // the gravity volume's enabled byte := 0
    PVolume lever;
    lever.type = 7;
    lever.centre = { 400, 160, 790 };
    lever.halfSize = { 20, 40, 10 };
    lever.useTriggers = { int32_t(s.triggers.size()), -1 };
    s.triggers.push_back(off);
    for (const PVolume& v : { water, ladder, damage, gravity, lever })
        s.volumes.push_back(v);
    s.nakModels.push_back(CrateRecord({ 110, 25, 70 }));
}

// The sample level's cover points.
constexpr Vec3 kCoverB { 1000, 0, 560 }, kCoverA { 200, 0, 360 };

// The sample map: room A x 0..800, z 0..800; room B x 800..1400, z 200..600; doorway at x 800. Every waypoint
// link keeps a person's width clear of the pillar (x, z 260..340), the glass pane (z 500, x 450..650) and the
// crate (x 1100..1200, z 300..400). The last two stand on the cover points: a walk ends on the way point nearest
// its goal and goes on to the goal only from a path of two points or more, so a cover point off the web could
// not be reached from beside its nearest way point.
Scene SampleScene()
{
    Scene s;
    s.waypoints = {
        { 0, { 200, 0, 500 }, 1, 0, { 1, 7 } },
        { 0, { 400, 0, 400 }, 1, 0, { 0, 2, 3 } },
        { 0, { 650, 0, 300 }, 1, 0, { 1 } },
        { 0, { 800, 0, 400 }, 1, 0, { 1, 4, 6 } },
        { 0, { 1100, 0, 460 }, 1, 0, { 3, 5, 6 } },
        { 0, { 1300, 0, 460 }, 1, 0, { 4 } },
        { 0, kCoverB, 1, 0, { 3, 4 } },
        { 0, kCoverA, 1, 0, { 0 } },
    };
    Portal arrival; // where the level starts the hero
    arrival.position = kHeroStart;
    arrival.isArrivalPoint = 1;
    arrival.name = "start";
    Portal exit;
    exit.targetLevel = "levels/sample/sample2.txt";
    // The box spans x 1250..1350, z 350..450; its position, where the hero is placed on coming back through
    // it, lies beside the box so that the hero is not sent straight on again.
    exit.position = { 1250, 0, 500 };
    exit.corner1 = { 100, 200, -50 };
    exit.corner2 = { 0, 0, -150 };
    exit.arrivalName = "start";
    exit.exitCounter = 1;
    s.portals = { arrival, exit };
    Trigger doorway; // the doorway between the rooms
    doorway.centre = { 800, 100, 400 };
    doorway.boxMin = { -50, -100, -100 };
    doorway.boxMax = { 50, 100, 100 };
    doorway.mainHeroOnly = 1;
    Trigger pillar; // a cylinder around the middle of room A
    pillar.centre = { 400, 0, 400 };
    pillar.boxMax = { 150, 200, 0 };
    pillar.shape = 1;
    pillar.activations = 1;
    Trigger counter; // fires by itself once counter 1 (the exit's) is set
    counter.centre = { 1100, 100, 400 };
    counter.boxMin = { -10, -10, -10 };
    counter.boxMax = { 10, 10, 10 };
    counter.conditions = { { 1, 1, 1 } };
    counter.fireByConditions = 1;
    s.triggers = { doorway, pillar, counter, SequenceTrigger(), WatcherTrigger() };
    PVolume room;
    room.centre = { 1100, 150, 400 };
    room.halfSize = { 300, 150, 200 };
    room.type = 1;
    s.volumes = { room };
    // The soldier's patrol path: from the end of room B through the doorway into room A, on way points 5, 3
    // and 1 (Nak models 1, 2 and 3, each linked to the next).
    const char* route = "models\\navigation\\sample_route.msh";
    s.nakModels = { CrateRecord({ 650, 25, 700 }), NavigationRecord(route, { 1300, 0, 460 }),
        NavigationRecord(route, { 800, 0, 400 }), NavigationRecord(route, { 400, 0, 400 }) };
    s.nakJoints = { {}, NavigationLink(2), NavigationLink(3) };
    s.persons = { { "persons/hero.per", 1, kHeroStart, 0.0f, 0 },
        { "persons/soldier.per", 1, { 1100, 0, 460 }, 180.0f, 0, "soldier_patrol.xml" } };
    // The hero's team-mate (person 2) in the far corner of room A, behind the wall beside the doorway from
    // where the soldier starts, clear of the pillar, the tools round the hero's start and the terminal.
    s.persons.push_back({ "persons/teammate.per", 1, { 90, 0, 760 }, 90.0f, 0, "" });
    // A second soldier (person 3) standing guard in room B's corner south of the exit, looking at it: farther
    // than the AI door's reach from it, clear of the crate, the exit's box and the first soldier's patrol.
    s.persons.push_back({ "persons/soldier.per", 1, { 1300, 0, 250 }, 270.0f, 0, "soldier_guard.xml" });
    AddVolumeExhibits(s);
    s.nakModels.push_back(DoorRecord());
    s.triggers.push_back(DoorTrigger());
    s.triggers.push_back(DecalTrigger()); // trigger 7
    s.lightBolts.push_back(LightBoltRecord()); // light bolt 0
    s.triggers.push_back(DebrisTrigger()); // trigger 8
    s.triggers.push_back(StartTrigger()); // trigger 9
    s.triggers.push_back(RoomBTrigger()); // trigger 10
    AddDoorKeypad(s); // trigger 11, the last volume
    s.triggers.push_back(LadderHintTrigger()); // trigger 12
    // Left of the hero's start and of the decal (x 170..230, z 260..320), clear of the pillar and the soldier's
    // route: the pistol and the rifle, each with its clip and two more clips of rounds that the pick-up puts in the
    // reserve, and the knife (world tools 0, 1 and 2).
    s.tools = { { 0, { 130, 25, 280 }, {}, "tools/tool_0012.tol", 36, 0 },
        { 0, { 130, 25, 350 }, { 0, 90, 0 }, "tools/tool_0025.tol", 90, 0 },
        { 0, { 200, 25, 380 }, {}, "tools/tool_0005.tol", 0, 0 } };
    // Round the start, clear of the pillar, the door's trigger and the gravity volume: three hand grenades, the
    // launcher with six rockets (a load and a spare one), a fire bottle, a mine and a med-kit (world tools 3 to 7).
    s.tools.push_back({ 0, { 280, 25, 160 }, {}, "tools/tool_0060.tol", 3, 0, 3 });
    s.tools.push_back({ 0, { 300, 25, 210 }, { 0, 90, 0 }, "tools/tool_0035.tol", 6, 0 });
    s.tools.push_back({ 0, { 240, 25, 120 }, {}, "tools/tool_0041.tol", 2, 0 });
    s.tools.push_back({ 0, { 160, 25, 150 }, {}, "tools/tool_0065.tol", 0, 0 });
    s.tools.push_back({ 0, { 200, 25, 130 }, {}, "tools/tool_0075.tol", 0, 0 });
    // Behind the hero's start, clear of the gravity volume: the dart gun with three clips of darts (world tool 8).
    s.tools.push_back({ 0, { 110, 25, 215 }, {}, "tools/tool_0045.tol", 24, 0 });
    s.nakModels.push_back(BreakableRecord()); // Nak model 6
    s.nakModels.push_back(TerminalRecord()); // Nak model 7
    s.nakModels.push_back(TurretRecord()); // Nak model 8
    // The door the soldier opens on his way (Nak model 9; the tests name it by a constant).
    s.nakModels.push_back(AIDoorRecord());
    // Cover points on their way points: in room B by its north wall, facing the doorway's middle (Nak model 10),
    // and in room A beside the pillar, facing room B (Nak model 11).
    s.nakModels.push_back(CoverPointRecord(kCoverB, 141.34f));
    s.nakModels.push_back(CoverPointRecord(kCoverA, 0.0f));
    // A wind loop well under the steps and shots (its level takes a ten-thousandth off the full volume a step:
    // -9000 plays it at a tenth), and a drip now and then (every 4 to 8 seconds).
    s.ambienceLoop = "sounds/ambient/sample_loop.ogg";
    s.ambienceLoopVolume = -9000;
    s.ambienceRandom = "sounds/ambient/drip01.wav";
    s.ambienceRandomVolume = -3000;
    s.ambiencePause = 6;
    s.ambienceSpread = 4;
    return s;
}

// The two-room map: x 0..2000, z 0..1000, a doorway at x 1000, z 400..600.
// The truck parked in the first room of the second level, facing +x with room ahead of it to drive (body x 100..400,
// z 175..325): its body (Nak model 0, a vehicle of scripts/vehicles/sample_truck_info.txt) and its four wheels
// (Nak models 1 to 4) hanging at the places where their suspension just reaches the floor.
void AddTruck(Scene& s)
{
    const Vec3 body = { 250, 170, 250 };
    auto record = [](const char* model, Vec3 position, float half[3]) {
        std::vector<uint8_t> r = NavigationRecord(model, position);
        const float box[6] = { -half[0], -half[1], -half[2], half[0], half[1], half[2] };
        std::memcpy(r.data() + 12, box, sizeof box);
        r[1] = 1; // drawn
        r[1936] = 0; // the vehicle's build makes its body
        return r;
    };
    float bodyHalf[3] = { 150, 25, 75 }, wheelHalf[3] = { 24, 24, 10 };
    s.nakModels.push_back(record("models\\vehicles\\sample_truck.msh", body, bodyHalf));
    const int32_t hitPoints = 500;
    std::memcpy(s.nakModels.back().data() + 1448, &hitPoints, sizeof hitPoints);
    // Links 17 tie the driven rear wheels, 18 the driven and steered front ones.
    std::vector<uint8_t> joints(size_t(kNakJointSize), 0);
    for (int32_t w = 0; w < 4; ++w) {
        const Vec3 at = { body[0] + (w < 2 ? -150.0f : 150.0f), 121, body[2] + (w % 2 ? 75.0f : -75.0f) };
        s.nakModels.push_back(record("models\\vehicles\\sample_truck_wheel.msh", at, wheelHalf));
        const int32_t wheel = w + 1;
        joints[size_t(w)] = 1;
        std::memcpy(joints.data() + 128 + 4 * w, &wheel, sizeof wheel);
        joints[size_t(640 + w)] = w < 2 ? 17 : 18;
    }
    s.nakJoints.resize(1);
    s.nakJoints[0] = joints;
}

Scene SecondScene()
{
    Scene s;
    s.waypoints = {
        { 0, { 300, 0, 500 }, 1, 0, { 1 } }, { 0, { 1000, 0, 500 }, 1, 0, { 0, 2 } },
        { 0, { 1500, 0, 500 }, 1, 0, { 1 } }, { 0, { 1800, 0, 900 }, 1, 0, {} }, // out of reach
    };
    Portal arrival;
    arrival.position = { 200, 0, 500 };
    arrival.isArrivalPoint = 1;
    arrival.name = "start";
    Portal back;
    back.targetLevel = "levels/sample/sample.txt";
    // The box spans x 1850..1950, z 450..550; the position beside it, as for the first level's exit.
    back.position = { 1800, 0, 500 };
    back.corner1 = { 150, 200, 50 };
    back.corner2 = { 50, 0, -50 };
    back.arrivalName = "start";
    s.portals = { arrival, back };
    Trigger room;
    room.centre = { 1500, 100, 500 };
    room.boxMin = { -200, -100, -200 };
    room.boxMax = { 200, 100, 200 };
    s.triggers = { room };
    s.persons = { { "persons/hero.per", 1, { 200, 0, 500 }, 90.0f, 0 } };
    // A light shaft from the ceiling in the middle of the first room, a soft glow fading to the floor.
    Projector shaft;
    shaft.texture = "textures/glow1.dds";
    shaft.position = { 600, 290, 500 };
    shaft.fieldOfView = 40.0f;
    shaft.farDistance = 300.0f;
    shaft.kind = 1;
    shaft.startOffset = 10.0f;
    shaft.length = 280.0f;
    shaft.startWidth = 40.0f;
    shaft.endWidth = 160.0f;
    shaft.slices = 8;
    shaft.startColour = 0x60FFF0C0;
    shaft.endColour = 0x00FFF0C0;
    shaft.corner1 = { 520, 0, 420 };
    shaft.corner2 = { 680, 290, 580 };
    s.projectors = { shaft };
    AddTruck(s);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: scene_writer <data folder>\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/levels/sample/";
    const bool ok
        = WriteSceneFile(root + "sample.scn", SampleScene()) && WriteSceneFile(root + "sample2.scn", SecondScene());
    if (!ok) {
        std::fprintf(stderr, "scene_writer: could not write the sample scenes below %s\n", root.c_str());
        return 1;
    }
    return 0;
}
