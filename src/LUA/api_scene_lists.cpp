// Scene script functions that answer with a list left in a global Lua table ("personsTable", "nakModelsTable",
// "pathTable"), the way-point queries and the tool test of a person. A list function that finds nothing leaves
// the previous list in place and returns 0.
#include "LUA/api_nak.h"
#include "LUA/api_scene.h"
#include "LUA/bind/bind.h"
#include "LUA/script_api.h"
#include "LUA/script_tables.h"
#include "core/LogMgr.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"
#include "weapons/tool_names.h"
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"
#include "world/trigger_table.h"
#include "world/waypoints.h"

#include <cfloat>
#include <string>

namespace {

// Answers script queries by scanning the level's tables of persons, models and way points. The
// person lists differ in the test they hand to AllPersons, and the model lists gather indices in a
// local vector; both kinds end in StoreScriptList, whose result goes back to the script. The
// way-point queries read Waypoints directly, and only the path chain fills a script table. The
// registration functions at the end bind these functions to their script names.
vector3 WaypointPosition(const Waypoint& w)
{
    return vector3(w.position[0], w.position[1], w.position[2]);
}
// Leaves out the square root because the callers only compare distances, and squares keep the same
// order. Offsets of 3, 0 and 4 give 25, not 5.
float SquaredDistance(const vector3& a, const vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// ---- persons

int32_t getAllPersonInLevel(lua_State* L)
{
    // Tests the two fields directly instead of calling IsActiveNonPartyPerson as the zone lists
    // do, so a change to that helper does not reach this list.
    return StoreScriptList(
        L, kPersonsTable, AllPersons([](int, const Person& p) { return p.inUse != 0 && p.partyMember == 0; }));
}
int32_t getAllPersonInZone(lua_State* L, const vector3& centre, float r)
{
    return StoreScriptList(L, kPersonsTable, AllPersons([&](int i, const Person& p) {
        return IsActiveNonPartyPerson(i, p) && InBoxZone(p.position, centre, r);
    }));
}
int32_t getAllPersonInZoneRadius(lua_State* L, const vector3& centre, float r)
{
    return StoreScriptList(L, kPersonsTable, AllPersons([&](int i, const Person& p) {
        return IsActiveNonPartyPerson(i, p) && InBallZone(p.position, centre, r);
    }));
}
// A bad model answers 0 here, not -1.
int32_t getAllPersonInNakModelZone(lua_State* L, int32_t nak, float r)
{
    const NakModel* m = ScriptNakModel("getAllPersonInNakModelZone", uint32_t(nak));
    if (!m)
        return 0;
    // Taken once before the scan, so that every person is measured against the same centre.
    const vector3 centre = NakCurrentPosition(*m);
    return StoreScriptList(L, kPersonsTable, AllPersons([&](int i, const Person& p) {
        return IsActiveNonPartyPerson(i, p) && InBoxZone(p.position, centre, r);
    }));
}
int32_t getAllPersonInTrigger(lua_State* L, uint32_t trigger)
{
    // The index must be checked before PointInTrigger gets it. With 5 triggers, 4 passes and 5 is
    // refused with -1, which a script can tell from the 0 of an empty trigger.
    if (trigger >= Triggers.size()) {
        LOG_WARNING("getAllPersonInTrigger: no trigger %d", int32_t(trigger));
        return -1;
    }
    return StoreScriptList(L, kPersonsTable, AllPersons([&](int i, const Person& p) {
        const float point[3] = { p.position.x, p.position.y, p.position.z };
        return IsActiveNonPartyPerson(i, p) && PointInTrigger(point, trigger);
    }));
}

// ---- Nak models

int32_t getAllNakModelInZone(lua_State* L, const vector3& centre, float r)
{
    std::vector<int32_t> found;
    // Testing the table pointer along with the count makes a missing table behave like an empty
    // one.
    for (int i = 0; i < NakModelCount && NakModels; ++i) {
        const NakModel& m = NakModels[i];
        if (m.bytes[nakoff::kLoaded] != 0 && m.bytes[1] != 0 && InBoxZone(NakCurrentPosition(m), centre, r))
            found.push_back(i);
    }
    return StoreScriptList(L, kNakModelsTable, found);
}
// The partners of the model's enabled fixed links (link type 0) that are models of the table, in slot order;
// 0 for a bad model.
int32_t getAllAttachedToNakModel(lua_State* L, int32_t nak)
{
    // This check has to come first, because `nak` then indexes Joint_Nak_Setup without a further
    // test. A missing link table also answers 0.
    if (!ScriptNakModel("getAllAttachedToNakModel", uint32_t(nak)) || !Joint_Nak_Setup)
        return 0;
    const JointNakSetup& setup = Joint_Nak_Setup[nak];
    std::vector<int32_t> found;
    // The unsigned comparison drops negative partners as well as those past the table: -1 becomes
    // 4294967295. Repeats are not removed, so a partner linked through two slots is listed twice.
    for (int slot = 0; slot < kJointNakSlots; ++slot)
        if (setup.inUse(slot) && setup.kind(slot) == 0 && uint32_t(setup.partner(slot)) < uint32_t(NakModelCount))
            found.push_back(setup.partner(slot));
    return StoreScriptList(L, kNakModelsTable, found);
}

// ---- way points

const Waypoint* EnabledWaypoint(const char* function, uint32_t point)
{
    // An index past the table is logged, while a disabled point gives null silently; both callers
    // turn either case into -1. The pointer returned leads into the table itself, so use it before
    // the table can change.
    if (point >= Waypoints.size()) {
        LOG_WARNING("%s: no way point %d", function, int32_t(point));
        return nullptr;
    }
    return Waypoints[point].enabled != 0 ? &Waypoints[point] : nullptr;
}

// The start, at most one next step, and the end: not the whole way.
int32_t getPathPointsChain(lua_State* L, const vector3& from, const vector3& to, float range)
{
    const float a[3] = { from.x, from.y, from.z }, b[3] = { to.x, to.y, to.z };
    // Preset to -1 so that a search which leaves either one unset is caught below, before the
    // indices are used.
    int start = -1, end = -1;
    if (FindNearestWaypoint(a, b, range, &start, &end, 0) != 1 || start < 0 || end < 0)
        return 0;
    std::vector<int32_t> chain { start };
    // A result of -1 means no next step, and the list then has two entries instead of three. Start
    // 3, next 5 and end 9 give 3, 5, 9. The entries are not compared with each other, so an index
    // can occur twice.
    if (const int next = GetNextWaypoint(start, end); next != -1)
        chain.push_back(next);
    chain.push_back(end);
    return StoreScriptList(L, kPathTable, chain);
}
int32_t getPathPointPosition(uint32_t point, vector3& position)
{
    // `position` is written only on success; after -1 it still holds what the caller put there.
    const Waypoint* w = EnabledWaypoint("getPathPointPosition", point);
    if (!w)
        return -1;
    position = WaypointPosition(*w);
    return 1;
}
// The linked way point nearest to this one (the first of equal ones in link order); -1 without links.
int32_t getPathPointNeighbour(uint32_t point)
{
    const Waypoint* w = EnabledWaypoint("getPathPointNeighbour", point);
    if (!w)
        return -1;
    const vector3 here = WaypointPosition(*w);
    int32_t best = -1;
    float bestDistance = FLT_MAX;
    for (int32_t link : w->links) {
        // The cast lets one comparison skip negative links and links past the table. The enabled
        // flag of a linked point is not looked at, only that of the point asked about.
        if (uint32_t(link) >= Waypoints.size())
            continue;
        const float d = SquaredDistance(here, WaypointPosition(Waypoints[size_t(link)]));
        // The test for -1 accepts the first usable link whatever its distance; after that the
        // strict comparison keeps the earlier of two equal ones.
        if (best == -1 || d < bestDistance) {
            best = link;
            bestDistance = d;
        }
    }
    return best;
}
// Over the whole table, whatever the group or enabled flag; never the index `skip`.
int32_t getNearestPathPoint(const vector3& position, int32_t skip)
{
    int32_t best = -1;
    float bestDistance = FLT_MAX;
    for (size_t i = 0; i < Waypoints.size(); ++i) {
        // A `skip` of -1 matches no index and so leaves nothing out. The answer is -1 when the
        // table is empty or holds only the skipped point.
        if (int32_t(i) == skip)
            continue;
        const float d = SquaredDistance(position, WaypointPosition(Waypoints[i]));
        if (best == -1 || d < bestDistance) {
            best = int32_t(i);
            bestDistance = d;
        }
    }
    return best;
}

// ---- tools

int32_t isPersHaveTool(uint32_t person, uint32_t tool)
{
    // Without the sign test, a hero index of -1 would match a person number of 4294967295.
    if (MainHeroIndex >= 0 && person == uint32_t(MainHeroIndex)) {
        const ItemBelt* belt = GetItemBelt();
        const std::string name = ToolNameFromId(int32_t(tool));
        // The belt is searched by name, so a tool number without a name counts as not owned. The
        // hero's branch answers 0 here, never -1.
        if (!belt || name.empty())
            return 0;
        // The condition groups as (entry found or item held) ? 1 : 0, so either search is enough.
        return belt->findEntry(name) != nullptr || belt->hasItem(name) ? 1 : 0;
    }
    if (!FindScriptPerson("isPersHaveTool", person))
        return -1;
    // Slot 0 is a valid find, hence the comparison with >= 0 and not a test for nonzero.
    return FindPersonToolSlot(int(person), int32_t(tool)) >= 0 ? 1 : 0;
}

} // namespace

void RegisterSceneListFunctions(luab::Module& m)
{
    m.def("getAllPersonInLevel", getAllPersonInLevel)
        .def("getAllPersonInZone", getAllPersonInZone)
        .def("getAllPersonInZoneRadius", getAllPersonInZoneRadius)
        .def("getAllPersonInNakModelZone", getAllPersonInNakModelZone)
        .def("getAllPersonInTrigger", getAllPersonInTrigger)
        .def("getAllNakModelInZone", getAllNakModelInZone)
        .def("getAllAttachedToNakModel", getAllAttachedToNakModel)
        .def("getPathPointsChain", getPathPointsChain)
        .def("getPathPointPosition", getPathPointPosition)
        .def("getPathPointNeighbour", getPathPointNeighbour)
        .def("getNearestPathPoint", getNearestPathPoint)
        .def("isPersHaveTool", isPersHaveTool);
}

void RegisterSceneFunctions(luab::Module& m)
{
    RegisterSceneZoneFunctions(m);
    RegisterSceneOrientationFunctions(m);
    RegisterSceneListFunctions(m);
}
