// Scene collections: copies of actors and joints, written to and read from our own XML format (TinyXML).
// One field list per descriptor serves both directions, so the writer and the reader cannot drift apart.
#include "platform/physics/scene_collection.h"

#include "platform/physics/physics_private.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <tinyxml.h>

namespace phys {

namespace {

// Copies live actors and joints into self-contained records, turns those records into XML and
// back, and builds new scene objects from them. Pointers to meshes and actors are replaced by
// indices into the collection's lists, which is what lets the data leave the scene. Writer and
// Reader offer the same calls, so each field template runs with either one. Actors should be added
// before the joints that connect them, and loading follows the same dependency: materials and
// meshes, then actors, then joints. Instantiation resolves the indices to new objects and carries
// on past single failures.
constexpr int kFormatVersion = 1;
// ParseList allows three times this number of values, because a point takes three floats and a
// triangle three indices: 16,777,216 * 3 = 50,331,648.
constexpr size_t kMaxElements = 1u << 24; // points, indices or materials of one mesh

// A mesh shape refers to its geometry by index while the mesh pointer in its descriptor is null;
// InstantiateCollection fills the pointer in on a clone. At -1 the shape uses no mesh of that
// kind. Owning the descriptor makes the struct movable but not copyable.
struct CollectedShape {
    std::unique_ptr<ShapeDesc> desc;
    int mesh = -1; // index into the collection's triangle meshes
    int convex = -1; // index into the collection's convex meshes
};

struct CollectedActor {
    // An identity for finding duplicates and joint ends: it is compared, never dereferenced. It
    // stays null in a loaded collection.
    const Actor* source = nullptr;
    std::string userProperties;
    std::string name;
    uint16_t group = 0, dominance = 0;
    uint32_t flags = 0;
    Mat34 pose;
    bool hasBody = false;
    // Meaningful only when hasBody is true.
    BodyDesc body;
    std::vector<CollectedShape> shapes;
};

struct CollectedMesh {
    // Serves to recognise a mesh that several shapes share, so that it is stored once. Null after
    // loading.
    const TriangleMesh* source = nullptr;
    std::vector<Vec3> points;
    // Three point indices for each triangle.
    std::vector<uint32_t> triangles;
    // Either empty or one material index for each triangle; LoadCollection enforces this.
    std::vector<uint16_t> materials;
    uint32_t flags = 0;
};

struct CollectedConvex {
    const ConvexMesh* source = nullptr;
    std::vector<Vec3> points;
};

struct CollectedJoint {
    std::unique_ptr<JointDesc> desc; // actor pointers cleared
    // Position in the collection's actor list, or -1 for an end that is not in it. For -1, a name
    // given below is searched in the target scene; without a name the end is the world.
    int actor[2] = { -1, -1 };
    std::string actorName[2]; // for ends outside the collection
};

void Report(CollectionNotify* notify, bool isError, const std::string& text)
{
    // Notification is optional: without a receiver the text is dropped and callers learn of the
    // failure from return values alone.
    if (notify)
        notify->onError(isError, text.c_str());
}

// ---- Text forms of numbers (locale-free) ----

std::string Num(float v)
{
    char buf[32];
    // Writes the shortest text that reads back as exactly the same float, so saving and loading
    // loses no precision. The result has no terminating zero, which is why the string is built
    // from the pointer range.
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return std::string(buf, r.ptr);
}

// Succeeds only if the text holds exactly n numbers separated by spaces: with n = 3, both "1 2"
// and "1 2 3 4" fail. On failure out may already be partly written, so Reader::read passes a
// temporary array.
bool ParseFloats(const char* text, float* out, size_t n)
{
    if (!text)
        return false;
    const char* p = text;
    const char* end = text + std::strlen(text);
    for (size_t i = 0; i < n; ++i) {
        // std::from_chars does not skip leading blanks itself.
        while (p < end && *p == ' ')
            ++p;
        auto r = std::from_chars(p, end, out[i]);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
    }
    while (p < end && *p == ' ')
        ++p;
    // Anything left after the last number, such as a unit or a further value, makes the whole text
    // invalid.
    return p == end;
}

// Reads as many values as there are. A null text fails, while an empty or blank one succeeds with
// an empty list, so callers must check the size. Numbers that do not fit T fail too: "70000" is
// refused for 16-bit materials.
template <class T> bool ParseList(const char* text, std::vector<T>& out)
{
    out.clear();
    if (!text)
        return false;
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (true) {
        while (p < end && *p == ' ')
            ++p;
        if (p == end)
            return true;
        T v {};
        auto r = std::from_chars(p, end, v);
        // The size limit stops a huge file from growing the list without bound.
        if (r.ec != std::errc() || out.size() >= kMaxElements * 3)
            return false;
        out.push_back(v);
        p = r.ptr;
    }
}

template <class T> std::string JoinList(const std::vector<T>& v)
{
    std::string s;
    char buf[32];
    for (size_t i = 0; i < v.size(); ++i) {
        // The separator goes between values, so an empty vector gives an empty string.
        if (i)
            s += ' ';
        auto r = std::to_chars(buf, buf + sizeof(buf), v[i]);
        s.append(buf, r.ptr);
    }
    return s;
}

// Lays the points out as x, y, z triples; LoadCollection regroups them by three, in the same
// order.
std::vector<float> Flatten(const std::vector<Vec3>& points)
{
    std::vector<float> f;
    f.reserve(points.size() * 3);
    for (const Vec3& p : points) {
        f.push_back(p.x);
        f.push_back(p.y);
        f.push_back(p.z);
    }
    return f;
}

// ---- One field list for both directions ----

class Writer {
public:
    explicit Writer(TiXmlElement& e)
        : m_e(e)
    { }
    // The methods take non-const references to match Reader, so a single field template compiles
    // with both classes. Nothing is changed through them, but callers must pass copies of const
    // data.
    void f(const char* n, float& v) { m_e.SetAttribute(n, Num(v)); }
    void u(const char* n, uint32_t& v) { m_e.SetAttribute(n, std::to_string(v)); }
    void u16(const char* n, uint16_t& v) { m_e.SetAttribute(n, std::to_string(v)); }
    void b(const char* n, bool& v) { m_e.SetAttribute(n, v ? "1" : "0"); }
    void s(const char* n, std::string& v) { m_e.SetAttribute(n, v); }
    void v3(const char* n, Vec3& v) { m_e.SetAttribute(n, Num(v.x) + " " + Num(v.y) + " " + Num(v.z)); }
    void q(const char* n, Quat& v) { m_e.SetAttribute(n, Num(v.x) + " " + Num(v.y) + " " + Num(v.z) + " " + Num(v.w)); }
    void pose(const char* n, Mat34& p)
    {
        // Twelve numbers in one attribute: nine of the rotation, row by row, then three of the
        // translation. Reader::pose depends on this order.
        float r[9];
        p.M.getRowMajor(r);
        std::string t;
        for (float x : r)
            t += Num(x) + " ";
        t += Num(p.t.x) + " " + Num(p.t.y) + " " + Num(p.t.z);
        m_e.SetAttribute(n, t);
    }
    // Enums are stored as their numbers, so renumbering an enumerator changes the meaning of
    // existing files.
    template <class E> void e(const char* n, E& v) { m_e.SetAttribute(n, std::to_string(int(v))); }
    bool ok() const { return true; }

private:
    // Held by reference, so the element must outlive the writer.
    TiXmlElement& m_e;
};

class Reader {
public:
    explicit Reader(const TiXmlElement& e)
        : m_e(e)
    { }
    // Missing attributes keep the descriptor's default; malformed ones fail the element.
    void f(const char* n, float& v) { read(n, &v, 1); }
    void u(const char* n, uint32_t& v) { integer(n, v); }
    void u16(const char* n, uint16_t& v) { integer(n, v); }
    void b(const char* n, bool& v)
    {
        // Starts from the present value so that a missing attribute leaves it as it was. Nonzero
        // integers other than 1 also read as true.
        int x = v;
        integer(n, x);
        v = x != 0;
    }
    void s(const char* n, std::string& v)
    {
        // A missing string keeps its default; a present one is taken as it is and cannot fail the
        // element.
        if (const char* t = m_e.Attribute(n))
            v = t;
    }
    void v3(const char* n, Vec3& v)
    {
        float t[3] = { v.x, v.y, v.z };
        if (read(n, t, 3))
            v = { t[0], t[1], t[2] };
    }
    void q(const char* n, Quat& v)
    {
        // May stay uninitialised because it is read only after read() has filled all four values.
        float t[4];
        if (read(n, t, 4))
            v = { t[0], t[1], t[2], t[3] };
    }
    void pose(const char* n, Mat34& p)
    {
        float t[12];
        if (!read(n, t, 12))
            return;
        // Takes the first nine values; the translation sits in elements 9 to 11.
        p.M = Mat33::fromRowMajor(t);
        p.t = { t[9], t[10], t[11] };
    }
    template <class E> void e(const char* n, E& v)
    {
        int x = int(v);
        integer(n, x);
        v = E(x);
    }
    bool ok() const { return m_ok; }
    const std::string& bad() const { return m_bad; }

private:
    // Returns false both for a missing attribute and for a malformed one, but only the latter
    // clears m_ok. Callers therefore skip the assignment in either case and check ok() once at the
    // end. count must not exceed 12, the size of the buffer.
    bool read(const char* n, float* out, size_t count)
    {
        const char* t = m_e.Attribute(n);
        if (!t)
            return false;
        float tmp[12];
        if (!ParseFloats(t, tmp, count))
            return fail(n);
        // std::from_chars accepts texts such as "inf" and "nan", so finite values have to be
        // checked for separately.
        for (size_t i = 0; i < count; ++i)
            if (!std::isfinite(tmp[i]))
                return fail(n);
        // Copies only once everything has passed, so a bad attribute never leaves a half-written
        // vector behind.
        std::memcpy(out, tmp, count * sizeof(float));
        return true;
    }
    template <class I> void integer(const char* n, I& v)
    {
        const char* t = m_e.Attribute(n);
        if (!t)
            return;
        // Wide enough for every integer type used here, so the range test sees the real number. A
        // 16-bit field given 70000 fails instead of wrapping to 4464.
        long long x;
        auto r = std::from_chars(t, t + std::strlen(t), x);
        // The test for a zero at r.ptr rejects trailing characters, as in "12abc". x is compared
        // only after the parse succeeded, as it has no value otherwise.
        if (r.ec != std::errc() || *r.ptr || x < (long long)std::numeric_limits<I>::min()
            || x > (long long)std::numeric_limits<I>::max()) {
            fail(n);
            return;
        }
        v = I(x);
    }
    // The failure sticks: later good attributes do not reset m_ok. Returning false lets read()
    // report and leave in a single statement.
    bool fail(const char* n)
    {
        m_ok = false;
        if (m_bad.empty())
            m_bad = n;
        return false;
    }
    const TiXmlElement& m_e;
    bool m_ok = true;
    std::string m_bad;
};

// Runs with Writer to save and with Reader to load. The attribute names are the file format:
// renaming one makes older files silently fall back to the default for that field.
template <class IO> void MaterialFields(IO& io, MaterialDesc& m)
{
    io.f("dynamicFriction", m.dynamicFriction);
    io.f("staticFriction", m.staticFriction);
    io.f("restitution", m.restitution);
    io.f("dynamicFrictionV", m.dynamicFrictionV);
    io.f("staticFrictionV", m.staticFrictionV);
    io.v3("dirOfAnisotropy", m.dirOfAnisotropy);
    io.u("flags", m.flags);
    io.e("frictionCombineMode", m.frictionCombineMode);
    io.e("restitutionCombineMode", m.restitutionCombineMode);
    io.b("hasSpring", m.hasSpring);
    // The spring values are saved even when hasSpring is false.
    io.f("spring", m.spring.spring);
    io.f("damper", m.spring.damper);
    io.f("targetValue", m.spring.targetValue);
}

// The caller creates the Body element and decides whether there is one; validity beyond
// well-formed numbers is checked by LoadCollection through isValid.
template <class IO> void BodyFields(IO& io, BodyDesc& b)
{
    io.pose("massLocalPose", b.massLocalPose);
    io.v3("massSpaceInertia", b.massSpaceInertia);
    io.f("mass", b.mass);
    io.v3("linearVelocity", b.linearVelocity);
    io.v3("angularVelocity", b.angularVelocity);
    io.f("wakeUpCounter", b.wakeUpCounter);
    io.f("linearDamping", b.linearDamping);
    io.f("angularDamping", b.angularDamping);
    io.f("maxAngularVelocity", b.maxAngularVelocity);
    io.f("CCDMotionThreshold", b.CCDMotionThreshold);
    io.u("flags", b.flags);
    io.f("sleepLinearVelocity", b.sleepLinearVelocity);
    io.f("sleepAngularVelocity", b.sleepAngularVelocity);
    io.u("solverIterationCount", b.solverIterationCount);
    io.f("sleepEnergyThreshold", b.sleepEnergyThreshold);
    io.f("sleepDamping", b.sleepDamping);
}

// Handles the fields common to all shapes, then those of the concrete type. The casts rely on
// s.type matching the real class, which holds for descriptors made by MakeShapeDesc. References to
// meshes are left to the callers, since they are indices of the collection and not descriptor
// fields.
template <class IO> void ShapeFields(IO& io, ShapeDesc& s)
{
    io.pose("localPose", s.localPose);
    io.u("flags", s.shapeFlags);
    io.u16("group", s.group);
    io.u16("material", s.materialIndex);
    io.f("density", s.density);
    io.f("mass", s.mass);
    io.f("skinWidth", s.skinWidth);
    io.s("name", s.name);
    switch (s.type) {
    case ShapeType::Plane: {
        auto& p = static_cast<PlaneShapeDesc&>(s);
        io.v3("normal", p.normal);
        io.f("d", p.d);
        break;
    }
    case ShapeType::Sphere:
        io.f("radius", static_cast<SphereShapeDesc&>(s).radius);
        break;
    case ShapeType::Box:
        io.v3("dimensions", static_cast<BoxShapeDesc&>(s).dimensions);
        break;
    case ShapeType::Capsule: {
        auto& c = static_cast<CapsuleShapeDesc&>(s);
        io.f("radius", c.radius);
        io.f("height", c.height);
        // Has its own name because "flags" on the same element already holds the shape flags, and
        // a second attribute of that name would overwrite the first.
        io.u("capsuleFlags", c.flags);
        break;
    }
    case ShapeType::Convex:
        io.u("meshFlags", static_cast<ConvexShapeDesc&>(s).meshFlags);
        break;
    case ShapeType::Mesh:
        io.u("meshFlags", static_cast<TriangleMeshShapeDesc&>(s).meshFlags);
        break;
    default:
        break;
    }
}

// The prefix keeps several limits apart on one element: "twistLow" gives twistLowValue,
// twistLowRestitution and twistLowHardness. Two calls for one joint must not share a prefix.
template <class IO> void LimitFields(IO& io, const std::string& p, JointLimitDesc& l)
{
    io.f((p + "Value").c_str(), l.value);
    io.f((p + "Restitution").c_str(), l.restitution);
    io.f((p + "Hardness").c_str(), l.hardness);
}

template <class IO> void SoftLimitFields(IO& io, const std::string& p, JointLimitSoftDesc& l)
{
    io.f((p + "Value").c_str(), l.value);
    io.f((p + "Restitution").c_str(), l.restitution);
    io.f((p + "Spring").c_str(), l.spring);
    io.f((p + "Damping").c_str(), l.damping);
}

// The suffixes are appended without a separator, so the revolute joint's prefix "spring" produces
// springSpring, springDamper and springTarget.
template <class IO> void SpringFields(IO& io, const std::string& p, SpringDesc& s)
{
    io.f((p + "Spring").c_str(), s.spring);
    io.f((p + "Damper").c_str(), s.damper);
    io.f((p + "Target").c_str(), s.targetValue);
}

template <class IO> void DriveFields(IO& io, const std::string& p, JointDriveDesc& d)
{
    io.u((p + "Type").c_str(), d.driveType);
    io.f((p + "Spring").c_str(), d.spring);
    io.f((p + "Damping").c_str(), d.damping);
    io.f((p + "ForceLimit").c_str(), d.forceLimit);
}

// Writes or reads all of a joint except its type and its two ends, which the callers treat
// themselves because they choose the class and refer to the actor list.
template <class IO> void JointFields(IO& io, JointDesc& j)
{
    for (int i = 0; i < 2; ++i) {
        // The end number becomes a suffix, as in localAxis0 and localAxis1.
        std::string n = std::to_string(i);
        io.v3(("localNormal" + n).c_str(), j.localNormal[i]);
        io.v3(("localAxis" + n).c_str(), j.localAxis[i]);
        io.v3(("localAnchor" + n).c_str(), j.localAnchor[i]);
    }
    io.f("maxForce", j.maxForce);
    io.f("maxTorque", j.maxTorque);
    io.s("name", j.name);
    // Common to all joints; the flags of the concrete type go into the separate attribute "flags".
    io.u("jointFlags", j.jointFlags);
    switch (j.type) {
    case JointType::Spherical: {
        auto& s = static_cast<SphericalJointDesc&>(j);
        io.v3("swingAxis", s.swingAxis);
        io.f("projectionDistance", s.projectionDistance);
        // Each angular limit becomes two groups, one for the low and one for the high bound.
        LimitFields(io, "twistLow", s.twistLimit.low);
        LimitFields(io, "twistHigh", s.twistLimit.high);
        LimitFields(io, "swing", s.swingLimit);
        SpringFields(io, "twistSpring", s.twistSpring);
        SpringFields(io, "swingSpring", s.swingSpring);
        SpringFields(io, "jointSpring", s.jointSpring);
        io.u("flags", s.flags);
        io.e("projectionMode", s.projectionMode);
        break;
    }
    case JointType::Revolute: {
        auto& r = static_cast<RevoluteJointDesc&>(j);
        LimitFields(io, "limitLow", r.limit.low);
        LimitFields(io, "limitHigh", r.limit.high);
        io.f("motorVelTarget", r.motor.velTarget);
        io.f("motorMaxForce", r.motor.maxForce);
        io.b("motorFreeSpin", r.motor.freeSpin);
        SpringFields(io, "spring", r.spring);
        io.f("projectionDistance", r.projectionDistance);
        io.f("projectionAngle", r.projectionAngle);
        io.u("flags", r.flags);
        io.e("projectionMode", r.projectionMode);
        break;
    }
    case JointType::D6: {
        auto& d = static_cast<D6JointDesc&>(j);
        io.e("xMotion", d.xMotion);
        io.e("yMotion", d.yMotion);
        io.e("zMotion", d.zMotion);
        io.e("swing1Motion", d.swing1Motion);
        io.e("swing2Motion", d.swing2Motion);
        io.e("twistMotion", d.twistMotion);
        // Soft limits store spring and damping where the limits of the other joints store a
        // hardness.
        SoftLimitFields(io, "linearLimit", d.linearLimit);
        SoftLimitFields(io, "swing1Limit", d.swing1Limit);
        SoftLimitFields(io, "swing2Limit", d.swing2Limit);
        SoftLimitFields(io, "twistLow", d.twistLimit.low);
        SoftLimitFields(io, "twistHigh", d.twistLimit.high);
        DriveFields(io, "xDrive", d.xDrive);
        DriveFields(io, "yDrive", d.yDrive);
        DriveFields(io, "zDrive", d.zDrive);
        DriveFields(io, "swingDrive", d.swingDrive);
        DriveFields(io, "twistDrive", d.twistDrive);
        DriveFields(io, "slerpDrive", d.slerpDrive);
        io.v3("drivePosition", d.drivePosition);
        io.q("driveOrientation", d.driveOrientation);
        io.v3("driveLinearVelocity", d.driveLinearVelocity);
        io.v3("driveAngularVelocity", d.driveAngularVelocity);
        io.e("projectionMode", d.projectionMode);
        io.f("projectionDistance", d.projectionDistance);
        io.f("projectionAngle", d.projectionAngle);
        io.f("gearRatio", d.gearRatio);
        io.u("flags", d.flags);
        break;
    }
    case JointType::Distance: {
        auto& d = static_cast<DistanceJointDesc&>(j);
        io.f("maxDistance", d.maxDistance);
        io.f("minDistance", d.minDistance);
        SpringFields(io, "spring", d.spring);
        io.u("flags", d.flags);
        break;
    }
    // A fixed joint adds nothing to the common fields and ends up here.
    default:
        break;
    }
}

// The empty string marks a type that collections do not support. The names must stay the exact
// inverse of those in MakeShapeDesc, otherwise a saved shape cannot be loaded.
const char* ShapeTypeName(ShapeType t)
{
    switch (t) {
    case ShapeType::Plane:
        return "plane";
    case ShapeType::Sphere:
        return "sphere";
    case ShapeType::Box:
        return "box";
    case ShapeType::Capsule:
        return "capsule";
    case ShapeType::Convex:
        return "convex";
    case ShapeType::Mesh:
        return "mesh";
    default:
        return "";
    }
}

// Creates the descriptor class belonging to a type name. An unknown or empty name gives null,
// which AddActor treats as a shape to skip and LoadCollection as damage.
std::unique_ptr<ShapeDesc> MakeShapeDesc(const std::string& type)
{
    if (type == "plane")
        return std::make_unique<PlaneShapeDesc>();
    if (type == "sphere")
        return std::make_unique<SphereShapeDesc>();
    if (type == "box")
        return std::make_unique<BoxShapeDesc>();
    if (type == "capsule")
        return std::make_unique<CapsuleShapeDesc>();
    if (type == "convex")
        return std::make_unique<ConvexShapeDesc>();
    if (type == "mesh")
        return std::make_unique<TriangleMeshShapeDesc>();
    return nullptr;
}

// Goes through the name so that the supported types are decided in one place: one without a name
// becomes "" and so null.
std::unique_ptr<ShapeDesc> MakeShapeDesc(ShapeType t)
{
    return MakeShapeDesc(std::string(ShapeTypeName(t)));
}

// As with shapes, an empty result means unsupported; AddJoint tests its first character.
const char* JointTypeName(JointType t)
{
    switch (t) {
    case JointType::Fixed:
        return "fixed";
    case JointType::Spherical:
        return "spherical";
    case JointType::Revolute:
        return "revolute";
    case JointType::D6:
        return "d6";
    case JointType::Distance:
        return "distance";
    default:
        return "";
    }
}

// Must accept exactly the names JointTypeName gives out. Null tells LoadCollection that the joint
// is damaged.
std::unique_ptr<JointDesc> MakeJointDesc(const std::string& type)
{
    if (type == "fixed")
        return std::make_unique<FixedJointDesc>();
    if (type == "spherical")
        return std::make_unique<SphericalJointDesc>();
    if (type == "revolute")
        return std::make_unique<RevoluteJointDesc>();
    if (type == "d6")
        return std::make_unique<D6JointDesc>();
    if (type == "distance")
        return std::make_unique<DistanceJointDesc>();
    return nullptr;
}

} // namespace

// Shapes hold positions in meshes and convexes, and joints hold positions in actors. Entries may
// therefore only be appended: removing or reordering one would redirect those references.
// Materials are keyed by their scene index and so exist once each.
class SceneCollection {
public:
    std::map<uint16_t, MaterialDesc> materials;
    std::vector<CollectedMesh> meshes;
    std::vector<CollectedConvex> convexes;
    std::vector<CollectedActor> actors;
    std::vector<CollectedJoint> joints;

    void addMaterial(Scene& scene, uint16_t index)
    {
        // Several shapes often share a material; the first copy is kept.
        if (materials.count(index))
            return;
        // An index the scene does not know is not recorded. It stays in the shape, and
        // InstantiateCollection passes it on unchanged.
        if (Material* m = scene.getMaterialFromIndex(index)) {
            MaterialDesc d;
            m->saveToDesc(d);
            materials[index] = d;
        }
    }
};

// Lives here because deleting needs the complete class, which is defined only in this file; users
// of the pointer see just the declaration.
void SceneCollectionDeleter::operator()(SceneCollection* c) const
{
    delete c;
}

SceneCollectionPtr CreateCollection()
{
    return SceneCollectionPtr(new SceneCollection);
}

// Records one actor with its body, shapes, and the materials and meshes they use. Adding the same
// actor again returns true and changes nothing, so the first user properties remain. An actor
// without shapes is refused.
bool AddActor(SceneCollection& c, Actor& actor, const char* userProperties)
{
    for (const CollectedActor& a : c.actors)
        if (a.source == &actor)
            return true;
    if (actor.getNbShapes() == 0)
        return false;
    CollectedActor out;
    out.source = &actor;
    // A null text is stored as empty, because a std::string cannot be built from null.
    out.userProperties = userProperties ? userProperties : "";
    out.name = actor.getName();
    out.group = actor.getGroup();
    out.dominance = actor.getDominanceGroup();
    out.flags = 0;
    // Flags can be read only through readActorFlag, so the mask is put together from the known
    // bits.
    for (uint32_t f : { kActorDisableCollision, kActorDisableResponse, kActorLockCenterOfMass,
             kActorFluidDisableCollision, kActorContactModification, kActorForceConeFriction, kActorUserPairFiltering })
        if (actor.readActorFlag(f))
            out.flags |= f;
    out.pose = actor.getGlobalPose();
    // The result decides whether a Body element is written later and whether the restored actor
    // gets a body.
    out.hasBody = actor.saveBodyToDesc(out.body);
    Scene& scene = actor.getScene();
    for (uint32_t i = 0; i < actor.getNbShapes(); ++i) {
        Shape& s = *actor.getShapes()[i];
        CollectedShape cs;
        // The descriptor must have the class that fits the shape before saveToDesc can fill it.
        // Shapes that have no such class, or refuse to save, are left out.
        cs.desc = MakeShapeDesc(s.getType());
        if (!cs.desc || !s.saveToDesc(*cs.desc))
            continue;
        // These pointers refer to objects of the running scene and would mean nothing in a file or
        // in another scene.
        cs.desc->userData = nullptr;
        cs.desc->ccdSkeleton = nullptr;
        // Has to follow saveToDesc, which supplies the index.
        c.addMaterial(scene, cs.desc->materialIndex);
        if (auto* m = s.isTriangleMesh()) {
            const TriangleMesh* mesh = &m->getTriangleMesh();
            // Looks the mesh up by address, so ten shapes using one mesh lead to one stored copy
            // and ten equal indices.
            auto it = std::find_if(
                c.meshes.begin(), c.meshes.end(), [&](const CollectedMesh& x) { return x.source == mesh; });
            if (it == c.meshes.end()) {
                CollectedMesh cm;
                cm.source = mesh;
                mesh->saveToDesc(cm.points, cm.triangles, cm.materials, cm.flags);
                // A mesh may name materials for its triangles that no shape uses directly, so they
                // are collected too.
                for (uint16_t mi : cm.materials)
                    c.addMaterial(scene, mi);
                c.meshes.push_back(std::move(cm));
                // push_back may have moved the vector's storage, which makes the old iterator
                // invalid; it is taken anew from the end.
                it = c.meshes.end() - 1;
            }
            // An index stays correct while the vector grows, unlike a pointer or an iterator.
            cs.mesh = int(it - c.meshes.begin());
            static_cast<TriangleMeshShapeDesc&>(*cs.desc).meshData = nullptr;
        } else if (auto* cv = s.isConvexMesh()) {
            const ConvexMesh* mesh = &cv->getConvexMesh();
            auto it = std::find_if(
                c.convexes.begin(), c.convexes.end(), [&](const CollectedConvex& x) { return x.source == mesh; });
            if (it == c.convexes.end()) {
                c.convexes.push_back({ mesh, mesh->getPoints() });
                it = c.convexes.end() - 1;
            }
            cs.convex = int(it - c.convexes.begin());
            static_cast<ConvexShapeDesc&>(*cs.desc).meshData = nullptr;
        }
        out.shapes.push_back(std::move(cs));
    }
    // Moved because the shapes own their descriptors and cannot be copied. Storing comes last, so
    // an early return leaves the actor list as it was.
    c.actors.push_back(std::move(out));
    return true;
}

// Records a joint and translates its ends. Add the actors first: an end whose actor is not yet in
// the collection is remembered only by name and is not linked when that actor is added later.
// Joint types without a text name are refused.
bool AddJoint(SceneCollection& c, Joint& joint)
{
    CollectedJoint cj;
    cj.desc = joint.saveToDesc();
    if (!*JointTypeName(cj.desc->type))
        return false;
    for (int i = 0; i < 2; ++i) {
        Actor* a = cj.desc->actor[i];
        // Cleared for both ends so that no pointer into the scene survives; the index or the name
        // takes its place.
        cj.desc->actor[i] = nullptr;
        // A null end is the world: its index stays -1 and its name empty.
        if (!a)
            continue;
        for (size_t k = 0; k < c.actors.size(); ++k)
            if (c.actors[k].source == a)
                cj.actor[i] = int(k);
        // The name is kept only for an actor outside the collection, to be searched for when the
        // joint is restored.
        if (cj.actor[i] < 0)
            cj.actorName[i] = a->getName();
    }
    cj.desc->userData = nullptr;
    c.joints.push_back(std::move(cj));
    return true;
}

uint32_t GetActorCount(const SceneCollection& c)
{
    return uint32_t(c.actors.size());
}
uint32_t GetJointCount(const SceneCollection& c)
{
    return uint32_t(c.joints.size());
}
const char* GetActorUserProperties(const SceneCollection& c, uint32_t index)
{
    // An index past the end gives null, not an empty text. The pointer belongs to the stored
    // string and lasts no longer than it does.
    return index < c.actors.size() ? c.actors[index].userProperties.c_str() : nullptr;
}

// ---- Writing ----

bool SaveCollection(
    const SceneCollection& c, const std::string& fileName, CollectionFileType type, CollectionNotify* notify)
{
    if (type != CollectionFileType::Xml) {
        Report(notify, true, "only XML collections can be written");
        return false;
    }
    TiXmlDocument doc;
    // LinkEndChild hands the node to its parent, so the elements created with new in this function
    // are freed together with doc.
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("PhysicsCollection");
    root->SetAttribute("version", kFormatVersion);
    doc.LinkEndChild(root);

    auto* materials = new TiXmlElement("Materials");
    root->LinkEndChild(materials);
    // Copies each entry on purpose: MaterialFields needs a description it may modify, and the
    // collection is const.
    for (auto [index, desc] : c.materials) {
        auto* e = new TiXmlElement("Material");
        e->SetAttribute("index", index);
        Writer w(*e);
        MaterialFields(w, desc);
        materials->LinkEndChild(e);
    }
    auto* meshes = new TiXmlElement("TriangleMeshes");
    root->LinkEndChild(meshes);
    for (const CollectedMesh& m : c.meshes) {
        auto* e = new TiXmlElement("TriangleMesh");
        e->SetAttribute("flags", std::to_string(m.flags));
        e->SetAttribute("points", JoinList(Flatten(m.points)));
        e->SetAttribute("triangles", JoinList(m.triangles));
        // Left out when there are none; LoadCollection takes the absence to mean a mesh without
        // materials of its own.
        if (!m.materials.empty())
            e->SetAttribute("materials", JoinList(m.materials));
        meshes->LinkEndChild(e);
    }
    auto* convexes = new TiXmlElement("ConvexMeshes");
    root->LinkEndChild(convexes);
    for (const CollectedConvex& m : c.convexes) {
        auto* e = new TiXmlElement("ConvexMesh");
        e->SetAttribute("points", JoinList(Flatten(m.points)));
        convexes->LinkEndChild(e);
    }
    auto* actors = new TiXmlElement("Actors");
    root->LinkEndChild(actors);
    for (const CollectedActor& a : c.actors) {
        auto* e = new TiXmlElement("Actor");
        // Only the plain fields are copied, as the writer needs non-const ones and the shape list
        // cannot be copied.
        CollectedActor copy;
        copy.name = a.name;
        copy.userProperties = a.userProperties;
        copy.group = a.group;
        copy.dominance = a.dominance;
        copy.flags = a.flags;
        copy.pose = a.pose;
        Writer w(*e);
        w.s("name", copy.name);
        w.s("userProperties", copy.userProperties);
        w.u16("group", copy.group);
        w.u16("dominanceGroup", copy.dominance);
        w.u("flags", copy.flags);
        w.pose("globalPose", copy.pose);
        // The element's mere presence says on loading that the actor has a body.
        if (a.hasBody) {
            auto* b = new TiXmlElement("Body");
            BodyDesc body = a.body;
            Writer wb(*b);
            BodyFields(wb, body);
            e->LinkEndChild(b);
        }
        for (const CollectedShape& s : a.shapes) {
            auto* se = new TiXmlElement("Shape");
            se->SetAttribute("type", ShapeTypeName(s.desc->type));
            // The index -1 is not written; for mesh shapes the loader requires the attribute.
            if (s.mesh >= 0)
                se->SetAttribute("mesh", s.mesh);
            if (s.convex >= 0)
                se->SetAttribute("convex", s.convex);
            // The clone gives ShapeFields an object it may modify and leaves the collection
            // untouched.
            auto desc = s.desc->clone();
            Writer ws(*se);
            ShapeFields(ws, *desc);
            e->LinkEndChild(se);
        }
        actors->LinkEndChild(e);
    }
    auto* joints = new TiXmlElement("Joints");
    root->LinkEndChild(joints);
    for (const CollectedJoint& j : c.joints) {
        auto* e = new TiXmlElement("Joint");
        e->SetAttribute("type", JointTypeName(j.desc->type));
        for (int i = 0; i < 2; ++i) {
            std::string n = std::to_string(i);
            // Written even when it is -1, because LoadCollection rejects a joint without this
            // attribute.
            e->SetAttribute(("actor" + n).c_str(), j.actor[i]);
            if (!j.actorName[i].empty())
                e->SetAttribute(("actorName" + n).c_str(), j.actorName[i]);
        }
        auto desc = j.desc->clone();
        Writer w(*e);
        JointFields(w, *desc);
        joints->LinkEndChild(e);
    }
    // The document is complete in memory before the file is opened, and the result of writing it
    // is the only I/O failure to report.
    if (!doc.SaveFile(fileName)) {
        Report(notify, true, "cannot write the collection file \"" + fileName + "\"");
        return false;
    }
    return true;
}

// ---- Reading ----

SceneCollectionPtr LoadCollection(const std::string& fileName, CollectionFileType type, CollectionNotify* notify)
{
    if (type != CollectionFileType::Xml) {
        Report(notify, true, "only XML collections can be read");
        return nullptr;
    }
    TiXmlDocument doc;
    if (!doc.LoadFile(fileName)) {
        Report(notify, true, "cannot read the collection file \"" + fileName + "\": " + doc.ErrorDesc());
        return nullptr;
    }
    const TiXmlElement* root = doc.RootElement();
    int version = 0;
    // The version must match exactly; there is no conversion, so a change of kFormatVersion makes
    // all earlier files unreadable.
    if (!root || std::string(root->Value()) != "PhysicsCollection"
        || root->QueryIntAttribute("version", &version) != TIXML_SUCCESS || version != kFormatVersion) {
        Report(notify, true, "\"" + fileName + "\" is not a physics collection of a known version");
        return nullptr;
    }
    // Returns an empty pointer so that each check can report and leave in one statement. The
    // partly filled collection is released on the way out, and callers get a whole collection or
    // none.
    auto fail = [&](const std::string& what) {
        Report(notify, true, "damaged collection \"" + fileName + "\": " + what);
        return SceneCollectionPtr();
    };
    SceneCollectionPtr c = CreateCollection();
    auto children = [&](const char* group, const char* item, auto fn) -> bool {
        const TiXmlElement* g = root->FirstChildElement(group);
        // A missing group counts as an empty one, not as damage. Otherwise the first element that
        // fn rejects ends the loop and fails the load.
        if (!g)
            return true;
        for (const TiXmlElement* e = g->FirstChildElement(item); e; e = e->NextSiblingElement(item))
            if (!fn(*e))
                return false;
        return true;
    };
    bool ok = children("Materials", "Material", [&](const TiXmlElement& e) {
        int index;
        // The upper bound makes the later cast to uint16_t exact: 65536 would otherwise become 0.
        if (e.QueryIntAttribute("index", &index) != TIXML_SUCCESS || index < 0 || index > 0xFFFF)
            return false;
        MaterialDesc d;
        Reader r(e);
        MaterialFields(r, d);
        if (!r.ok() || !d.isValid())
            return false;
        // If two elements carry the same index, the later one wins.
        c->materials[uint16_t(index)] = d;
        return true;
    });
    if (!ok)
        return fail("bad material");
    ok = children("TriangleMeshes", "TriangleMesh", [&](const TiXmlElement& e) {
        CollectedMesh m;
        std::vector<float> pts;
        // Whole points only, and at least three of them, so nine floats are the minimum for a
        // triangle.
        if (!ParseList(e.Attribute("points"), pts) || pts.size() % 3 || pts.size() / 3 < 3)
            return false;
        if (!ParseList(e.Attribute("triangles"), m.triangles) || m.triangles.empty() || m.triangles.size() % 3)
            return false;
        // Optional, but if given there must be one for each triangle: six indices make two
        // triangles and so need two materials.
        if (e.Attribute("materials")
            && (!ParseList(e.Attribute("materials"), m.materials) || m.materials.size() != m.triangles.size() / 3))
            return false;
        Reader r(e);
        r.u("flags", m.flags);
        if (!r.ok())
            return false;
        for (size_t i = 0; i < pts.size(); i += 3)
            m.points.push_back({ pts[i], pts[i + 1], pts[i + 2] });
        // Checked after the points are built, so that no index can reach past the vertex array
        // handed to createTriangleMesh.
        for (uint32_t i : m.triangles)
            if (i >= m.points.size())
                return false;
        c->meshes.push_back(std::move(m));
        return true;
    });
    if (!ok)
        return fail("bad triangle mesh");
    ok = children("ConvexMeshes", "ConvexMesh", [&](const TiXmlElement& e) {
        std::vector<float> pts;
        // Four points, or twelve floats, are the fewest that can enclose a volume.
        if (!ParseList(e.Attribute("points"), pts) || pts.size() % 3 || pts.size() / 3 < 4)
            return false;
        CollectedConvex m;
        for (size_t i = 0; i < pts.size(); i += 3)
            m.points.push_back({ pts[i], pts[i + 1], pts[i + 2] });
        c->convexes.push_back(std::move(m));
        return true;
    });
    if (!ok)
        return fail("bad convex mesh");
    ok = children("Actors", "Actor", [&](const TiXmlElement& e) {
        CollectedActor a;
        Reader r(e);
        r.s("name", a.name);
        r.s("userProperties", a.userProperties);
        r.u16("group", a.group);
        r.u16("dominanceGroup", a.dominance);
        r.u("flags", a.flags);
        r.pose("globalPose", a.pose);
        if (!r.ok())
            return false;
        // Without this element hasBody stays false and the body description is ignored.
        if (const TiXmlElement* b = e.FirstChildElement("Body")) {
            a.hasBody = true;
            Reader rb(*b);
            BodyFields(rb, a.body);
            if (!rb.ok() || !a.body.isValid())
                return false;
        }
        for (const TiXmlElement* s = e.FirstChildElement("Shape"); s; s = s->NextSiblingElement("Shape")) {
            CollectedShape cs;
            const char* t = s->Attribute("type");
            // A missing type becomes an empty name, which yields null; building a std::string from
            // a null pointer would be undefined.
            cs.desc = MakeShapeDesc(std::string(t ? t : ""));
            if (!cs.desc)
                return false;
            Reader rs(*s);
            ShapeFields(rs, *cs.desc);
            if (!rs.ok())
                return false;
            if (cs.desc->type == ShapeType::Mesh) {
                // Each mesh shape must name an entry that is already loaded, which is why the mesh
                // groups are read before the actors. InstantiateCollection indexes its mesh list
                // without checking again.
                if (s->QueryIntAttribute("mesh", &cs.mesh) != TIXML_SUCCESS || cs.mesh < 0
                    || size_t(cs.mesh) >= c->meshes.size())
                    return false;
            } else if (cs.desc->type == ShapeType::Convex) {
                if (s->QueryIntAttribute("convex", &cs.convex) != TIXML_SUCCESS || cs.convex < 0
                    || size_t(cs.convex) >= c->convexes.size())
                    return false;
            }
            a.shapes.push_back(std::move(cs));
        }
        // Matches AddActor, which does not accept an actor without shapes.
        if (a.shapes.empty())
            return false;
        c->actors.push_back(std::move(a));
        return true;
    });
    if (!ok)
        return fail("bad actor");
    ok = children("Joints", "Joint", [&](const TiXmlElement& e) {
        CollectedJoint j;
        const char* t = e.Attribute("type");
        j.desc = MakeJointDesc(std::string(t ? t : ""));
        if (!j.desc)
            return false;
        for (int i = 0; i < 2; ++i) {
            std::string n = std::to_string(i);
            // Accepts -1 for an end outside the collection. The upper bound needs the full actor
            // list, so joints are read last.
            if (e.QueryIntAttribute(("actor" + n).c_str(), &j.actor[i]) != TIXML_SUCCESS || j.actor[i] < -1
                || j.actor[i] >= int(c->actors.size()))
                return false;
            if (const char* name = e.Attribute(("actorName" + n).c_str()))
                j.actorName[i] = name;
        }
        Reader r(e);
        JointFields(r, *j.desc);
        if (!r.ok())
            return false;
        c->joints.push_back(std::move(j));
        return true;
    });
    if (!ok)
        return fail("bad joint");
    return c;
}

// ---- Restoring ----

bool InstantiateCollection(
    const SceneCollection& c, PhysicsSdk& sdk, Scene& scene, const Mat34* rootPose, CollectionNotify* notify)
{
    // A failure clears this flag but does not stop the work, and objects already created stay in
    // the scene. A false result thus means incomplete, not undone.
    bool allMade = true;
    // Materials keep their indices when the scene has them (the game's own table); others are created anew.
    std::map<uint16_t, uint16_t> remap;
    for (const auto& [index, desc] : c.materials) {
        // An existing material with this index is used as it is, and the saved description is
        // ignored.
        if (scene.getMaterialFromIndex(index)) {
            remap[index] = index;
            continue;
        }
        Material* m = scene.createMaterial(desc);
        if (!m) {
            Report(notify, false, "material " + std::to_string(index) + " could not be created");
            allMade = false;
            continue;
        }
        // The scene may give out a different index. If saved material 5 becomes 9, shapes and
        // triangles that name 5 are rewritten to 9.
        remap[index] = m->getMaterialIndex();
    }
    auto mapMaterial = [&](uint16_t i) {
        auto it = remap.find(i);
        // An index that was not collected, or whose material could not be created, passes through
        // unchanged.
        return it == remap.end() ? i : it->second;
    };
    std::vector<TriangleMesh*> meshes;
    for (const CollectedMesh& m : c.meshes) {
        // The descriptor points into this vector, so it has to live until createTriangleMesh
        // returns.
        std::vector<uint16_t> materials;
        for (uint16_t mi : m.materials)
            materials.push_back(mapMaterial(mi));
        TriangleMeshDesc d;
        d.numVertices = uint32_t(m.points.size());
        d.numTriangles = uint32_t(m.triangles.size() / 3);
        d.points = m.points.data();
        d.triangles = m.triangles.data();
        // The collection's indices are 32 bits wide whatever the source mesh used; leaving the
        // flag set would have them read at the wrong width.
        d.flags = m.flags & ~kMesh16BitIndices;
        if (!materials.empty()) {
            d.materialIndices = materials.data();
            // The distance in bytes from one 16-bit index to the next.
            d.materialIndexStride = 2;
        }
        TriangleMesh* mesh = sdk.createTriangleMesh(d);
        if (!mesh) {
            Report(notify, true, "a triangle mesh could not be created");
            allMade = false;
        }
        // A null is added too, so that positions here keep matching those in the collection.
        meshes.push_back(mesh);
    }
    std::vector<ConvexMesh*> convexes;
    for (const CollectedConvex& m : c.convexes) {
        ConvexMeshDesc d;
        d.points = m.points;
        ConvexMesh* mesh = sdk.createConvexMesh(d);
        if (!mesh)
            allMade = false;
        convexes.push_back(mesh);
    }
    std::vector<Actor*> actors;
    for (const CollectedActor& a : c.actors) {
        ActorDesc desc;
        desc.name = a.name;
        desc.group = a.group;
        desc.dominanceGroup = a.dominance;
        desc.flags = a.flags;
        // The saved pose acts first, then the root. With unrotated poses, a root at (10,0,0) and
        // an actor at (1,2,3) give (11,2,3).
        desc.globalPose = rootPose ? *rootPose * a.pose : a.pose;
        // Declared outside the condition because desc.body points to it until createActor is
        // called.
        BodyDesc body = a.body;
        if (a.hasBody) {
            desc.body = &body;
            if (rootPose) {
                // Velocities are directions, so the root turns them but its translation is not
                // added.
                body.linearVelocity = rootPose->rotate(body.linearVelocity);
                body.angularVelocity = rootPose->rotate(body.angularVelocity);
            }
        }
        // Owns the clones while desc.shapes holds plain pointers to them; both must last until
        // createActor returns.
        std::vector<std::unique_ptr<ShapeDesc>> shapes;
        bool shapesOk = true;
        for (const CollectedShape& s : a.shapes) {
            auto d = s.desc->clone();
            d->materialIndex = mapMaterial(d->materialIndex);
            if (s.mesh >= 0) {
                static_cast<TriangleMeshShapeDesc&>(*d).meshData = meshes[s.mesh];
                // One missing mesh keeps the whole actor from being created, rather than making it
                // with fewer shapes.
                shapesOk &= meshes[s.mesh] != nullptr;
            }
            if (s.convex >= 0) {
                static_cast<ConvexShapeDesc&>(*d).meshData = convexes[s.convex];
                shapesOk &= convexes[s.convex] != nullptr;
            }
            // The pointer is taken before the move. Moving the owner does not move the descriptor,
            // so it stays valid.
            desc.shapes.push_back(d.get());
            shapes.push_back(std::move(d));
        }
        Actor* actor = shapesOk ? scene.createActor(desc) : nullptr;
        if (!actor) {
            Report(notify, true, "actor \"" + a.name + "\" could not be created");
            allMade = false;
        } else if (notify) {
            // Hands the saved user properties back to the caller, who can use them to set the new
            // actor up.
            notify->onActorCreated(*actor, a.userProperties.c_str());
        }
        // Nulls keep their place here as well, since joints refer to actors by position.
        actors.push_back(actor);
    }
    for (const CollectedJoint& j : c.joints) {
        auto desc = j.desc->clone();
        bool ends = true;
        for (int i = 0; i < 2; ++i) {
            desc->actor[i] = nullptr;
            if (j.actor[i] >= 0) {
                desc->actor[i] = actors[j.actor[i]];
                // If an actor of the collection could not be created, the joint is dropped and not
                // tied to the world in its place.
                ends &= desc->actor[i] != nullptr;
            } else if (!j.actorName[i].empty()) {
                // An end outside the collection: the one scene actor of that name, else the world.
                Actor* found = nullptr;
                int matches = 0;
                for (uint32_t k = 0; k < scene.getNbActors(); ++k) {
                    Actor* a = scene.getActors()[k];
                    // Actors made by this call are excluded, so a restored actor that happens to
                    // have the same name is not taken for the outside one.
                    if (a->getName() == j.actorName[i] && std::find(actors.begin(), actors.end(), a) == actors.end()) {
                        found = a;
                        ++matches;
                    }
                }
                // The name must be unambiguous: with no match, or with two or more, the end stays
                // null and a warning is sent.
                if (matches == 1)
                    desc->actor[i] = found;
                else
                    Report(
                        notify, false, "joint end \"" + j.actorName[i] + "\" not found; the joint holds to the world");
            }
        }
        // createJoint is not called when an end is missing, because the condition stops at the
        // first true part.
        if (!ends || !scene.createJoint(*desc)) {
            Report(notify, true, "joint \"" + desc->name + "\" could not be created");
            allMade = false;
        }
    }
    return allMade;
}

} // namespace phys
