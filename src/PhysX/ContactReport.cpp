/*
 * Connects the physics scene's callbacks to game code. At set-up, two tables tell a scene which
 * shape groups collide and which actor-group pairs report contacts. A reported contact goes first
 * to a handler looked up by the ordered pair of actor groups, then to the game objects behind the
 * actors, found through userData. Triggers go through a handler table alone. The error stream
 * passes SDK asserts and messages to the log, and the memory streams write and read values as raw
 * bytes, so a block filled by one can be read by the other.
 */
#include "PhysX/ContactReport.h"

#include "Entity/physics_handlers.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "PhysX/console_vars.h"
#include "Vehicles/vehicles.h"
#include "core/LogMgr.h"
#include "render/debug_lines.h"

#include <algorithm>
#include <cstring>

namespace {

// The group collision matrix: for each group that the game sets, whether it collides with each group of
// kMatrixGroups (x collides, - does not). Groups not listed collide with everything.
constexpr uint16_t kMatrixGroups[] = { 0, 1, 2, 4, 7, 8, 9, 10, 13, 14, 15, 17, 18, 19, 21, 22, 25, 26 };
// Columns follow the order of kMatrixGroups, not the group numbers: group 8 is column 5, so the x
// there in the row of group 2 lets 2 and 8 collide. Only the diagonal and the part right of it are
// read, so a change to a pair must be made in the row of the group listed first.
constexpr const char* kMatrixRows[] = {
    "--xx--xxxxxxxx---x", // 0
    "--xx--xxxxxxxx---x", // 1
    "xxxxxxx-xxxx-x---x", // 2
    "xxxxxxxxxx-xxx---x", // 4
    "--xxxxxxxx-xxx---x", // 7
    "--xxxx----xx-x----", // 8
    "xxxxx-xx-xxxxxxxx-", // 9
    "xx-xx-xx---------x", // 10
    "xxxxx-------------", // 13
    "xxxxx-x--x--------", // 14
    "xxx--xx-----------", // 15
    "xxxxxxx-----------", // 17
    "xx-xx-x-----------", // 18
    "xxxxxxx-----------", // 19
    "------x-------x-x-", // 21
    "------x--------x--", // 22
    "------x-------x-x-", // 25
    "xxxxx--x---------x", // 26
};
constexpr int kMatrixSize = int(sizeof(kMatrixGroups) / sizeof(kMatrixGroups[0]));
// This checks the number of rows only. Each string must also have kMatrixSize characters, or the
// set-up loop reads past its end.
static_assert(sizeof(kMatrixRows) / sizeof(kMatrixRows[0]) == kMatrixSize);

// Actor-group pairs that report every contact event, in the order they are set.
constexpr uint16_t kNotifyPairs[][2] = {
    { 2, 1 },
    { 2, 7 },
    { 2, 2 },
    { 2, 12 },
    { 6, 12 },
    { 6, 2 },
    { 6, 1 },
    { 6, 7 },
    { 3, 2 },
    { 14, 1 },
    { 12, 2 },
    { 12, 16 },
    { 20, 1 },
    { 20, 7 },
    { 20, 8 },
    { 20, 2 },
    { 20, 12 },
    { 2, 17 },
    { 3, 1 },
    { 3, 7 },
};

constexpr uint32_t kContactLineColour = 0xFF00FF00;

bool GroupInRange(int g)
{
    return g >= 0 && g < kActorGroupCount;
}

// A null actor gives -1, which GroupInRange refuses, so the lookup ends in a null handler.
int ActorGroupOf(const phys::Actor* actor)
{
    return actor ? int(actor->getGroup()) : -1;
}

} // namespace

void SetupGroupCollisionMatrix(phys::Scene& scene)
{
    // Starting j at i sets each pair once, including a group with itself.
    for (int i = 0; i < kMatrixSize; ++i) {
        for (int j = i; j < kMatrixSize; ++j) {
            scene.setGroupCollisionFlag(kMatrixGroups[i], kMatrixGroups[j], kMatrixRows[i][j] == 'x');
        }
    }
}

// The SDK reports contacts only for pairs that have such flags, so a ContactReport handler for a
// pair missing from kNotifyPairs stays silent unless the flags are set elsewhere.
void SetupActorGroupPairFlags(phys::Scene& scene)
{
    for (const auto& pair : kNotifyPairs)
        scene.setActorGroupPairFlags(pair[0], pair[1], phys::kNotifyAll);
}

// ---- ContactReport ----

ContactReport::ContactReport(Physics& owner)
    : m_owner(owner)
{ }

// The order of the groups matters: (2, 1) is entry 2 * 23 + 1 = 47, while (1, 2) is entry 25. The
// contact lookup tries only the order in which the SDK gives the actors, so a handler wanted for
// both orders must be set twice. A null handler empties the entry.
bool ContactReport::setHandler(int group0, int group1, ContactHandler handler)
{
    if (!GroupInRange(group0) || !GroupInRange(group1))
        return false;
    m_handlers[group0 * kActorGroupCount + group1] = handler;
    return true;
}

ContactHandler ContactReport::getHandler(int group0, int group1) const
{
    if (!GroupInRange(group0) || !GroupInRange(group1))
        return nullptr;
    return m_handlers[group0 * kActorGroupCount + group1];
}

void ContactReport::clear()
{
    std::fill(std::begin(m_handlers), std::end(m_handlers), nullptr);
}

void ContactReport::onContactNotify(phys::ContactPair& pair, uint32_t events)
{
    // Debug lines along the contact normals.
    phys::PhysicsSdk* sdk = m_owner.m_physSDK;
    if (sdk && pair.stream && sdk->getParameter(phys::Parameter::VisualizeContactPoint) > 0) {
        const float scale = sdk->getParameter(phys::Parameter::VisualizationScale);
        phys::ContactStreamIterator it(pair.stream);
        while (it.goNextPair()) {
            while (it.goNextPatch()) {
                const phys::Vec3& n = it.getPatchNormal();
                while (it.goNextPoint()) {
                    const phys::Vec3& p = it.getPoint();
                    // The line ends at the contact point and starts one scale length behind it
                    // along the normal, converted to game units. Point (1, 2, 0), normal (0, 1, 0)
                    // and scale 0.5 give a line from (100, 150, 0) to (100, 200, 0).
                    const phys::Vec3 from = (p - n * scale) * 100.0f;
                    const phys::Vec3 to = p * 100.0f;
                    AddDebugLine(
                        gfx::Vector3(from.x, from.y, from.z), gfx::Vector3(to.x, to.y, to.z), kContactLineColour);
                }
            }
        }
    }

    phys::Actor* a0 = pair.actors[0];
    phys::Actor* a1 = pair.actors[1];
    // Groups of 23 or more have no table entry (they would index past the table).
    if (a0 && a1) {
        if (ContactHandler h = getHandler(ActorGroupOf(a0), ActorGroupOf(a1)))
            h(pair, events);
    }

    // Set when actor 0 is a vehicle, so that actor 1 gets no call of its own. When actor 1 is the
    // vehicle, actor 0 has already had its turn.
    bool stop = false;
    if (a0)
        dispatchActor(a0, a1, pair, events, stop);
    if (a1 && !stop)
        dispatchActor(a1, a0, pair, events, stop);
}

// The actor's group decides what userData is cast to: a Vehicle for the vehicle group, a
// GameObject for the dynamic group. Code that sets one of these groups must store a pointer of the
// matching type. Actors of other groups, the ragdoll group apart, are ignored.
void ContactReport::dispatchActor(
    phys::Actor* actor, phys::Actor* other, phys::ContactPair& pair, uint32_t events, bool& stop)
{
    const int group = ActorGroupOf(actor);
    if (group == kActorGroupVehicle) {
        // A vehicle takes the whole notification, whichever side it is on.
        if (actor->userData)
            static_cast<Vehicle*>(actor->userData)->onContactNotify(other, pair, events);
        stop = true;
        return;
    }
    if (!actor->isDynamic())
        return;
    if (group == kActorGroupDynamic) {
        auto* object = static_cast<GameObject*>(actor->userData);
        if (!object)
            return;
        // Stored before the body is called, and overwritten by each later notification.
        object->contactEvents = int32_t(events);
        if (object->body)
            object->body->onContactNotify(other, pair, events);
    } else if (group == kActorGroupRagdoll) {
        RagdollContactNotify(actor, other, pair, events);
    }
}

// ---- TriggerReport ----

bool TriggerReport::setHandler(int triggerGroup, int otherGroup, TriggerHandler handler)
{
    if (!GroupInRange(triggerGroup) || !GroupInRange(otherGroup))
        return false;
    m_handlers[triggerGroup * kActorGroupCount + otherGroup] = handler;
    return true;
}

TriggerHandler TriggerReport::getHandler(int triggerGroup, int otherGroup) const
{
    if (!GroupInRange(triggerGroup) || !GroupInRange(otherGroup))
        return nullptr;
    return m_handlers[triggerGroup * kActorGroupCount + otherGroup];
}

void TriggerReport::clear()
{
    std::fill(std::begin(m_handlers), std::end(m_handlers), nullptr);
}

// The trigger's group always comes first in the lookup, so one entry per pair is enough here.
void TriggerReport::onTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, phys::TriggerStatus status)
{
    const int g0 = ActorGroupOf(&triggerShape.getActor());
    const int g1 = ActorGroupOf(&otherShape.getActor());
    if (TriggerHandler h = getHandler(g0, g1))
        h(triggerShape, otherShape, uint32_t(status));
}

// ---- ContactModify ----

bool ContactModify::onContactConstraint(
    uint32_t& changeFlags, const phys::Shape*, const phys::Shape*, uint32_t, uint32_t, phys::ContactCallbackData& data)
{
    // The flags tell the SDK which fields of data were changed; without them the new impulse
    // limits would be ignored.
    changeFlags = phys::kContactChangeMinImpulse | phys::kContactChangeMaxImpulse;
    const float d = data.error.magnitude();
    // The lower limit grows with the size of the error and the upper with its square: an error of
    // length 3 gives 3 * ContactMult1 and 9 * ContactMult2.
    data.minImpulse = ContactMult1 * d;
    data.maxImpulse = ContactMult2 * d * d;
    return true;
}

// ---- ErrorStream ----

void ErrorStream::reportError(phys::ErrorCode, const char*, const char*, int)
{
    // The SDK's error reports are dropped.
}

phys::AssertResponse ErrorStream::reportAssertViolation(const char* message, const char* file, int line)
{
    LogWritef(4, __FILE__, __LINE__, false, "access violation : %s (%s line %d)\n", message ? message : "",
        file ? file : "", line);
    // Asks the SDK to break at the failed assert once it is logged.
    return phys::AssertResponse::Breakpoint;
}

void ErrorStream::print(const char* message)
{
    // The text goes through "%s" so that percent signs in it are not taken as format codes.
    LogWritef(1, __FILE__, __LINE__, false, "%s", message ? message : "");
}

// ---- Memory streams ----

phys::Stream& MemoryWriteBuffer::append(const void* bytes, uint32_t size)
{
    if (size == 0 || !bytes)
        return *this;
    const size_t newSize = m_data.size() + size;
    // Growth leaves 4096 spare bytes, so that many small stores do not each reallocate: 10 bytes
    // into an empty buffer give a capacity of 4106. Growing can move the block, so a pointer from
    // data() must be fetched again after a store.
    if (newSize > m_capacity) {
        m_capacity = uint32_t(newSize + 4096);
        m_data.reserve(m_capacity);
    }
    const auto* b = static_cast<const uint8_t*>(bytes);
    m_data.insert(m_data.end(), b, b + size);
    return *this;
}

// Moves the read position although it is const, since m_pos is mutable. The block is not copied,
// so it must outlive the reader.
void MemoryReadBuffer::readBuffer(void* buffer, uint32_t size) const
{
    if (!buffer || size == 0)
        return;
    // A read past the end gives zeros for the missing bytes instead of reading outside the block.
    const uint32_t left = m_size - m_pos;
    const uint32_t n = std::min(size, left);
    if (n > 0)
        std::memcpy(buffer, m_data + m_pos, n);
    if (n < size)
        std::memset(static_cast<uint8_t*>(buffer) + n, 0, size - n);
    // Advances only by the bytes really read, so m_pos never passes m_size and the subtraction
    // above cannot wrap. With 2 bytes left, a read of 4 gives those 2 and two zeros, and moves on
    // by 2.
    m_pos += n;
}

// Copies raw bytes in the machine's own byte order, the same form in which MemoryWriteBuffer
// stores them.
template <typename T> T MemoryReadBuffer::readValue() const
{
    T v = 0;
    readBuffer(&v, sizeof v);
    return v;
}

uint8_t MemoryReadBuffer::readByte() const
{
    return readValue<uint8_t>();
}

uint16_t MemoryReadBuffer::readWord() const
{
    return readValue<uint16_t>();
}

uint32_t MemoryReadBuffer::readDword() const
{
    return readValue<uint32_t>();
}

float MemoryReadBuffer::readFloat() const
{
    return readValue<float>();
}

double MemoryReadBuffer::readDouble() const
{
    return readValue<double>();
}
