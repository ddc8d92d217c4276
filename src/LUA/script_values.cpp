// The script value classes and the first enumerations, registered for scripts.
#include "LUA/script_values.h"

#include "LUA/bind/bind.h"
#include "LUA/script_api.h"
#include "PhysX/ContactReport.h"
#include "effects/world_lights.h"
#include "gui/SIElement.h"
#include "gui/ScripInterfaceManager.h"
#include "persons/persons.h"
#include "platform/physics/physics_types.h"

#include <cmath>

// Supplies the value types scripts calculate with, and registers them with their operators, fields
// and named constants. The zone tests all rest on one cube check, and the vector lengths all rest
// on the two distance functions, so a change in either place reaches every caller. The small free
// functions exist to give the registration plain addresses for operators and properties.
int sphereZone::isInZone(const vector3& p) const
{
    // Each axis is tested separately: with the centre at the origin and radius 1, the point (1, 1,
    // 1) is inside although it is about 1.73 away. A negative radius contains nothing.
    return std::fabs(centre.x - p.x) <= radius && std::fabs(centre.y - p.y) <= radius
            && std::fabs(centre.z - p.z) <= radius
        ? 1
        : 0;
}

int sphereZone::isInZoneUp(const vector3& p) const
{
    // With the centre at height 10 and radius 2, this accepts heights 10 to 12 and isInZoneDown
    // accepts 8 to 10, so a point at exactly 10 passes both.
    return isInZone(p) && p.y >= centre.y ? 1 : 0;
}

int sphereZone::isInZoneDown(const vector3& p) const
{
    return isInZone(p) && p.y <= centre.y ? 1 : 0;
}

int sphereZone::isMainHeroInZone() const
{
    vector3 hero;
    // The 0 returned here cannot be told from a hero who is outside the zone.
    if (!GetPersonPosition(MainHeroIndex, &hero))
        return 0;
    return isInZone(hero);
}

float ScriptDistSq(const vector3& a, const vector3& b)
{
    // One operand is widened before the subtraction, so the difference itself is not rounded to
    // float; the only narrowing is at the return.
    const long double dx = static_cast<long double>(a.x) - b.x;
    const long double dy = static_cast<long double>(a.y) - b.y;
    const long double dz = static_cast<long double>(a.z) - b.z;
    return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

// Does not call ScriptDistSq, because that result is already narrowed. For points 1e20 apart the
// square, 1e40, is beyond the float range, while the root taken here before narrowing still fits.
float ScriptDist(const vector3& a, const vector3& b)
{
    const long double dx = static_cast<long double>(a.x) - b.x;
    const long double dy = static_cast<long double>(a.y) - b.y;
    const long double dz = static_cast<long double>(a.z) - b.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

float ScriptLenSq(const vector3& v)
{
    // The length is the distance to a default-built vector3, so it is right only as long as that
    // constructor gives the zero vector.
    return ScriptDistSq(v, vector3());
}

float ScriptLen(const vector3& v)
{
    return ScriptDist(v, vector3());
}

void ScriptNorm(vector3& v)
{
    const float len = ScriptLen(v);
    // Guards the reciprocal below against division by zero. For (3, 0, 4) the length is 5 and the
    // factor 0.2, which gives (0.6, 0, 0.8).
    if (len == 0.0f)
        return;
    const float inv = 1.0f / len;
    v.x *= inv;
    v.y *= inv;
    v.z *= inv;
}

namespace {

vector3 add(const vector3& a, const vector3& b)
{
    return a + b;
}
vector3 sub(const vector3& a, const vector3& b)
{
    return a - b;
}
vector3 mulVectors(const vector3& a, const vector3& b)
{
    return a * b;
}
vector3 mulScalar(const vector3& a, float s)
{
    return a * s;
}
// Serves expressions with the number on the left, such as 2 * v. The operands are swapped because
// the order does not matter for scaling.
vector3 mulScalarLeft(float s, const vector3& a)
{
    return a * s;
}
// Multiplies by the single-precision reciprocal, so a division by 0 gives infinite components.
vector3 divScalar(const vector3& a, float s)
{
    return a / s;
}
bool equal(const vector3& a, const vector3& b)
{
    return a == b;
}

// Registered as a constructor, so a script can turn its vector3 into the physics type without
// copying components one by one.
phys::Vec3 vec3FromVector3(const vector3& v)
{
    return { v.x, v.y, v.z };
}
float vec3X(const phys::Vec3& v)
{
    return v.x;
}
float vec3Y(const phys::Vec3& v)
{
    return v.y;
}
float vec3Z(const phys::Vec3& v)
{
    return v.z;
}
// Takes the vector by reference, since a setter working on a copy would lose the write.
void setVec3X(phys::Vec3& v, float x)
{
    v.x = x;
}
void setVec3Y(phys::Vec3& v, float y)
{
    v.y = y;
}
void setVec3Z(phys::Vec3& v, float z)
{
    v.z = z;
}

} // namespace

void RegisterScriptValueClasses(luab::Module& m)
{
    // vector3 first: the other classes' signatures name it in error messages.
    m.class_<vector3>("vector3")
        .ctor<>()
        .ctor<float, float, float>()
        .field("x", &vector3::x)
        .field("y", &vector3::y)
        .field("z", &vector3::z)
        .op(luab::Op::add, add)
        .op(luab::Op::sub, sub)
        .op(luab::Op::mul, mulVectors)
        .op(luab::Op::mul, mulScalar)
        .op(luab::Op::mul, mulScalarLeft)
        .op(luab::Op::div, divScalar)
        .op(luab::Op::eq, equal)
        .def("distSq", ScriptDistSq)
        .def("dist", ScriptDist)
        .def("lenSq", ScriptLenSq)
        .def("len", ScriptLen)
        .def("dot", &vector3::dot)
        .def("norm", ScriptNorm);

    // The components go through getter and setter functions here, where vector3 exposes its
    // members directly.
    m.class_<phys::Vec3>("Vec3")
        .ctor<>()
        .ctor<float, float, float>()
        .ctor(vec3FromVector3)
        .property("x", vec3X, setVec3X)
        .property("y", vec3Y, setVec3Y)
        .property("z", vec3Z, setVec3Z);

    using ZoneTest = int (sphereZone::*)(const vector3&) const;
    // The zone tests give 1 or 0, but the two person searches give an index, with -1 for none, and
    // index 0 is a valid slot. Lua treats 0 and -1 as true, so scripts have to compare these
    // results with a number instead of using them as conditions.
    m.class_<sphereZone>("sphereZone")
        .ctor<>()
        .ctor<const vector3&, float>()
        .def("getPosition", &sphereZone::getPosition)
        .def("setPosition", &sphereZone::setPosition)
        .def("getRadius", &sphereZone::getRadius)
        .def("setRadius", &sphereZone::setRadius)
        .def("isInZone", static_cast<ZoneTest>(&sphereZone::isInZone))
        .def("isInZoneUp", static_cast<ZoneTest>(&sphereZone::isInZoneUp))
        .def("isInZoneDown", static_cast<ZoneTest>(&sphereZone::isInZoneDown))
        .def("isMainHeroInZone", &sphereZone::isMainHeroInZone)
        .def("isPartyPersonInZone", ZonePartyPersonIndex)
        .def("isAnyPersonInZone", ZoneAnyPersonIndex);

    m.class_<ARGBColor>("ARGBColor")
        .ctor<>()
        .ctor<float, float, float, float>()
        .field("a", &ARGBColor::a)
        .field("r", &ARGBColor::r)
        .field("g", &ARGBColor::g)
        .field("b", &ARGBColor::b);

    // Every field is writable, since a script starts from a default description and fills it in.
    // The names are part of the script interface, including the spelling of "dinamic", and must
    // match what scripts write.
    m.class_<LightDesc>("LightDesc")
        .ctor<>()
        .field("type", &LightDesc::type)
        .field("a", &LightDesc::a)
        .field("r", &LightDesc::r)
        .field("g", &LightDesc::g)
        .field("b", &LightDesc::b)
        .field("atten_start", &LightDesc::atten_start)
        .field("atten_end", &LightDesc::atten_end)
        .field("fov", &LightDesc::fov)
        .field("shadows", &LightDesc::shadows)
        .field("shade_quality", &LightDesc::shade_quality)
        .field("specular", &LightDesc::specular)
        .field("dinamic", &LightDesc::dinamic);

    // Scripts know this type as "contact", not by its C++ name. They can create an empty one but
    // cannot assign its fields, so the values have to come from C++ code.
    m.class_<ContactElement>("contact")
        .ctor<>()
        .readonly("depth", &ContactElement::depth)
        .readonly("pos", &ContactElement::pos)
        .readonly("normal", &ContactElement::normal)
        .readonly("colID", &ContactElement::colID)
        .readonly("material", &ContactElement::material)
        .readonly("objectID", &ContactElement::objectID)
        .readonly("averageColor", &ContactElement::averageColor);

    // Readable only, like the contact: each of the three buttons has separate down, up and click
    // fields.
    m.class_<MouseEvent>("MouseEvent")
        .ctor<>()
        .readonly("posX", &MouseEvent::posX)
        .readonly("posY", &MouseEvent::posY)
        .readonly("b1Down", &MouseEvent::b1Down)
        .readonly("b1Up", &MouseEvent::b1Up)
        .readonly("b1Click", &MouseEvent::b1Click)
        .readonly("b2Down", &MouseEvent::b2Down)
        .readonly("b2Up", &MouseEvent::b2Up)
        .readonly("b2Click", &MouseEvent::b2Click)
        .readonly("b3Down", &MouseEvent::b3Down)
        .readonly("b3Up", &MouseEvent::b3Up)
        .readonly("b3Click", &MouseEvent::b3Click);

    m.class_<TargetSector>("TargetSector")
        .ctor<>()
        .readonly("FrontBack", &TargetSector::FrontBack)
        .readonly("LeftRight", &TargetSector::LeftRight)
        .readonly("angle", &TargetSector::angle);

    // The GUI's own size and metrics modes, and collision-group masks (1 << group) of the physics groups.
    m.enum_("SizeMode",
         { { "FreeProportion", FreeProportion }, { "KeepSpriteProportion", KeepSpriteProportion },
             { "KeepOriginalSpriteSize", KeepOriginalSpriteSize } })
        .enum_("MetricsMode",
            { { "Relative", Relative }, { "Absolute", Absolute }, { "Inherited", Inherited },
                { "ClipByParent", ClipByParent } })
        .enum_("CollisionID",
            { { "TERRAIN", 1LL << kGroupTerrain }, { "STATIC", 1LL << kGroupStatic },
                { "DYNAMIC", 1LL << kGroupDynamic }, { "DOOR", 1LL << kGroupDoor }, { "MOVER", 1LL << kGroupMover },
                { "PERSON", 1LL << kGroupPerson }, { "VEHICLE", 1LL << kGroupVehicle } })
        .enum_("scriptExecResult",
            { { "ResOK", 0 }, { "ResERR", 1 }, { "ResSTOP", 2 }, { "ResDEL", 3 }, { "ResWait", 4 } })
        .enum_(
            "scriptOwnerType", { { "TriggerType", 0 }, { "NakModelType", 1 }, { "ToolType", 2 }, { "PersonType", 3 } })
        .enum_("personSpecialActionState", { { "Afraid", 0 }, { "Cure", 1 } })
        .enum_("personUpDownStates", { { "Stand", 0 }, { "Sit", 1 }, { "Lie", 2 } })
        .enum_("errorCode", { { "UndefID", -1 }, { "ErrorResult", -1 } });
}
