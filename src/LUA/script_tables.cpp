// The person filters, zones and list tables of the script functions that search the level's tables.
#include "LUA/script_tables.h"

#include "core/LogMgr.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "world/nak_model_table.h"

#include <algorithm>
#include <cmath>
#include <lua.hpp>

// Answers which persons and models a table search may see, whether a point lies in a zone, and how
// found indices reach a script. The filters and zone tests change nothing; the list function
// writes a Lua global.
bool IsActivePerson(const Person& p)
{
    return p.inUse != 0 && p.enabled != 0 && p.draw != 0;
}
bool PassesPartyRule(int index, const Person& p)
{
    return p.partyMember == 0 || index == MainHeroIndex;
}
bool IsActiveNonPartyPerson(int index, const Person& p)
{
    return IsActivePerson(p) && PassesPartyRule(index, p);
}

bool InBoxZone(const vector3& p, const vector3& c, float r)
{
    // With r = 2, an offset of (2, 2, 0) is inside this box but outside the ball, where 8 exceeds
    // 4. A negative r matches nothing here, while the ball test squares it.
    return std::fabs(p.x - c.x) <= r && std::fabs(p.y - c.y) <= r && std::fabs(p.z - c.z) <= r;
}
bool InBallZone(const vector3& p, const vector3& c, float r)
{
    const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    return dx * dx + dy * dy + dz * dz <= r * r;
}

vector3 NakCurrentPosition(const NakModel& r)
{
    const gfx::Matrix m = r.worldMatrix();
    return vector3(m._41, m._42, m._43);
}
bool NakIsShown(const NakModel& r)
{
    return r.bytes[nakoff::kLoaded] != 0 && r.bytes[0] != 0 && r.bytes[1] != 0;
}

Person* PersonSlot(int index)
{
    return index >= 0 && index < kMaxPersons ? Models[index] : nullptr;
}
int PersonTableCount()
{
    return std::clamp(PersonCount, 0, kMaxPersons);
}

Person* FindScriptPerson(const char* function, uint32_t index)
{
    // A script's -1 becomes a huge unsigned value and fails the comparison; the warning casts it
    // back, so it prints as -1.
    Person* p = index < uint32_t(PersonTableCount()) ? Models[index] : nullptr;
    if (!p)
        LOG_WARNING("%s: no person %d", function, int32_t(index));
    return p;
}

int32_t StoreScriptList(lua_State* L, const char* name, const std::vector<int32_t>& indices)
{
    if (indices.empty())
        return 0;
    lua_createtable(L, int(indices.size()), 1);
    for (size_t i = 0; i < indices.size(); ++i) {
        lua_pushnumber(L, lua_Number(indices[i]));
        // Pops the number and leaves the table on top. Lua lists start at 1, hence i + 1.
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_pushnumber(L, lua_Number(indices.size()));
    lua_setfield(L, -2, "n");
    lua_setglobal(L, name);
    return int32_t(indices.size());
}
