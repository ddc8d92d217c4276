// Script functions of the third registration step that ask the level: points and persons against triggers,
// property volumes, boxes and water, persons by file name, Nak model type bytes and mesh names, ropes and the
// release of every vehicle. A bad index answers the function's failure value with one warning.
#include "LUA/api_nak.h"
#include "LUA/api_user2.h"
#include "LUA/bind/bind.h"
#include "LUA/script_tables.h"
#include "LUA/script_vehicles.h"
#include "PhysX/PhysXRope.h"
#include "PhysX/PhysXUtils.h"
#include "PhysX/Physics.h"
#include "core/LogMgr.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "world/nak_model_table.h"
#include "world/pvolumes.h"
#include "world/trigger_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lets scripts test points and persons against parts of the level, look up persons and models, and
// change model types, ropes and vehicles. Most functions check the script's index first, then read
// the table entry or pass the point on to a shared geometry test. Lists of persons or models leave
// through StoreScriptList. The model type lives in the model's own record, so setting it by index
// or by mesh path changes what getNakModelType answers next. Rope and vehicle calls fetch the
// current Physics each time and keep no pointer between calls.
constexpr size_t kNakType = 1788; // the script-visible type byte
// Upper bound on the characters read for a mesh path, so that text without a terminator cannot run
// on through the record.
constexpr size_t kNakMeshFileSize = 320;
constexpr int32_t kWaterVolume = 5;
// Script positions and sizes are in centimetres: 250 becomes 2.5.
constexpr float kToMetres = 0.01f;

// ---- shared pieces ----

// The file's name without its folders. Our data names folders with slashes as well as backslashes.
std::string FileNameOfPath(const std::string& path)
{
    // Cuts after the last separator of either kind: `data/models\box.x` gives `box.x`. A path
    // without separators comes back whole, and one that ends in a separator gives an empty name.
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
std::string PersonFileName(const Person& p)
{
    // The name may fill its whole field without a terminating zero, so its length is bounded by
    // the field size.
    return FileNameOfPath(std::string(p.name, strnlen(p.name, sizeof p.name)));
}

std::string NakMeshPath(const NakModel& n)
{
    const char* text = reinterpret_cast<const char*>(n.bytes + nakoff::kModelName);
    return std::string(text, strnlen(text, kNakMeshFileSize));
}
bool ValidTrigger(const char* function, uint32_t trigger)
{
    if (trigger < Triggers.size())
        return true;
    LOG_WARNING("%s: no trigger %u", function, trigger);
    return false;
}

// ---- triggers, volumes, zones, water ----

int32_t isPointInTrigger(uint32_t trigger, const vector3& point)
{
    if (!ValidTrigger("isPointInTrigger", trigger))
        return -1;
    const float p[3] = { point.x, point.y, point.z };
    return PointInTrigger(p, trigger) ? 1 : 0;
}
int32_t isPointInZoneProp(int32_t volume, const vector3& point)
{
    // The cast puts both ends of the range into one comparison: -1 becomes 4294967295 and is
    // refused like any index past the table.
    if (uint32_t(volume) >= PVolumes.size()) {
        LOG_WARNING("isPointInZoneProp: no property volume %d", volume);
        return -1;
    }
    const float p[3] = { point.x, point.y, point.z };
    return IsPointInPVolume(p, uint32_t(volume)) ? 1 : 0;
}
int32_t isMainHeroInZone(const vector3& centre, float r)
{
    vector3 hero;
    // `hero` is read only after GetPersonPosition has succeeded; without a hero position the
    // answer is 0.
    return GetPersonPosition(MainHeroIndex, &hero) && InBoxZone(hero, centre, r) ? 1 : 0;
}
int32_t isPersonInZone(uint32_t person, const vector3& centre, float r)
{
    const Person* p = FindScriptPerson("isPersonInZone", person);
    // A bad index, a person who fails the activity test and one outside the zone all answer 0, so
    // a script cannot tell them apart.
    return p && IsActiveNonPartyPerson(int(person), *p) && InBoxZone(p->position, centre, r) ? 1 : 0;
}

// The hero's box (half size twice `size` on every axis, not turned) against every water volume's turned box.
uint8_t isMainHeroInWater(float size)
{
    vector3 hero;
    if (!GetPersonPosition(MainHeroIndex, &hero))
        return 0;
    const phys::Vec3 heroCentre(hero.x * kToMetres, hero.y * kToMetres, hero.z * kToMetres);
    // A `size` of 50 gives 2 * 50 * 0.01 = 1, a box reaching 1 metre from the hero's position in
    // each direction and so 2 metres wide.
    const float half = 2.0f * size * kToMetres;
    const phys::Vec3 heroHalf(half, half, half);
    const phys::Mat33 upright = phys::Mat33::identity();
    for (const PVolume& v : PVolumes) {
        if (v.type != kWaterVolume)
            continue;
        // The volume is converted with the same factor as the hero's box, since the intersection
        // test needs both in one unit. The first water volume hit ends the search.
        const phys::Vec3 centre(v.centre[0] * kToMetres, v.centre[1] * kToMetres, v.centre[2] * kToMetres);
        const phys::Vec3 extents(v.halfSize[0] * kToMetres, v.halfSize[1] * kToMetres, v.halfSize[2] * kToMetres);
        if (phys::BoxBoxIntersect(
                heroHalf, heroCentre, upright, extents, centre, YawPitchRollToNxMat33(v.yaw, v.pitch, v.roll), true))
            return 1;
    }
    return 0;
}

int32_t getAllNakModelsInTrigger(lua_State* L, uint32_t trigger)
{
    if (!ValidTrigger("getAllNakModelsInTrigger", trigger))
        return -1;
    std::vector<int32_t> found;
    for (int i = 0; NakModels && i < NakModelCount; ++i) {
        NakModel& n = NakModels[i];
        // A model must be loaded and have its draw flag set before its position is worked out.
        if (!n.loaded() || !n.drawFlag())
            continue;
        const vector3 at = NakCurrentPosition(n);
        const float p[3] = { at.x, at.y, at.z };
        if (PointInTrigger(p, trigger))
            found.push_back(i);
    }
    return StoreScriptList(L, kNakModelsTable, found);
}

// ---- persons and Nak models ----

int32_t getAllPersons(lua_State* L)
{
    // Whether a party member is listed is left to PassesPartyRule; this test does not rule out
    // party members itself.
    return StoreScriptList(
        L, kPersonsTable, AllPersons([](int i, const Person& p) { return p.inUse && PassesPartyRule(i, p); }));
}
int32_t getPersonIDByName(const std::string& name)
{
    // Compares the whole file name, extension and letter case included. The test looks at nothing
    // but the name, whereas getAllPersonIDByName also wants an active person outside the party, so
    // this may find someone that list leaves out.
    return FirstPerson([&](int, const Person& p) { return PersonFileName(p) == name; });
}
int32_t getAllPersonIDByName(lua_State* L, const std::string& name)
{
    // The activity test stands first, so that no name string is built for persons it already
    // rejects.
    return StoreScriptList(L, kPersonsTable,
        AllPersons([&](int i, const Person& p) { return IsActiveNonPartyPerson(i, p) && PersonFileName(p) == name; }));
}

std::string getNakMeshFileName(uint32_t nak)
{
    const NakModel* n = ScriptNakModel("getNakMeshFileName", nak);
    if (!n)
        return {};
    return FileNameOfPath(NakMeshPath(*n));
}
uint8_t getNakModelType(uint32_t nak)
{
    const NakModel* n = ScriptNakModel("getNakModelType", nak);
    // 255 stands for a bad index, yet setNakModelType stores any byte. Keep 255 out of the types
    // in use if scripts rely on the difference.
    return n ? n->get<uint8_t>(kNakType) : 255;
}
uint8_t setNakModelType(uint32_t nak, uint8_t type)
{
    NakModel* n = ScriptNakModel("setNakModelType", nak);
    if (!n)
        return 0;
    n->set<uint8_t>(kNakType, type);
    return 1;
}

// Only A to Z are folded, as the mesh paths of the level files are plain ASCII.
std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}
// Backslashes of the name itself are kept: only a name written with slashes matches a path with folders.
int32_t setAnyNakModelType(const std::string& name, uint8_t type)
{
    // An empty name would otherwise match every loaded model whose mesh path is empty.
    if (name.empty())
        return 0;
    const std::string wanted = LowerAscii(name);
    int32_t changed = 0;
    for (int i = 0; NakModels && i < NakModelCount; ++i) {
        NakModel& n = NakModels[i];
        if (!n.loaded())
            continue;
        std::string path = NakMeshPath(n);
        // Works on a copy, so the path in the record keeps its backslashes. A stored
        // `Models\Box.x` becomes `models/box.x` after folding and matches the name `Models/box.X`.
        // The whole path is compared, so a bare file name matches only a path without folders.
        std::replace(path.begin(), path.end(), '\\', '/');
        if (LowerAscii(path) == wanted) {
            n.set<uint8_t>(kNakType, type);
            ++changed;
        }
    }
    return changed;
}

// ---- ropes ----

// The scene takes metres; scripts give centimetres.
phys::Vec3 ToMetres(const vector3& v)
{
    return phys::Vec3(v.x * kToMetres, v.y * kToMetres, v.z * kToMetres);
}
void createRope(const vector3& pos, float height, float radius, int32_t numsegs, float density)
{
    Physics* physics = Physics::current();
    // Only the position, height and radius are lengths to convert; the segment count and density
    // pass unchanged. A missing Physics and a failed creation end in the same warning.
    if (!physics || !physics->createRope(ToMetres(pos), height * kToMetres, radius * kToMetres, numsegs, density))
        LOG_WARNING("createRope: no physics scene, no rope made");
}
void createRopeFromConfig(const ScriptRopeConfig& config)
{
    // Copies the script's settings field by field, because the lengths change unit on the way. The
    // defaults of 10 and 4 for height and radius become 0.1 and 0.04 metres, while density, spring
    // and damper keep their numbers.
    RopeConfig c;
    const phys::Vec3 base = ToMetres(config.pos);
    c.pos[0] = base.x;
    c.pos[1] = base.y;
    c.pos[2] = base.z;
    c.height = config.height * kToMetres;
    c.radius = config.radius * kToMetres;
    c.numsegs = config.numsegs;
    c.density = config.density;
    c.spring = config.spring;
    c.damper = config.damper;
    Physics* physics = Physics::current();
    // The warning says createRope because this function is registered under that name too.
    if (!physics || !physics->cloneRope(c))
        LOG_WARNING("createRope: no physics scene, no rope made");
}

PhysXRope* ScriptRope(const char* function, uint32_t rope)
{
    Physics* physics = Physics::current();
    // The range is checked while the number is still unsigned, so the cast to int cannot turn a
    // huge number into an accepted index. A null answer from getRope gets the same warning as a
    // bad number.
    PhysXRope* r = physics && rope < physics->m_ropes.size() ? physics->getRope(int(rope)) : nullptr;
    if (!r)
        LOG_WARNING("%s: no rope %u", function, rope);
    return r;
}
// Segment and model numbers past the int range are refused by the rope itself, as negative ones.
void attachRopeToNak(uint32_t rope, uint32_t segment, uint32_t nak)
{
    // The order changes here: scripts give the segment before the model, while the rope takes the
    // model first.
    if (PhysXRope* r = ScriptRope("attachRopeToNak", rope))
        r->attachSegment(int(nak), int(segment));
}
void deattachRopeSegment(uint32_t rope, uint32_t segment)
{
    if (PhysXRope* r = ScriptRope("deattachRopeSegment", rope))
        r->detachSegment(int(segment));
}
void deattachRope(uint32_t rope)
{
    if (PhysXRope* r = ScriptRope("deattachRope", rope))
        r->detach();
}

} // namespace

void releaseAllVehicles()
{
    Physics* physics = Physics::current();
    if (!physics)
        return;
    for (size_t n = 0; n < physics->Vehicles.size(); ++n) {
        Vehicle& v = physics->Vehicles[n];
        // Slots without a created vehicle are skipped, and so their models keep their active
        // state.
        if (!v.created)
            continue;
        // The parts must go before the slot is reset, as the reset overwrites the record that
        // ReleaseVehicleParts works from.
        ReleaseVehicleParts(v);
        v = Vehicle();
        // A vehicle and its model share one index, so vehicle 3 switches off model 3. Clamping the
        // count at 0 matters because a negative one cast to size_t would become huge and let every
        // index through.
        if (NakModels && n < size_t(std::max(NakModelCount, 0)))
            NakModels[n].active() = 0; // the model leaves the level with its vehicle
    }
    // Runs after the loop, once the slots have given up their parts, and also when no slot held a
    // created vehicle.
    NxAllVehicles::releaseAllVehicles(physics->m_scene);
}

void RegisterUser2WorldFunctions(luab::Module& m)
{
    m.def("isPointInTrigger", isPointInTrigger)
        .def("isPointInZoneProp", isPointInZoneProp)
        .def("isMainHeroInZone", isMainHeroInZone)
        .def("isPersonInZone", isPersonInZone)
        .def("isMainHeroInWater", isMainHeroInWater)
        .def("getAllNakModelsInTrigger", getAllNakModelsInTrigger);

    m.def("getAllPersons", getAllPersons)
        .def("getPersonIDByName", getPersonIDByName)
        .def("getAllPersonIDByName", getAllPersonIDByName)
        .def("getNakMeshFileName", getNakMeshFileName)
        .def("getNakModelType", getNakModelType)
        .def("setNakModelType", setNakModelType)
        .def("setAnyNakModelType", setAnyNakModelType);

    // The name createRope is bound twice, once with separate numbers and once with a RopeConfig
    // object, so the arguments of the script's call decide which one runs.
    m.def("createRope", createRope)
        .def("createRope", createRopeFromConfig)
        .def("attachRopeToNak", attachRopeToNak)
        .def("deattachRopeSegment", deattachRopeSegment)
        .def("deattachRope", deattachRope)
        .def("releaseAllVehicles", releaseAllVehicles);
}
