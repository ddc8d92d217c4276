// The SDK object, descriptor checks, meshes, cooking and CCD skeletons.
#include "platform/physics/physics_private.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace phys {

// Converts between the engine's maths types and Bullet's, checks descriptors, and creates and owns
// scenes, meshes and CCD skeletons. Triangle data takes one of two paths: a descriptor is unpacked
// by ReadTriangleMeshDesc and becomes a mesh directly, or CookTriangleMesh writes the unpacked
// arrays to a stream that createTriangleMesh later reads back in the same field order. Both end in
// TriangleMeshImpl, which builds the Bullet shape. The SDK object keeps what it creates in owning
// containers, and meshes and skeletons can be released only once their reference count is zero.
// Cooking has its own global count and error stream, separate from any SDK object.
btMatrix3x3 ToBt(const Mat33& m)
{
    // Bullet's nine-value constructor takes the elements row by row, the same order in which
    // b[i][j] reads them back in FromBt.
    return btMatrix3x3(
        m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]);
}

Mat33 FromBt(const btMatrix3x3& b)
{
    Mat33 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = float(b[i][j]);
    return m;
}

btTransform ToBt(const Mat34& m)
{
    return btTransform(ToBt(m.M), ToBt(m.t));
}
Mat34 FromBt(const btTransform& t)
{
    return { FromBt(t.getBasis()), FromBt(t.getOrigin()) };
}

// Formats the message printf-style into a fixed buffer and hands it to the user's stream. Without
// a stream the message is dropped, so callers need no null check of their own.
void ReportError(const SdkImpl& sdk, ErrorCode code, const char* format, ...)
{
    if (!sdk.m_out)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    // vsnprintf ends the text with a zero and cuts anything past 511 characters.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    sdk.m_out->reportError(code, text, __FILE__, __LINE__);
}

// ---- Descriptor checks ----

static bool Finite(float v)
{
    return std::isfinite(v);
}

bool MaterialDesc::isValid() const
{
    // The condition is written as a negated "all in range" so that a NaN, which fails each
    // comparison, is refused too.
    if (!(dynamicFriction >= 0 && staticFriction >= 0 && restitution >= 0 && restitution <= 1))
        return false;
    // The V frictions and the direction are checked only for anisotropic materials; for others
    // they may hold anything.
    if ((flags & kMaterialAnisotropic) && (dynamicFrictionV < 0 || staticFrictionV < 0))
        return false;
    // Compares the squared length, which avoids a root. A direction of length 1.0004 gives about
    // 1.0008 and passes; 1.001 gives about 1.002 and fails.
    if ((flags & kMaterialAnisotropic) && std::fabs(dirOfAnisotropy.magnitudeSquared() - 1) > 1e-3f)
        return false;
    return true;
}

bool ShapeDesc::isValid() const
{
    if (!localPose.isFinite())
        return false;
    if (group >= 32)
        return false;
    // One positive value is enough: density 0 with mass 5 passes, while 0 for both fails.
    if (!(density > 0) && !(mass > 0))
        return false;
    // -1 is the one negative skin width let through, as a special value; 0 and above are ordinary
    // widths.
    if (skinWidth != -1 && skinWidth < 0)
        return false;
    return true;
}

bool PlaneShapeDesc::isValid() const
{
    return ShapeDesc::isValid() && normal.isFinite() && Finite(d) && std::fabs(normal.magnitudeSquared() - 1) < 1e-3f;
}
bool SphereShapeDesc::isValid() const
{
    return ShapeDesc::isValid() && Finite(radius) && radius > 0;
}
bool BoxShapeDesc::isValid() const
{
    // Zero is allowed on each axis, so a flat box passes, whereas a sphere or capsule needs a
    // radius above 0.
    return ShapeDesc::isValid() && dimensions.isFinite() && dimensions.x >= 0 && dimensions.y >= 0 && dimensions.z >= 0;
}
bool CapsuleShapeDesc::isValid() const
{
    return ShapeDesc::isValid() && Finite(radius) && Finite(height) && radius > 0 && height >= 0;
}
bool ConvexShapeDesc::isValid() const
{
    return ShapeDesc::isValid() && meshData != nullptr;
}
bool TriangleMeshShapeDesc::isValid() const
{
    return ShapeDesc::isValid() && meshData != nullptr;
}

// Checks the body by itself. A mass of 0 passes here, because only ActorDesc::isValid can see
// whether a density supplies the mass instead.
bool BodyDesc::isValid() const
{
    if (!massLocalPose.isFinite() || !massSpaceInertia.isFinite() || !linearVelocity.isFinite()
        || !angularVelocity.isFinite())
        return false;
    if (mass < 0 || wakeUpCounter < 0 || linearDamping < 0 || angularDamping < 0)
        return false;
    if (massSpaceInertia.x < 0 || massSpaceInertia.y < 0 || massSpaceInertia.z < 0)
        return false;
    if (solverIterationCount < 1 || solverIterationCount > 255)
        return false;
    return true;
}

// Checks the actor, then each of its shapes, then the body if there is one. The rules that tie
// mass, density and shape types together apply only to actors with a body.
bool ActorDesc::isValid() const
{
    if (!globalPose.isFinite() || density < 0)
        return false;
    if (dominanceGroup >= 32)
        return false;
    // A null entry makes the whole actor invalid; the later loop over the shapes relies on this
    // and dereferences without a check.
    for (const ShapeDesc* s : shapes)
        if (!s || !s->isValid())
            return false;
    if (body) {
        if (!body->isValid())
            return false;
        // The mass comes either from the body or from the density, never both, never neither.
        if ((density == 0) == (body->mass == 0))
            return false;
        // With no shapes there is no volume for a density to act on, so the body must bring its
        // own mass.
        if (shapes.empty() && body->mass <= 0)
            return false;
        // An actor with a body may carry a plane or triangle mesh only if that body is kinematic.
        // Actors without a body do not get here.
        for (const ShapeDesc* s : shapes)
            if (s->type == ShapeType::Plane || s->type == ShapeType::Mesh) {
                if (!(body->flags & kBodyKinematic))
                    return false; // planes and meshes only on static actors
            }
    }
    return true;
}

bool TriangleMeshDesc::isValid() const
{
    if (numVertices < 3 || numTriangles < 1 || !points || !triangles)
        return false;
    // A point is read as three packed 4-byte floats, so rows closer than 12 bytes would overlap. A
    // larger stride lets points sit inside bigger vertex records.
    if (pointStrideBytes < 12)
        return false;
    // Three indices take 6 bytes at 16 bits and 12 bytes at 32 bits. A stride of 0 is refused, not
    // taken to mean tightly packed.
    uint32_t minTriStride = (flags & kMesh16BitIndices) ? 6 : 12;
    if (triangleStrideBytes < minTriStride)
        return false;
    if (materialIndices && materialIndexStride < 2)
        return false;
    if ((flags & kMesh16BitIndices) && numVertices > 0xFFFF)
        return false;
    return true;
}

bool SceneDesc::isValid() const
{
    return gravity.isFinite() && maxTimestep > 0 && maxIter >= 1;
}

// Unpacks a strided descriptor into tight arrays, checking each vertex and index on the way. On
// false the output vectors may already be partly filled, so callers must not use them.
bool ReadTriangleMeshDesc(const TriangleMeshDesc& desc, std::vector<Vec3>& points, std::vector<uint32_t>& triangles,
    std::vector<uint16_t>& materials)
{
    if (!desc.isValid())
        return false;
    points.resize(desc.numVertices);
    const auto* pb = static_cast<const uint8_t*>(desc.points);
    for (uint32_t i = 0; i < desc.numVertices; ++i) {
        float v[3];
        // The source rows may have any stride and so any alignment; memcpy reads them without
        // needing aligned floats. Widening to size_t first keeps the offset from wrapping at 32
        // bits where size_t is 64 bits wide.
        std::memcpy(v, pb + size_t(i) * desc.pointStrideBytes, sizeof(v));
        points[i] = { v[0], v[1], v[2] };
        if (!points[i].isFinite())
            return false;
    }
    triangles.resize(size_t(desc.numTriangles) * 3);
    const auto* tb = static_cast<const uint8_t*>(desc.triangles);
    for (uint32_t t = 0; t < desc.numTriangles; ++t) {
        const uint8_t* row = tb + size_t(t) * desc.triangleStrideBytes;
        for (int k = 0; k < 3; ++k) {
            uint32_t index;
            if (desc.flags & kMesh16BitIndices) {
                uint16_t s;
                std::memcpy(&s, row + 2 * k, 2);
                index = s;
            } else {
                std::memcpy(&index, row + 4 * k, 4);
            }
            // Each index kept is below numVertices, which lets the Bullet shape built later read
            // the points without going outside the array.
            if (index >= desc.numVertices)
                return false;
            triangles[size_t(t) * 3 + k] = index;
        }
        // Swapping the last two corners reverses the winding: (0, 1, 2) becomes (0, 2, 1), and the
        // normal points the other way. From here on the flip is part of the data, so it must not
        // be applied again.
        if (desc.flags & kMeshFlipNormals)
            std::swap(triangles[size_t(t) * 3 + 1], triangles[size_t(t) * 3 + 2]);
    }
    // An empty vector stands for "no per-triangle materials"; otherwise there is exactly one entry
    // per triangle.
    materials.clear();
    if (desc.materialIndices) {
        materials.resize(desc.numTriangles);
        const auto* mb = static_cast<const uint8_t*>(desc.materialIndices);
        for (uint32_t t = 0; t < desc.numTriangles; ++t)
            std::memcpy(&materials[t], mb + size_t(t) * desc.materialIndexStride, 2);
    }
    return true;
}

// ---- Meshes ----

TriangleMeshImpl::TriangleMeshImpl(
    std::vector<Vec3> points, std::vector<uint32_t> triangles, std::vector<uint16_t> materials, uint32_t flags)
    : m_points(std::move(points))
    , m_triangles(std::move(triangles))
    , m_materials(std::move(materials))
    , m_flags(flags)
{
    // Bullet gets its own flat copy because btScalar may be wider than float, and its index array
    // is read as int.
    m_btPoints.reserve(m_points.size() * 3);
    for (const Vec3& p : m_points) {
        m_btPoints.push_back(p.x);
        m_btPoints.push_back(p.y);
        m_btPoints.push_back(p.z);
    }
    m_btIndices.assign(m_triangles.begin(), m_triangles.end());
    // The vertex array stores pointers into m_btIndices and m_btPoints, not copies. Neither vector
    // may be resized or replaced while the shape exists.
    m_array = std::make_unique<btTriangleIndexVertexArray>(int(m_triangles.size() / 3), m_btIndices.data(),
        int(3 * sizeof(int)), int(m_points.size()), m_btPoints.data(), int(3 * sizeof(btScalar)));
    // The shape refers to m_array and builds its quantized bounding volume tree here, so the
    // points and indices must be complete before this line.
    m_shape = std::make_unique<btBvhTriangleMeshShape>(m_array.get(), true, true);
}

// Returns 0xFFFF for a triangle number out of range as well, so callers cannot tell that apart
// from a mesh without materials.
uint16_t TriangleMeshImpl::getTriangleMaterial(uint32_t t) const
{
    // Without per-triangle materials every triangle takes the shape's material.
    if (t >= m_triangles.size() / 3 || m_materials.empty())
        return 0xFFFF;
    return m_materials[t];
}

// The result is not normalised: its length is twice the triangle's area. Corners (0,0,0), (2,0,0),
// (0,2,0) give (0,0,4) for an area of 2. A degenerate triangle gives a zero vector, so check the
// length before dividing by it.
Vec3 TriangleMeshImpl::triangleNormal(uint32_t t) const
{
    if (t >= m_triangles.size() / 3)
        return {};
    const uint32_t* v = &m_triangles[size_t(t) * 3];
    if (v[0] >= m_points.size() || v[1] >= m_points.size() || v[2] >= m_points.size())
        return {};
    return (m_points[v[1]] - m_points[v[0]]).cross(m_points[v[2]] - m_points[v[0]]);
}

void TriangleMeshImpl::saveToDesc(std::vector<Vec3>& points, std::vector<uint32_t>& triangles,
    std::vector<uint16_t>& materials, uint32_t& flags) const
{
    points = m_points;
    triangles = m_triangles;
    materials = m_materials;
    flags = m_flags & ~kMeshFlipNormals; // the triangles are stored already turned
}

// Reduces the mesh to its bounds and one radius, the smallest of the three extents: extents of
// 0.5, 0.2 and 1 give 0.2. The triangles are not used here.
CcdSkeletonImpl::CcdSkeletonImpl(const SimpleTriangleMesh& mesh)
{
    for (const Vec3& p : mesh.points)
        m_bounds.include(p);
    if (!m_bounds.isEmpty()) {
        Vec3 e = m_bounds.extents();
        m_radius = std::min(e.x, std::min(e.y, e.z));
    }
}

// ---- SDK ----

SdkImpl::SdkImpl(OutputStream* out, const SdkDesc&)
    : m_out(out)
{
    // This is a Bullet global, so it affects each Bullet world in the process, not only this SDK's
    // scenes.
    gDeactivationTime = kSleepInterval;
    // Clearing first means a parameter not set below reads as 0. The sleep thresholds are stored
    // squared: 0.15 becomes 0.0225 and 0.14 becomes 0.0196.
    m_params.fill(0.0f);
    auto set = [&](Parameter p, float v) { m_params[size_t(p)] = v; };
    set(Parameter::PenaltyForce, 0.6f);
    set(Parameter::SkinWidth, 0.025f);
    set(Parameter::DefaultSleepLinVelSquared, 0.15f * 0.15f);
    set(Parameter::DefaultSleepAngVelSquared, 0.14f * 0.14f);
    set(Parameter::BounceThreshold, -2.0f);
    set(Parameter::DynFrictScaling, 1.0f);
    set(Parameter::StaFrictScaling, 1.0f);
    set(Parameter::MaxAngularVelocity, 7.0f);
    set(Parameter::AdaptiveForce, 1.0f);
    set(Parameter::CollVetoJointed, 1.0f);
    set(Parameter::TriggerTriggerCallback, 1.0f);
    set(Parameter::CcdEpsilon, 0.01f);
    set(Parameter::BboxNoiseLevel, 0.001f);
    set(Parameter::ImplicitSweepCacheSize, 5.0f);
    set(Parameter::DefaultSleepEnergy, 0.005f);
}

SdkImpl::~SdkImpl()
{
    m_scenes.clear(); // scenes first: their shapes use the meshes
}

bool SdkImpl::setParameter(Parameter p, float value)
{
    // The range check must come before the cast to an array index. Only finiteness is asked of the
    // value; no parameter has limits of its own here.
    if (int(p) < 0 || p >= Parameter::Count || !std::isfinite(value)) {
        ReportError(*this, ErrorCode::InvalidParameter, "setParameter: bad parameter %d or value", int(p));
        return false;
    }
    m_params[size_t(p)] = value;
    return true;
}

float SdkImpl::getParameter(Parameter p) const
{
    if (int(p) < 0 || p >= Parameter::Count)
        return 0.0f;
    return m_params[size_t(p)];
}

Scene* SdkImpl::createScene(const SceneDesc& desc)
{
    if (!desc.isValid()) {
        ReportError(*this, ErrorCode::InvalidParameter, "createScene: invalid scene descriptor");
        return nullptr;
    }
    // The scene is given a reference to this SDK. It lives in its own allocation, so the returned
    // pointer stays valid when m_scenes grows.
    m_scenes.push_back(std::make_unique<SceneImpl>(*this, desc));
    return m_scenes.back().get();
}

void SdkImpl::releaseScene(Scene& scene)
{
    for (auto it = m_scenes.begin(); it != m_scenes.end(); ++it)
        if (it->get() == &scene) {
            // Erasing destroys the scene and invalidates the iterator, so the function returns at
            // once instead of continuing the loop.
            m_scenes.erase(it);
            return;
        }
    ReportError(*this, ErrorCode::InvalidParameter, "releaseScene: not a scene of this SDK");
}

namespace {
constexpr uint32_t kCookedMagic = 0x4D435850; // "PXCM"
constexpr uint32_t kCookedVersion = 1;
// These limits cap the counts read from a stream before they are used to size vectors, so a
// damaged header cannot ask for a huge allocation.
constexpr uint32_t kMaxCookedVertices = 1u << 24;
constexpr uint32_t kMaxCookedTriangles = 1u << 24;
int g_cookingRefs = 0;

// A 32-bit FNV-1a hash over the raw bytes of the three arrays, with a final XOR. Cooking and
// loading must hash the same arrays in the same order, and the memory layout of Vec3 counts as
// part of the format.
uint32_t CookedChecksum(
    const std::vector<Vec3>& points, const std::vector<uint32_t>& tris, const std::vector<uint16_t>& materials)
{
    uint32_t h = 2166136261u;
    // The lambda updates h by reference, so the three calls form one running hash and an empty
    // materials array leaves it unchanged.
    auto add = [&](const void* data, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<const uint8_t*>(data)[i]) * 16777619u;
    };
    add(points.data(), points.size() * sizeof(Vec3));
    add(tris.data(), tris.size() * sizeof(uint32_t));
    add(materials.data(), materials.size() * sizeof(uint16_t));
    return h ^ 0x5A5A5A5Au; // never 0, so zeros past the end do not match
}
OutputStream* g_cookingOut = nullptr;
} // namespace

// Loads what CookTriangleMesh wrote. The reads must follow the order of its writes exactly: magic,
// version, flags, two counts, material marker, points, indices, materials, check sum.
TriangleMesh* SdkImpl::createTriangleMesh(const Stream& s)
{
    // The magic is read first, and the version only if the magic matched, since || evaluates left
    // to right.
    if (s.readDword() != kCookedMagic || s.readDword() != kCookedVersion) {
        ReportError(*this, ErrorCode::InvalidParameter, "createTriangleMesh: the data is not a cooked triangle mesh");
        return nullptr;
    }
    uint32_t flags = s.readDword();
    uint32_t nv = s.readDword();
    uint32_t nt = s.readDword();
    uint32_t hasMaterials = s.readDword();
    if (nv < 3 || nt < 1 || nv > kMaxCookedVertices || nt > kMaxCookedTriangles || hasMaterials > 1) {
        ReportError(
            *this, ErrorCode::InvalidParameter, "createTriangleMesh: bad counts %u vertices, %u triangles", nv, nt);
        return nullptr;
    }
    std::vector<Vec3> points(nv);
    for (Vec3& p : points) {
        p.x = s.readFloat();
        p.y = s.readFloat();
        p.z = s.readFloat();
        if (!p.isFinite()) {
            ReportError(*this, ErrorCode::InvalidParameter, "createTriangleMesh: bad vertex");
            return nullptr;
        }
    }
    std::vector<uint32_t> tris(size_t(nt) * 3);
    for (uint32_t& i : tris) {
        i = s.readDword();
        // Checked here, before the check sum is known, so a bad index ends the load early and is
        // named in the message.
        if (i >= nv) {
            ReportError(*this, ErrorCode::InvalidParameter, "createTriangleMesh: index %u out of range", i);
            return nullptr;
        }
    }
    std::vector<uint16_t> materials;
    if (hasMaterials) {
        materials.resize(nt);
        for (uint16_t& m : materials)
            m = s.readWord();
    }
    // The stream cannot tell its end: a short or damaged block shows in the check sum.
    if (s.readDword() != CookedChecksum(points, tris, materials)) {
        ReportError(*this, ErrorCode::InvalidParameter, "createTriangleMesh: cooked data is damaged or truncated");
        return nullptr;
    }
    // The vectors are moved into the mesh, which is why the check sum has to be computed before
    // this point.
    m_meshes.push_back(
        std::make_unique<TriangleMeshImpl>(std::move(points), std::move(tris), std::move(materials), flags));
    return m_meshes.back().get();
}

TriangleMesh* SdkImpl::createTriangleMesh(const TriangleMeshDesc& desc)
{
    std::vector<Vec3> points;
    std::vector<uint32_t> tris;
    std::vector<uint16_t> materials;
    if (!ReadTriangleMeshDesc(desc, points, tris, materials)) {
        ReportError(*this, ErrorCode::InvalidParameter, "createTriangleMesh: invalid mesh descriptor");
        return nullptr;
    }
    // The flags still include kMeshFlipNormals although the triangles are already turned;
    // saveToDesc masks it out so that a saved descriptor is not flipped twice.
    m_meshes.push_back(
        std::make_unique<TriangleMeshImpl>(std::move(points), std::move(tris), std::move(materials), desc.flags));
    return m_meshes.back().get();
}

void SdkImpl::releaseTriangleMesh(TriangleMesh& mesh)
{
    for (auto it = m_meshes.begin(); it != m_meshes.end(); ++it)
        if (it->get() == &mesh) {
            // Shapes still counted in m_refs depend on this mesh, so it is kept and the call fails
            // with an error. A mesh this SDK does not own is ignored silently.
            if ((*it)->m_refs) {
                ReportError(*this, ErrorCode::InvalidOperation,
                    "releaseTriangleMesh: the mesh is still used by %u shapes", (*it)->m_refs);
                return;
            }
            m_meshes.erase(it);
            return;
        }
}

ConvexMesh* SdkImpl::createConvexMesh(const ConvexMeshDesc& desc)
{
    if (!desc.isValid()) {
        ReportError(*this, ErrorCode::InvalidParameter, "createConvexMesh: fewer than 4 points");
        return nullptr;
    }
    for (const Vec3& p : desc.points)
        if (!p.isFinite()) {
            ReportError(*this, ErrorCode::InvalidParameter, "createConvexMesh: bad point");
            return nullptr;
        }
    m_convexes.push_back(std::make_unique<ConvexMeshImpl>(desc.points));
    return m_convexes.back().get();
}

void SdkImpl::releaseConvexMesh(ConvexMesh& mesh)
{
    for (auto it = m_convexes.begin(); it != m_convexes.end(); ++it)
        if (it->get() == &mesh) {
            if ((*it)->m_refs) {
                ReportError(*this, ErrorCode::InvalidOperation, "releaseConvexMesh: the mesh is still in use");
                return;
            }
            m_convexes.erase(it);
            return;
        }
}

CcdSkeleton* SdkImpl::createCCDSkeleton(const SimpleTriangleMesh& mesh)
{
    // Indices must come in whole triangles: 6 pass, 7 do not. Requiring points also ensures that
    // the skeleton's bounds are not empty.
    if (mesh.points.empty() || mesh.triangles.size() < 3 || mesh.triangles.size() % 3) {
        ReportError(*this, ErrorCode::InvalidParameter, "createCCDSkeleton: empty or broken mesh");
        return nullptr;
    }
    for (uint32_t i : mesh.triangles)
        if (i >= mesh.points.size()) {
            ReportError(*this, ErrorCode::InvalidParameter, "createCCDSkeleton: index out of range");
            return nullptr;
        }
    m_skeletons.push_back(std::make_unique<CcdSkeletonImpl>(mesh));
    return m_skeletons.back().get();
}

void SdkImpl::releaseCCDSkeleton(CcdSkeleton& skeleton)
{
    for (auto it = m_skeletons.begin(); it != m_skeletons.end(); ++it)
        if (it->get() == &skeleton) {
            if ((*it)->m_refs) {
                ReportError(
                    *this, ErrorCode::InvalidOperation, "releaseCCDSkeleton: still set on %u shapes", (*it)->m_refs);
                return;
            }
            m_skeletons.erase(it);
            return;
        }
}

// Destroys the SDK together with the scenes, meshes and skeletons it still owns. It relies on the
// object having come from new, as in CreatePhysicsSdk, and no pointer obtained from it may be used
// afterwards.
void SdkImpl::release()
{
    delete this;
}

// Creates an SDK that the caller must end with release(). Only the upper 16 bits of the version
// are compared: 0x00010002 and 0x00010005 agree, 0x00020002 does not. Both outputStream and
// errorCode may be null.
PhysicsSdk* CreatePhysicsSdk(
    uint32_t sdkVersion, OutputStream* outputStream, const SdkDesc& desc, SdkCreateError* errorCode)
{
    // Major and minor must match; the patch level may differ.
    if ((sdkVersion & 0xFFFF0000u) != (kSdkVersion & 0xFFFF0000u)) {
        if (errorCode)
            *errorCode = SdkCreateError::WrongVersion;
        // ReportError needs an SdkImpl, which does not exist yet, so the stream is called
        // directly.
        if (outputStream)
            outputStream->reportError(ErrorCode::InvalidParameter, "wrong SDK version", __FILE__, __LINE__);
        return nullptr;
    }
    if (errorCode)
        *errorCode = SdkCreateError::NoError;
    return new SdkImpl(outputStream, desc);
}

// Calls nest, and the latest stream replaces the earlier one: after InitCooking(A), InitCooking(B)
// and one CloseCooking, errors still go to B.
bool InitCooking(OutputStream* outputStream)
{
    ++g_cookingRefs;
    g_cookingOut = outputStream;
    return true;
}

void CloseCooking()
{
    // The test for a positive count keeps an extra close from driving it to -1, which
    // CookTriangleMesh would take as initialised.
    if (g_cookingRefs > 0 && --g_cookingRefs == 0)
        g_cookingOut = nullptr;
}

bool CookTriangleMesh(const TriangleMeshDesc& desc, Stream& stream)
{
    std::vector<Vec3> points;
    std::vector<uint32_t> tris;
    std::vector<uint16_t> materials;
    // The count is tested first, so the descriptor is not read at all unless cooking is
    // initialised. Nothing has been written to the stream when this fails.
    if (g_cookingRefs == 0 || !ReadTriangleMeshDesc(desc, points, tris, materials)) {
        if (g_cookingOut)
            g_cookingOut->reportError(ErrorCode::InvalidParameter,
                g_cookingRefs ? "cookTriangleMesh: invalid mesh descriptor"
                              : "cookTriangleMesh: cooking is not initialised",
                __FILE__, __LINE__);
        return false;
    }
    // The flip flag is removed because the indices written below are already turned. A change to
    // the field order or sizes here needs the same change in createTriangleMesh and a new
    // kCookedVersion.
    stream.storeDword(kCookedMagic).storeDword(kCookedVersion).storeDword(desc.flags & ~kMeshFlipNormals);
    stream.storeDword(uint32_t(points.size())).storeDword(uint32_t(tris.size() / 3));
    // The loader accepts only 0 or 1 here and uses it to decide whether one 16-bit material per
    // triangle follows the indices.
    stream.storeDword(materials.empty() ? 0 : 1);
    for (const Vec3& p : points)
        stream.storeFloat(p.x).storeFloat(p.y).storeFloat(p.z);
    for (uint32_t i : tris)
        stream.storeDword(i);
    for (uint16_t m : materials)
        stream.storeWord(m);
    stream.storeDword(CookedChecksum(points, tris, materials));
    return true;
}

} // namespace phys
