/*
 * Simulates fluids as particles: each sub-step estimates density from nearby particles, turns it
 * into pressure and viscosity, moves the particles and then resolves hits against the scene by ray
 * casts. CreateFluid checks the descriptor, copies the initial particles and enters the fluid in a
 * registry shared by all scenes; stepping, counting and releasing find a scene's fluids by walking
 * that registry. Positions, velocities and contact normals sit in parallel arrays that must keep
 * the same length and order. Density and force are scratch data rebuilt from the current
 * positions. The user's buffers are written at creation and once after all sub-steps of a simulate
 * call, not after each sub-step.
 */
#include "platform/physics/fluid.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace phys {

namespace {

constexpr float kPi = 3.14159265f;
// Largest sub-step; the pressure waves of stiff fluids need it.
constexpr float kMaxSubStep = 1.0f / 200.0f;
// Bounds the work of one simulate call. Past 16 / 200 = 0.08 s the sub-steps grow longer than
// kMaxSubStep instead of becoming more numerous.
constexpr int kMaxSubSteps = 16;

// Never destroyed: a scene released while the program exits (after the statics made later than its owner are
// gone) still walks it.
std::vector<Fluid*>& Registry()
{
    static auto* fluids = new std::vector<Fluid*>;
    return *fluids;
}

// The message is dropped when the SDK has no output stream, so callers must also signal failure in
// their own way.
void Report(Scene& scene, ErrorCode code, const char* text)
{
    if (OutputStream* out = scene.getPhysicsSDK().getOutputStream())
        out->reportError(code, text, __FILE__, __LINE__);
}

// NaN fails both comparisons and so counts as out of range.
bool Unit(float v)
{
    return v >= 0 && v <= 1;
}

// Particles hashed into cells of one kernel radius.
class Grid {
public:
    // Holds indices into `pos`, not positions, so a grid is valid only until the particles move or
    // are reordered; step builds a new one each time.
    Grid(const std::vector<Vec3>& pos, float cell)
        : m_cell(cell)
    {
        m_cells.reserve(pos.size());
        for (uint32_t i = 0; i < pos.size(); ++i)
            m_cells[Key(Cell(pos[i].x), Cell(pos[i].y), Cell(pos[i].z))].push_back(i);
    }

    // Visits the 27 cells around p, which hold every particle within one cell size of it. It also
    // yields particles farther away, and the particle at p itself, so the callback has to test the
    // distance and, where it matters, skip its own index.
    template <typename F> void ForNeighbours(const Vec3& p, F&& f) const
    {
        const int cx = Cell(p.x), cy = Cell(p.y), cz = Cell(p.z);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = m_cells.find(Key(cx + dx, cy + dy, cz + dz));
                    if (it == m_cells.end())
                        continue;
                    for (uint32_t j : it->second)
                        f(j);
                }
    }

private:
    // Rounds down rather than toward zero: with a cell of 0.024, -0.01 falls in cell -1 and not in
    // cell 0, which would otherwise be twice as wide.
    int Cell(float v) const { return int(std::floor(v / m_cell)); }
    // Packs 21 bits per axis, so negative cells wrap (-1 becomes 0x1FFFFF). Cells 2^21 apart on an
    // axis share a key; the callers' distance tests discard such strangers.
    static uint64_t Key(int x, int y, int z)
    {
        return (uint64_t(uint32_t(x) & 0x1FFFFF) << 42) | (uint64_t(uint32_t(y) & 0x1FFFFF) << 21)
            | uint64_t(uint32_t(z) & 0x1FFFFF);
    }

    float m_cell;
    std::unordered_map<uint64_t, std::vector<uint32_t>> m_cells;
};

// Smoothing kernel taking the squared distance, which saves a square root. It falls to zero at
// distance h and stays zero beyond, so particles from the outer cells add nothing to a density
// sum.
float Poly6(float r2, float h)
{
    const float d = h * h - r2;
    if (d <= 0)
        return 0;
    return 315.0f / (64.0f * kPi * std::pow(h, 9.0f)) * d * d * d;
}

} // namespace

// The floating-point range tests are phrased so that NaN is rejected: `!(x > 0)` is true for NaN
// where `x <= 0` would not be.
bool FluidDesc::isValid() const
{
    if (maxParticles == 0 || maxParticles > 32767)
        return false;
    if (numReserveParticles >= maxParticles)
        return false;
    if (!(restParticlesPerMeter > 0) || !(restDensity > 0))
        return false;
    if (!(kernelRadiusMultiplier >= 1) || !(motionLimitMultiplier > 0))
        return false;
    if (!(collisionDistanceMultiplier > 0))
        return false;
    // Accepts powers of two from 4 up: 16 & 15 is 0 and passes, while 12 & 11 is 8 and fails.
    if (packetSizeMultiplier < 4 || (packetSizeMultiplier & (packetSizeMultiplier - 1)) != 0)
        return false;
    if (!(stiffness > 0) || !(viscosity > 0) || !(damping >= 0) || !(fadeInTime >= 0))
        return false;
    if (!externalAcceleration.isFinite())
        return false;
    if (!Unit(staticCollisionRestitution) || !Unit(staticCollisionAdhesion))
        return false;
    if (!Unit(dynamicCollisionRestitution) || !Unit(dynamicCollisionAdhesion))
        return false;
    if (!(collisionResponseCoefficient >= 0))
        return false;
    if (collisionGroup >= 32)
        return false;
    // A stride must cover three floats (12 bytes), and may be larger for interleaved data. It is
    // checked only for buffers that are set.
    for (const ParticleData* d : { &initialParticleData, &particlesWriteData }) {
        if (d->bufferPos && d->bufferPosByteStride < 12)
            return false;
        if (d->bufferVel && d->bufferVelByteStride < 12)
            return false;
    }
    return true;
}

Fluid::Fluid(Scene& scene, const FluidDesc& desc)
    : m_scene(&scene)
    , m_desc(desc)
{
    m_spacing = 1.0f / desc.restParticlesPerMeter;
    m_kernel = desc.kernelRadiusMultiplier * m_spacing;
    // The kernel sum of a particle in a rest lattice, so that such a lattice has the rest density.
    const int reach = int(std::ceil(desc.kernelRadiusMultiplier));
    // With the defaults the spacing is 0.02 and the kernel radius 0.024. The loops then test 5 x 5
    // x 5 lattice points, of which the centre and its six nearest neighbours (0.02 away)
    // contribute; the diagonal ones at 0.028 are out of range. The centre term keeps the sum above
    // zero for the division below.
    float lattice = 0;
    for (int x = -reach; x <= reach; ++x)
        for (int y = -reach; y <= reach; ++y)
            for (int z = -reach; z <= reach; ++z)
                lattice += Poly6(float(x * x + y * y + z * z) * m_spacing * m_spacing, m_kernel);
    m_mass = desc.restDensity / lattice;

    const ParticleData& init = desc.initialParticleData;
    // Without a count or a position buffer the fluid starts empty, which is not an error.
    uint32_t count = (init.numParticlesPtr && init.bufferPos) ? *init.numParticlesPtr : 0;
    if (count > desc.maxParticles) {
        Report(scene, ErrorCode::DebugWarning,
            "CreateFluid: more initial particles than maxParticles; the rest are dropped");
        count = desc.maxParticles;
    }
    m_pos.reserve(count);
    m_vel.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const float*>(
            reinterpret_cast<const char*>(init.bufferPos) + size_t(i) * init.bufferPosByteStride);
        Vec3 v;
        if (init.bufferVel) {
            const auto* q = reinterpret_cast<const float*>(
                reinterpret_cast<const char*>(init.bufferVel) + size_t(i) * init.bufferVelByteStride);
            v = Vec3(q[0], q[1], q[2]);
        }
        const Vec3 pos(p[0], p[1], p[2]);
        // Skipped entries are not replaced, so later particles move up and an index here may
        // differ from the index in the user's buffer.
        if (!pos.isFinite() || !v.isFinite())
            continue;
        m_pos.push_back(pos);
        m_vel.push_back(v);
        m_contact.push_back(Vec3());
    }
}

Fluid::~Fluid() = default;

// A zero, negative or NaN dt, or a cleared kFluidEnabled, leaves both the particles and the user's
// buffers untouched. Otherwise dt is cut into equal parts: 1/60 s gives ceil(3.33) = 4 sub-steps
// of about 4.2 ms.
void Fluid::simulate(float dt)
{
    if (!(dt > 0) || !(m_desc.flags & kFluidEnabled))
        return;
    int steps = std::clamp(int(std::ceil(dt / kMaxSubStep)), 1, kMaxSubSteps);
    const float sub = dt / float(steps);
    for (int i = 0; i < steps; ++i)
        step(sub);
    writeBack();
}

void Fluid::step(float dt)
{
    const size_t n = m_pos.size();
    if (n == 0)
        return;
    const float h = m_kernel;
    const bool interact = (m_desc.simulationMethod & (kFluidSph | kFluidMixedMode)) != 0;
    m_force.assign(n, Vec3());
    if (interact) {
        const Grid grid(m_pos, h);
        // Densities are completed for all particles before any force is computed, because each
        // pressure term reads the neighbour's density too.
        m_density.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            float rho = 0;
            grid.ForNeighbours(
                m_pos[i], [&](uint32_t j) { rho += m_mass * Poly6((m_pos[i] - m_pos[j]).magnitudeSquared(), h); });
            // The floor keeps the divisions by density below away from zero.
            m_density[i] = std::max(rho, 1e-6f);
        }
        // Pressure pushes apart where the fluid is denser than at rest (never pulls: no clumping).
        const float spiky = -45.0f / (kPi * std::pow(h, 6.0f));
        // Capped at 1 so that a particle can at most reach its neighbours' mean velocity, never
        // overshoot it. With viscosity 6 and a sub-step of 1/240 s the blend is 0.025.
        const float blend = std::min(1.0f, m_desc.viscosity * dt);
        for (size_t i = 0; i < n; ++i) {
            // With stiffness 20 and rest density 1000, a density of 1050 gives a pressure of 1000,
            // and 950 gives 0.
            const float pi = std::max(0.0f, m_desc.stiffness * (m_density[i] - m_desc.restDensity));
            Vec3 f;
            Vec3 smooth;
            float weight = 0;
            grid.ForNeighbours(m_pos[i], [&](uint32_t j) {
                if (j == i)
                    return;
                const Vec3 d = m_pos[i] - m_pos[j];
                const float r2 = d.magnitudeSquared();
                if (r2 >= h * h)
                    return;
                const float r = std::sqrt(r2);
                const float pj = std::max(0.0f, m_desc.stiffness * (m_density[j] - m_desc.restDensity));
                // Coincident particles have no direction to be pushed in, so the pressure term is
                // skipped; they still take part in the viscosity average.
                if (r > 1e-6f) {
                    const float w = spiky * (h - r) * (h - r);
                    // `spiky` makes w negative, so subtracting pushes particle i along d, away
                    // from j.
                    f -= d / r * (m_mass * (pi + pj) / (2 * m_density[j]) * w);
                }
                const float wv = m_mass / m_density[j] * Poly6(r2, h);
                smooth += (m_vel[j] - m_vel[i]) * wv;
                weight += wv;
            });
            // Dividing by density makes m_force an acceleration, which is why it is added directly
            // to `accel` later. The viscosity term is divided by dt because the integration
            // multiplies by dt again.
            m_force[i] = f / m_density[i];
            // Viscosity blends a particle's velocity toward its neighbours' (stable for any step).
            if (weight > 0)
                m_force[i] += smooth / weight * (blend / dt);
        }
    }

    Vec3 accel = m_desc.externalAcceleration;
    if (!(m_desc.flags & kFluidDisableGravity))
        accel += m_scene->getGravity();
    const float limit = m_desc.motionLimitMultiplier * h;
    size_t kept = 0;
    // Moves the particles in place and closes gaps as it goes. `kept` never exceeds i, so no
    // unread particle is overwritten. Velocities may change here only because all forces were
    // computed beforehand.
    for (size_t i = 0; i < n; ++i) {
        Vec3 v = m_vel[i] + (m_force[i] + accel) * dt;
        // Clamped at zero so that strong damping stops a particle instead of reversing it.
        v *= std::max(0.0f, 1.0f - m_desc.damping * dt);
        Vec3 step = v * dt;
        const float len = step.magnitude();
        // Shortens velocity along with the step so the two agree. The defaults allow 3 x 0.024 =
        // 0.072 m per sub-step.
        if (len > limit) {
            step *= limit / len;
            v = step / dt;
        }
        const Vec3 from = m_pos[i];
        m_vel[i] = v;
        m_pos[i] = from + step;
        // Needs the new position and velocity already stored: collide derives the motion from
        // m_pos[i] and `from`, and corrects both arrays.
        collide(uint32_t(i), from);
        // A particle that went numerically wild is dropped rather than written back.
        if (!m_pos[i].isFinite() || !m_vel[i].isFinite())
            continue;
        m_pos[kept] = m_pos[i];
        m_vel[kept] = m_vel[i];
        m_contact[kept] = m_contact[i];
        ++kept;
    }
    m_pos.resize(kept);
    m_vel.resize(kept);
    m_contact.resize(kept);
}

// Finds the nearest surface that this fluid may hit and that faces the ray. `dir` must be of unit
// length for `length` to be a distance. `out` is written only when the answer is true.
bool Fluid::cast(const Vec3& from, const Vec3& dir, float length, RaycastHit& out) const
{
    uint32_t types = 0;
    if (m_desc.collisionMethod & kFluidCollideStatic)
        types |= kStaticShapes;
    if (m_desc.collisionMethod & kFluidCollideDynamic)
        types |= kDynamicShapes;
    if (types == 0 || !(length > 0))
        return false;
    // Skip what the fluid's group does not collide with.
    struct Filter final : UserRaycastReport {
        const Fluid* fluid = nullptr;
        Vec3 dir;
        RaycastHit* best = nullptr;
        bool found = false;
        // Returning true passes over a hit and lets the query go on to the next one; returning
        // false ends it.
        bool onHit(const RaycastHit& h) override
        {
            if (!h.shape)
                return true;
            if (h.worldNormal.dot(dir) >= 0)
                return true; // leaving a surface (or inside it): no collision
            if (h.shape->getFlags() & (kTriggerEnable | kShapeDisableCollision | kShapeFluidDisableCollision))
                return true;
            const Actor& actor = h.shape->getActor();
            if (actor.readActorFlag(kActorDisableCollision) || actor.readActorFlag(kActorFluidDisableCollision))
                return true;
            // The query below lets all collision groups through, so the scene's group pairs are
            // applied here.
            if (!fluid->getScene().getGroupCollisionFlag(fluid->getDesc().collisionGroup, h.shape->getGroup()))
                return true;
            *best = h;
            found = true;
            return false; // nearest first: the first acceptable hit is the answer
        }
    } filter;
    filter.fluid = this;
    filter.dir = dir;
    filter.best = &out;
    m_scene->raycastAllShapes(Ray { from, dir }, filter, ShapesType(types), 0xFFFFFFFFu, length);
    return filter.found;
}

// Places a particle that met a surface at the kept distance from it and reflects its velocity. The
// contact normal stored here is what lets the next sub-step find the same surface again.
void Fluid::collide(uint32_t i, const Vec3& from)
{
    const float keep = m_desc.collisionDistanceMultiplier * m_spacing;
    const Vec3 motion = m_pos[i] - from;
    const float len = motion.magnitude();
    RaycastHit found;
    // Along the motion, from a little behind its start (a ray starting right at a surface can miss it) to one
    // kept distance past its end.
    const float back = 2 * keep;
    bool touched = len > 0 && cast(from - motion / len * back, motion / len, back + len + keep, found);
    if (!touched && !m_contact[i].isZero()) {
        // A particle resting on a surface and pushed along it: look straight at that surface, since a ray
        // that only grazes it can slip through.
        const Vec3 n = m_contact[i];
        touched = cast(m_pos[i] + n * (2 * keep), -n, 3 * keep, found);
    }
    if (!touched) {
        m_contact[i] = Vec3();
        return;
    }
    const RaycastHit& hit = found;
    Shape* shape = hit.shape;
    Vec3 n = hit.worldNormal;
    // A normal without length gives no direction to push along, so position, velocity and stored
    // contact stay as they were.
    if (n.normalize() <= 0)
        return;
    m_contact[i] = n;
    const bool dynamic = shape->getActor().isDynamic();
    const float restitution = dynamic ? m_desc.dynamicCollisionRestitution : m_desc.staticCollisionRestitution;
    const float adhesion = dynamic ? m_desc.dynamicCollisionAdhesion : m_desc.staticCollisionAdhesion;
    // Set even when the velocity already points away from the surface; only the bounce below
    // depends on the direction.
    m_pos[i] = hit.worldImpact + n * keep;
    Vec3& v = m_vel[i];
    const float vn = v.dot(n);
    if (vn < 0) {
        const Vec3 normalPart = n * vn;
        const Vec3 tangent = v - normalPart;
        const Vec3 before = v;
        // With the static defaults, v = (1, -2, 0) on a floor with normal (0, 1, 0) splits into
        // tangent (1, 0, 0) and normal part (0, -2, 0). Adhesion 0.05 and restitution 0.5 then
        // give (0.95, 1, 0).
        v = tangent * (1 - adhesion) - normalPart * restitution;
        if (dynamic && (m_desc.flags & kFluidCollisionTwoWay) && !shape->getActor().readBodyFlag(kBodyKinematic)) {
            // The momentum the particle lost, scaled by the response coefficient, goes to the body
            // at the impact point. Kinematic bodies are left out.
            const Vec3 impulse = (before - v) * (m_mass * m_desc.collisionResponseCoefficient);
            shape->getActor().addForceAtPos(impulse, hit.worldImpact, ForceMode::Impulse, true);
        }
    }
}

// Each of the three outputs is optional. The buffers must have room for the particles at their
// stride, as no size is known here. Entries past the written count keep their old contents, so
// readers must go by the count.
void Fluid::writeBack()
{
    const ParticleData& out = m_desc.particlesWriteData;
    const uint32_t count = uint32_t(std::min<size_t>(m_pos.size(), m_desc.maxParticles));
    if (out.bufferPos) {
        for (uint32_t i = 0; i < count; ++i) {
            auto* p = reinterpret_cast<float*>(
                reinterpret_cast<char*>(out.bufferPos) + size_t(i) * out.bufferPosByteStride);
            p[0] = m_pos[i].x;
            p[1] = m_pos[i].y;
            p[2] = m_pos[i].z;
        }
    }
    if (out.bufferVel) {
        for (uint32_t i = 0; i < count; ++i) {
            auto* p = reinterpret_cast<float*>(
                reinterpret_cast<char*>(out.bufferVel) + size_t(i) * out.bufferVelByteStride);
            p[0] = m_vel[i].x;
            p[1] = m_vel[i].y;
            p[2] = m_vel[i].z;
        }
    }
    if (out.numParticlesPtr)
        *out.numParticlesPtr = count;
}

Fluid* CreateFluid(Scene& scene, const FluidDesc& desc)
{
    if (!desc.isValid()) {
        Report(scene, ErrorCode::InvalidParameter, "CreateFluid: invalid fluid descriptor");
        return nullptr;
    }
    // Registered before it is returned, since the other functions reach fluids through the
    // registry; the caller gives it back with ReleaseFluid or ReleaseSceneFluids.
    auto* fluid = new Fluid(scene, desc);
    fluid->userData = desc.userData;
    Registry().push_back(fluid);
    fluid->writeBack();
    return fluid;
}

void ReleaseFluid(Fluid& fluid)
{
    auto& all = Registry();
    // Compares addresses only, so a stale reference is not read before it is known to be
    // registered.
    auto it = std::find(all.begin(), all.end(), &fluid);
    if (it == all.end())
        return; // not a live fluid (released already): nothing of it may be touched
    all.erase(it);
    delete &fluid;
}

void SimulateFluids(Scene& scene, float dt)
{
    // Runs in creation order. Nothing called from this loop may create or release a fluid, as that
    // would invalidate the iteration.
    for (Fluid* f : Registry()) {
        if (&f->getScene() == &scene)
            f->simulate(dt);
    }
}

void ReleaseSceneFluids(Scene& scene)
{
    auto& all = Registry();
    // Collected first because ReleaseFluid erases from the registry, which would invalidate a loop
    // running over it.
    std::vector<Fluid*> gone;
    for (Fluid* f : all) {
        if (&f->getScene() == &scene)
            gone.push_back(f);
    }
    for (Fluid* f : gone)
        ReleaseFluid(*f);
}

uint32_t GetNbFluids(const Scene& scene)
{
    uint32_t n = 0;
    for (Fluid* f : Registry())
        n += (&f->getScene() == &scene) ? 1 : 0;
    return n;
}

} // namespace phys
