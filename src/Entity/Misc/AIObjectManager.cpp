/*
 * Builds and keeps the AI objects of a level: cover points, navigation points, doors and
 * interactive objects made from its Nak models, plus others registered later, such as mine traps.
 * Register numbers each object and files it in a multimap keyed by type, which owns it and serves
 * the searches by type, radius and id. Navigation points are linked into paths only after all
 * models have been read. Update drives the objects that ask for it and drops exploded traps.
 */
#include "Entity/Misc/AIObjectManager.h"

#include "Entity/Misc/AIObjects.h"
#include "platform/gfx/math/vector_math.h"
#include "world/joint_nak_setup.h"
#include "world/nak_model_table.h"
#include "world/nak_models.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kCornerCoverModelType = 22, kCoverPointModelType = 23, kDoorModelType = 24;
constexpr int32_t kNavigationModelType = 25, kSecondDoorModelType = 26, kInteractiveModelType = 27;
constexpr int32_t kReleasingDoorModelType = 28, kSecondReleasingDoorModelType = 29;
constexpr size_t kNoBody = 1936; // the byte that keeps bodies, vehicles and doors from being made

// Makes an object for model n through whichever setup method its class has, chosen at compile
// time, with BindToNak preferred. A failed setup deletes the object and returns null, so the
// caller registers only finished ones.
template <class T> T* SetUp(int n)
{
    auto* object = new T();
    bool ok = false;
    if constexpr (requires { object->BindToNak(n); })
        ok = object->BindToNak(n);
    else
        ok = object->SetupFromNak(n);
    if (ok)
        return object;
    delete object;
    return nullptr;
}
constexpr uint8_t kNavigationLink = 29;

std::string Format(const char* format, int n)
{
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

} // namespace

SpecAIObject::SpecAIObject(AIObjectType::Type type)
    : m_type(type)
{
    // Called for the display name it builds: a new navigation point reads "aiobj[dummy][3][-1]"
    // until it is named and registered.
    SetId(-1);
}

// The empty name replaces the "dummy" default, and the display name stays empty until SetName or
// SetId runs.
SpecAIObject::SpecAIObject()
    : m_name()
{ }

void SpecAIObject::SetName(const std::string& name)
{
    m_name = name.empty() ? "noname" : name;
    // Setting the same id again rebuilds the display name around the new name.
    SetId(m_id);
}

void SpecAIObject::SetId(int32_t id)
{
    m_id = id;
    if (m_name.empty())
        m_name = "noname";
    // A very long name is cut here in the display text only; m_name keeps it whole.
    char text[512];
    std::snprintf(text, sizeof text, "aiobj[%s][%d][%d]", m_name.c_str(), int(m_type), int(m_id));
    m_displayName = text;
}

void SpecAIObject::SetPosition(const vector3& position)
{
    // The position is held twice, here and in the translation row of the pose. Changing it through
    // this method keeps the two in step.
    m_position = position;
    m_pose._41 = position.x;
    m_pose._42 = position.y;
    m_pose._43 = position.z;
}

AIObjNavigation::AIObjNavigation()
    : SpecAIObject(AIObjectType::Navigation)
{ }

bool AIObjNavigation::SetupFromNak(int n)
{
    m_nakIndex = n;
    SetName(Format("Navigation object [%d]", n));
    if (n < 0 || n >= NakModelCount || !NakModels)
        return true; // not checked: such a point keeps its zero place
    const NakModel& model = NakModels[n];
    const gfx::Vector3 angles = model.vec3(nakoff::kRotation); // pitch, yaw, roll
    // The rotation goes into the pose before SetPosition writes the translation row, so building
    // it cannot wipe the position. The arguments are yaw, pitch, roll, hence the y, x, z order.
    gfx::MatrixRotationYawPitchRoll(&m_pose, angles.y, angles.x, angles.z);
    SetPosition(model.position());
    const gfx::Vector3 x(1.0f, 0.0f, 0.0f);
    gfx::Vector3 direction;
    // The direction is the local X axis turned by the pose; with zero angles it is (1, 0, 0).
    // Transforming as a normal leaves the translation out.
    gfx::Vec3TransformNormal(&direction, &x, &m_pose);
    m_direction = direction;
    m_angles = angles;
    const char* name = reinterpret_cast<const char*>(model.bytes + nakoff::kModelName);
    // At most 320 bytes are read, so a name without a terminator ends there.
    m_pathName.assign(name, strnlen(name, 320));
    return true;
}

void AIObjNavigation::SetNext(AIObjNavigation* point)
{
    m_next = point;
    // The id is copied at this moment, so the point must already be registered; otherwise -1 is
    // stored, the same as for no link.
    m_nextId = point ? point->GetId() : -1;
}

void AIObjNavigation::SetPrev(AIObjNavigation* point)
{
    m_prev = point;
    m_prevId = point ? point->GetId() : -1;
}

AIObjectManager::AIObjectManager()
{
    CreateFromLevel();
}

AIObjectManager::~AIObjectManager()
{
    Clear();
}

void AIObjectManager::CreateFromLevel()
{
    for (int n = 0; NakModels && n < NakModelCount; ++n) {
        NakModel& model = NakModels[n];
        if (!model.active() || model.meshIndex() == -1)
            continue;
        const int32_t type = MeshKindCode(model.meshIndex());
        SpecAIObject* object = nullptr;
        switch (type) {
        case kCornerCoverModelType:
            object = SetUp<AIObjCornerCover>(n);
            break;
        case kCoverPointModelType:
            object = SetUp<AIObjCoverPoint>(n);
            break;
        case kNavigationModelType:
            object = SetUp<AIObjNavigation>(n);
            break;
        case kInteractiveModelType:
            object = SetUp<AIObjInteractive>(n);
            break;
        case kDoorModelType:
        case kSecondDoorModelType:
        case kReleasingDoorModelType:
        case kSecondReleasingDoorModelType: {
            // A door model with this byte set gets no AI object at all.
            if (model.bytes[kNoBody])
                continue;
            const bool second = type == kSecondDoorModelType || type == kSecondReleasingDoorModelType;
            // Both second door types pass 1 and the other two pass 0. Doors are registered here,
            // without SetUp, so the continue below avoids registering them twice.
            auto* door = new AIObjDoor(n, second ? 1 : 0);
            Register(door);
            if (type == kReleasingDoorModelType || type == kSecondReleasingDoorModelType)
                door->SetReleaseShapeWhenOpen(true);
            continue;
        }
        default:
            continue;
        }
        if (object)
            Register(object);
    }
    // Linking waits for the end of the loop because a point may name a partner with a higher model
    // index, whose object does not exist earlier.
    LinkNavigation();
}

void AIObjectManager::Clear()
{
    for (auto& [type, object] : m_objects)
        delete object;
    m_objects.clear();
}

void AIObjectManager::Register(SpecAIObject* object)
{
    if (!object)
        return;
    // Ids start at 0 and are not reused after a deletion, since the counter only grows here.
    object->SetId(m_nextId++);
    m_objects.emplace(object->GetType(), object); // after the equal keys already there
}

void AIObjectManager::Update(float dt)
{
    // The iterator advances by hand because an entry may be erased during the pass. Insertion
    // leaves multimap iterators valid, so an Update may register new objects.
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        SpecAIObject* object = it->second;
        if (object->Updates()) {
            object->Update(dt);
            if (object->GetType() == AIObjectType::MineTrap
                && static_cast<AIObjMineTrap*>(object)->GetState() == AIObjMineTrap::Exploded) {
                // Erasing yields the next entry and takes the pointer out of the map before the
                // object is deleted.
                it = m_objects.erase(it);
                delete object;
                continue;
            }
        }
        ++it;
    }
}

bool AIObjectManager::GetAll(AIObjectType::Type type, std::vector<SpecAIObject*>& out) const
{
    out.clear();
    const auto [first, last] = m_objects.equal_range(type);
    for (auto it = first; it != last; ++it)
        out.push_back(it->second);
    return !out.empty();
}

bool AIObjectManager::FindInRadius(
    AIObjectType::Type type, const vector3& point, float radius, std::vector<SpecAIObject*>& out) const
{
    out.clear();
    const auto [first, last] = m_objects.equal_range(type);
    for (auto it = first; it != last; ++it) {
        const vector3 d = it->second->GetPosition() - point;
        // Squared lengths are compared, which saves the root: an offset of (3, 4, 0) with radius 5
        // gives 25 <= 25 and is found.
        if (d.x * d.x + d.y * d.y + d.z * d.z <= radius * radius)
            out.push_back(it->second);
    }
    return !out.empty();
}

SpecAIObject* AIObjectManager::FindById(int32_t id) const
{
    // The map is ordered by type, not id, so this walks the entries one by one.
    for (const auto& [type, object] : m_objects)
        if (object->GetId() == id)
            return object;
    return nullptr;
}

void AIObjectManager::LinkNavigation()
{
    std::vector<SpecAIObject*> points;
    GetAll(AIObjectType::Navigation, points);
    for (SpecAIObject* object : points) {
        auto* a = static_cast<AIObjNavigation*>(object);
        const int n = a->GetNakIndex();
        if (!Joint_Nak_Setup || n < 0 || n >= NakModelCount)
            continue;
        const JointNakSetup& setup = Joint_Nak_Setup[n];
        const int32_t partner = setup.partner(0);
        // Only the first joint slot counts, and it must be in use, name a model within the table
        // and be of the navigation kind.
        if (!setup.inUse(0) || partner < 0 || partner >= NakModelCount || setup.kind(0) != kNavigationLink)
            continue;
        for (SpecAIObject* other : points) {
            auto* b = static_cast<AIObjNavigation*>(other);
            if (b->GetNakIndex() == partner) {
                // If model 12 names model 15, point 12 gets 15 as next and point 15 gets 12 as
                // previous. When several points name the same partner, each keeps its next, but
                // the partner's previous is the one registered last.
                a->SetNext(b);
                b->SetPrev(a);
                break;
            }
        }
    }
}
