// What the script functions that search the level's tables share: the person filters, the box and ball zones,
// the person lookup by a script's index, the visit of the person table in index order and the list tables
// ("personsTable", "nakModelsTable", "pathTable") that the list functions leave in the Lua globals.
// Thread of the game tick, inside a script run.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>
#include <vector>

struct NakModel;
struct Person;
struct lua_State;

// The globals the list functions fill.
inline constexpr const char* kPersonsTable = "personsTable";
inline constexpr const char* kNakModelsTable = "nakModelsTable";
inline constexpr const char* kPathTable = "pathTable";

// An active person: its present, enabled and drawn flags are all set.
[[nodiscard]] bool IsActivePerson(const Person& p);
// The party rule: the person is not a party member, or it is the main hero.
[[nodiscard]] bool PassesPartyRule(int index, const Person& p);
// Both of the above.
[[nodiscard]] bool IsActiveNonPartyPerson(int index, const Person& p);

// The box zone of half-size r around c: |p - c| <= r on each axis (a cube aligned with the world axes).
[[nodiscard]] bool InBoxZone(const vector3& p, const vector3& c, float r);
// The ball zone of radius r around c: the squared distance is at most r x r.
[[nodiscard]] bool InBallZone(const vector3& p, const vector3& c, float r);

// Where a Nak model is now: the translation of its world matrix (its placement position is where the scene
// put it).
[[nodiscard]] vector3 NakCurrentPosition(const NakModel& r);
// The model's mesh-loaded, in-use and drawn flags are all set.
[[nodiscard]] bool NakIsShown(const NakModel& r);

// The person at a script's index: below PersonCount (compared without sign) and not an empty slot. Otherwise
// null with one warning naming the function.
Person* FindScriptPerson(const char* function, uint32_t index);

// Visits the persons of the table (indices below PersonCount, empty slots skipped) in index order.
template <class Visit> void ForEachPerson(Visit&& visit);
// The index of the first person in index order for which pred(index, person) holds; -1 for none.
template <class Pred> int FirstPerson(Pred&& pred);
// The indices of every person for which pred(index, person) holds, in index order.
template <class Pred> std::vector<int32_t> AllPersons(Pred&& pred);

// The list result: with no index the global keeps its previous list and 0 is returned. Otherwise a new table
// gets the indices under the keys 1..n and n under "n", becomes the global `name`, and n is returned.
int32_t StoreScriptList(lua_State* L, const char* name, const std::vector<int32_t>& indices);

// ---- templates

Person* PersonSlot(int index); // the slot's record, null when empty or outside the table
int PersonTableCount(); // PersonCount, clamped to the table

template <class Visit> void ForEachPerson(Visit&& visit)
{
    const int count = PersonTableCount();
    for (int i = 0; i < count; ++i)
        if (Person* p = PersonSlot(i))
            visit(i, *p);
}
template <class Pred> int FirstPerson(Pred&& pred)
{
    const int count = PersonTableCount();
    for (int i = 0; i < count; ++i)
        if (Person* p = PersonSlot(i); p && pred(i, *p))
            return i;
    return -1;
}
template <class Pred> std::vector<int32_t> AllPersons(Pred&& pred)
{
    std::vector<int32_t> found;
    ForEachPerson([&](int i, Person& p) {
        if (pred(i, p))
            found.push_back(i);
    });
    return found;
}
