/*
 * Reads vehicle descriptions from text files into records kept by name, and copies vehicle
 * descriptions in depth. Each file is split into sections of key and value entries; a table built
 * once maps section and key to a small function that stores the value in the record. A finished
 * record replaces the one of the same name in a map shared by all callers, and lookups hand out
 * copies. Loading a folder and deriving a name from a mesh file both produce lower-case names, so
 * the two match.
 */
#include "Vehicles/VehicleInfo.h"

#include "core/LogMgr.h"
#include "core/key_value.h"
#include "core/string_utils.h"
#include "persons/mesh_table.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <type_traits>

// Keys are compared exactly, so a lookup needs the lower-case name that the folder load stores.
std::map<std::string, VehicleInfo> VehicleInfoList::s_infos;
bool VehicleInfoList::s_loaded = false;

// Leaves all the work to the assignment, so there is one list of fields to maintain.
NxVehicleDesc::NxVehicleDesc(const NxVehicleDesc& other)
{
    *this = other;
}

// Copies shapes and wheels as new objects, so neither description depends on the other's lifetime.
// The remaining fields are listed by hand: a field added to the type must be added here or copies
// will lack it.
NxVehicleDesc& NxVehicleDesc::operator=(const NxVehicleDesc& other)
{
    // Assigning to itself would otherwise clear the very lists it is about to read.
    if (this == &other)
        return *this;
    carShapes.clear();
    // clone keeps the concrete kind of each shape. Empty slots are copied as empty, so positions
    // in the list stay the same.
    for (const auto& s : other.carShapes)
        carShapes.push_back(s ? s->clone() : nullptr);
    carWheels.clear();
    for (const auto& w : other.carWheels)
        carWheels.push_back(w ? std::make_unique<NxWheelDesc>(*w) : nullptr);
    position = other.position;
    mass = other.mass;
    motorForce = other.motorForce;
    transmissionEfficiency = other.transmissionEfficiency;
    differentialRatio = other.differentialRatio;
    steeringTurnPoint = other.steeringTurnPoint;
    steeringSteerPoint = other.steeringSteerPoint;
    steeringMaxAngle = other.steeringMaxAngle;
    centerOfMass = other.centerOfMass;
    digitalSteeringDelta = other.digitalSteeringDelta;
    maxVelocity = other.maxVelocity;
    cameraDistance = other.cameraDistance;
    userData = other.userData;
    return *this;
}

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

phys::Vec3 ToVec(const std::string& text)
{
    const vector3 v = StringToVec3(text);
    return { v.x, v.y, v.z };
}

std::string Lower(std::string s)
{
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // letters outside ASCII.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The record's reaction to one entry: the item list of the value, item 0 non-empty.
using Apply = std::function<void(VehicleInfo&, const std::vector<std::string>&)>;

// The fallback is only for an entry that is present; a missing key never calls this and leaves the
// record's own default. The factor converts units: 45 with kDegreesToRadians is stored as about
// 0.785.
template <class Get> Apply FloatField(Get get, float fallback, float factor = 1.0f)
{
    // Captures by value, because the function stays in the static table long after this call has
    // returned.
    return [=](VehicleInfo& info, const std::vector<std::string>& items) {
        get(info) = StringToFloat(items[0], fallback) * factor;
    };
}
template <class Get> Apply IntField(Get get, int fallback)
{
    // Takes the type from the field itself, so one helper serves integer fields of different
    // types.
    return [=](VehicleInfo& info, const std::vector<std::string>& items) {
        using T = std::remove_reference_t<decltype(get(info))>;
        get(info) = T(StringToInt(items[0], fallback));
    };
}
template <class Get> Apply VecField(Get get)
{
    return [=](VehicleInfo& info, const std::vector<std::string>& items) { get(info) = ToVec(items[0]); };
}
template <class Get> Apply TextField(Get get)
{
    return [=](VehicleInfo& info, const std::vector<std::string>& items) { get(info) = items[0]; };
}
// Loads the mesh while the file is being parsed, so mesh loading must already work when
// descriptions are read.
template <class Get> Apply MeshField(Get get)
{
    return [=](VehicleInfo& info, const std::vector<std::string>& items) { get(info) = LoadMesh(items[0].c_str(), 0); };
}
template <class Get> Apply ListField(Get get)
{
    // Appends every item of the value, where the other helpers use only the first. Applying the
    // same key again extends the list instead of replacing it.
    return [=](VehicleInfo& info, const std::vector<std::string>& items) {
        for (const std::string& item : items)
            get(info).push_back(item);
    };
}

// Turns a member path into a function returning a reference to it. The auto& return type is
// essential: with plain auto the helpers would get a copy and could not write to the record.
#define FIELD(expr)                                                                                                    \
    [](VehicleInfo & i) -> auto&                                                                                       \
    {                                                                                                                  \
        return i.expr;                                                                                                 \
    }

using SectionTable = std::map<std::string, Apply>;

// Built on the first call and constant afterwards. To support a new key, add a row here; renaming
// one makes files with the old spelling lose that value without a message.
const std::map<std::string, SectionTable>& Sections()
{
    static const std::map<std::string, SectionTable> table = [] {
        std::map<std::string, SectionTable> t;
        t["sound"] = {
            { "start", TextField(FIELD(sounds.start)) },
            { "stop", TextField(FIELD(sounds.stop)) },
            { "idle", TextField(FIELD(sounds.idle)) },
            { "g1", TextField(FIELD(sounds.g1)) },
            { "g1cruise", TextField(FIELD(sounds.g1cruise)) },
            { "cant_leave", TextField(FIELD(sounds.cant_leave)) },
        };
        // Fills the first entry of the headlights array. The two spot angles are written in
        // degrees and stored in radians.
        t["headlight1"] = {
            { "rad", FloatField(FIELD(headlights[0].rad), -1.0f) },
            { "color", IntField(FIELD(headlights[0].color), -1) },
            { "NoAmb", IntField(FIELD(headlights[0].NoAmb), 0) },
            { "type", IntField(FIELD(headlights[0].type), 1) },
            { "spot_ang", FloatField(FIELD(headlights[0].spot_ang), 0.0f, kDegreesToRadians) },
            { "spot_ang1", FloatField(FIELD(headlights[0].spot_ang1), 0.0f, kDegreesToRadians) },
            { "attenstart", FloatField(FIELD(headlights[0].attenstart), 0.0f) },
            { "headlightOffset", VecField(FIELD(headlights[0].offset)) },
            { "headligthDirection", VecField(FIELD(headlights[0].direction)) },
        };
        // Kept in a local table first because the rows for the mesh parts are added to it below.
        SectionTable user = {
            { "loaderMesh", MeshField(FIELD(loader.mesh)) },
            { "loaderOffset", VecField(FIELD(loader.offset)) },
            { "loaderRotate", VecField(FIELD(loader.rotate)) },
            { "loaderLiftHeight", FloatField(FIELD(loader.liftHeight), 0.0f) },
            { "loaderMaxMass", FloatField(FIELD(loader.maxMass), 0.0f) },
            { "cameraLocalPosition", VecField(FIELD(cameraLocalPosition)) },
            { "camHLim", FloatField(FIELD(camHLim), 0.0f) },
            { "camVLim", FloatField(FIELD(camVLim), 0.0f) },
            { "camHRot", FloatField(FIELD(camHRot), 0.0f) },
            { "camVRot", FloatField(FIELD(camVRot), 0.0f) },
            { "boomRigidEmitters", ListField(FIELD(boomRigidEmitters)) },
            { "boomParticleEmitters", ListField(FIELD(boomParticleEmitters)) },
            { "carLocked",
                [](VehicleInfo& i, const std::vector<std::string>& items) {
                    // Any number other than 0 counts as locked.
                    i.carLocked = StringToInt(items[0], 0) != 0;
                } },
        };
        // Adds four keys for one mesh part: the prefix cabin gives cabinMesh, cabinOffset,
        // cabinRotate and cabinScale. The member pointer tells the stored functions which part of
        // the record to fill.
        auto part = [&user](const std::string& prefix, VehicleMeshPart VehicleInfo::*member) {
            user[prefix + "Mesh"] = [member](VehicleInfo& i, const std::vector<std::string>& items) {
                (i.*member).mesh = LoadMesh(items[0].c_str(), 0);
            };
            user[prefix + "Offset"] = [member](VehicleInfo& i, const std::vector<std::string>& items) {
                (i.*member).offset = ToVec(items[0]);
            };
            user[prefix + "Rotate"] = [member](VehicleInfo& i, const std::vector<std::string>& items) {
                (i.*member).rotate = ToVec(items[0]);
            };
            user[prefix + "Scale"] = [member](VehicleInfo& i, const std::vector<std::string>& items) {
                (i.*member).scale = ToVec(items[0]);
            };
        };
        part("cabin", &VehicleInfo::cabin);
        part("doorLeft", &VehicleInfo::doorLeft);
        part("doorRight", &VehicleInfo::doorRight);
        part("cargo", &VehicleInfo::cargo);
        // The move empties the local table, so every part must have been added before this.
        t["user"] = std::move(user);
        t["wheel"] = {
            { "wheelWidth", FloatField(FIELD(wheel.wheelWidth), 0.1f) },
            { "wheelSuspension", FloatField(FIELD(wheel.wheelSuspension), 0.0f) },
            { "springRestitution", FloatField(FIELD(wheel.springRestitution), 0.0f) },
            { "springDamping", FloatField(FIELD(wheel.springDamping), 0.0f) },
            { "springBias", FloatField(FIELD(wheel.springBias), 0.0f) },
            { "maxBrakeForce", FloatField(FIELD(wheel.maxBrakeForce), 1.0f) },
            { "wheelApproximation", IntField(FIELD(wheel.wheelApproximation), 10) },
        };
        // steeringMaxAngle is stored as written, without the degree conversion the headlight
        // angles get.
        t["vehicle"] = {
            { "mass", FloatField(FIELD(vehicle.mass), 1.0f) },
            { "motorForce", FloatField(FIELD(vehicle.motorForce), 1.0f) },
            { "transmissionEfficiency", FloatField(FIELD(vehicle.transmissionEfficiency), 1.0f) },
            { "differentialRatio", FloatField(FIELD(vehicle.differentialRatio), 1.0f) },
            { "steeringMaxAngle", FloatField(FIELD(vehicle.steeringMaxAngle), 30.0f) },
            { "digitalSteeringDelta", FloatField(FIELD(vehicle.digitalSteeringDelta), 0.04f) },
            { "maxVelocity", FloatField(FIELD(vehicle.maxVelocity), 1.0f) },
            { "centerOfMass", VecField(FIELD(vehicle.centerOfMass)) },
        };
        return t;
    }();
    return table;
}

#undef FIELD

// A description is text: a file that does not open or holds a NUL byte is refused.
bool ReadableText(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[4096];
    bool text = true;
    size_t n;
    // The break below leaves only the inner loop; the flag in this condition ends the reading. An
    // empty file counts as text.
    while (text && (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        for (size_t i = 0; i < n; ++i)
            if (buffer[i] == '\0') {
                text = false;
                break;
            }
    std::fclose(f);
    return text;
}

} // namespace

// Fills a new record and stores it at the end, so a refused file leaves the map untouched and an
// accepted one keeps nothing from the record it replaces. Unknown sections and keys are skipped
// silently.
bool VehicleInfo::parse(const std::string& path, const std::string& name)
{
    ConfigMultiSections sections;
    // The text check comes first, so the parser never sees a file with NUL bytes.
    if (!ReadableText(path) || !ParseConfigFileAll(sections, path, "\t:=", true)) {
        LOG_WARNING("vehicle description %s cannot be read as text; vehicle %s keeps its previous description",
            path.c_str(), name.c_str());
        return false;
    }
    VehicleInfo info;
    info.name = name;
    const auto& known = Sections();
    std::vector<std::string> items;
    for (const auto& [section, entries] : sections) {
        auto table = known.find(section);
        if (table == known.end())
            continue;
        for (const auto& [key, value] : entries) {
            // A # or // anywhere in the key marks the entry as commented out.
            if (key.find('#') != std::string::npos || key.find("//") != std::string::npos || value.empty())
                continue;
            auto apply = table->second.find(key);
            if (apply == table->second.end())
                continue;
            SplitList(key, value, items);
            // The stored functions read item 0 without checking, so this test is what makes that
            // valid.
            if (items.empty() || items[0].empty())
                continue;
            apply->second(info, items);
        }
    }
    VehicleInfoList::s_infos[name] = std::move(info);
    return true;
}

// Copies the record out, so later reloads do not affect the caller. On failure info is left as it
// was. Nothing is loaded here: the records must have been read before.
bool VehicleInfoList::find(const std::string& name, VehicleInfo& info)
{
    if (name.empty())
        return false;
    auto it = s_infos.find(name);
    if (it == s_infos.end())
        return false;
    info = it->second;
    return true;
}

// Resets the flag together with the records, so that an emptied list does not count as loaded.
void VehicleInfoList::clear()
{
    s_infos.clear();
    s_loaded = false;
}

// Old records are dropped only when the folder yields files; an empty folder leaves them in place.
// The loaded flag is set in both cases.
void LoadVehicleInfosFrom(const std::string& folder)
{
    std::vector<std::string> paths, names;
    if (ListDirectoryFiles(folder, paths, names) > 0) {
        VehicleInfoList::s_infos.clear();
        for (size_t i = 0; i < paths.size() && i < names.size(); ++i) {
            const std::string& file = names[i];
            // Cuts a nine-character ending by length alone. A file name of nine characters or
            // fewer gives an empty name, which find refuses.
            std::string name = file.size() > 9 ? file.substr(0, file.size() - 9) : std::string();
            VehicleInfo::parse(paths[i], Lower(name));
        }
    }
    VehicleInfoList::s_loaded = true;
}

void LoadVehicleInfos()
{
    LoadVehicleInfosFrom("scripts/vehicles");
}

// Drops the last four characters, then the folders, then the capitals: cars/Truck.abc becomes
// truck. A path of four characters or fewer gives an empty name.
std::string VehicleNameFromMeshFile(const std::string& meshFile)
{
    std::string name = meshFile.size() > 4 ? meshFile.substr(0, meshFile.size() - 4) : std::string();
    // Model paths of this system use either separator.
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    return Lower(name);
}
