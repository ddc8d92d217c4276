// The AI objects' part of a saved game (".aiobjsav"): a text archive of the serialization library holding the
// manager's map of objects, each through a pointer to its base class.
#include "Entity/Misc/AIObjects.h"
#include "core/LogMgr.h"
#include "core/guarded_text_archive.h"

#include <algorithm>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>
#include <exception>
#include <memory>
#include <set>

namespace {

// The archive's & operator writes to an output archive and reads from an input one, so the same
// loop serves Save and Load. The count is not stored: both directions must pass the same one.
template <class Archive> void ArchiveFloats(Archive& ar, float* values, int count)
{
    for (int i = 0; i < count; ++i)
        ar& values[i];
}

template <class Archive> void ArchiveVec3(Archive& ar, vector3& v)
{
    ar& v.x& v.y& v.z;
}

template <class Archive> void ArchiveMat4(Archive& ar, gfx::Matrix& m)
{
    ArchiveFloats(ar, &m.m[0][0], 16);
}

// The class numbers in the file follow this order.
template <class Archive> void RegisterClasses(Archive& ar)
{
    // Save and Load both call this before touching the map: it holds base-class pointers, and the
    // library must know the derived classes to recreate the objects. A new class goes at the end,
    // since one put in the middle shifts the numbers after it and makes existing saves unreadable.
    ar.template register_type<SpecAIObject>();
    ar.template register_type<AIObjCornerCover>();
    ar.template register_type<AIObjCoverPoint>();
    ar.template register_type<AIObjDoor>();
    ar.template register_type<AIObjInteractive>();
    ar.template register_type<AIObjMineTrap>();
    ar.template register_type<AIObjNavigation>();
}

using SavedObjectMap = std::multimap<AIObjectType::Type, SpecAIObject*>;

// Owns what a load has read until the load succeeds.
struct LoadedObjects {
    SavedObjectMap map;
    LoadedObjects() = default;
    LoadedObjects(const LoadedObjects&) = delete;
    LoadedObjects& operator=(const LoadedObjects&) = delete;
    // After a failed load this frees the objects that reached the map. After a successful one it
    // runs over what Clear left in m_objects, because Load swaps the maps, so Clear must leave no
    // pointer to a deleted object.
    ~LoadedObjects()
    {
        std::set<SpecAIObject*> freed; // one object under two keys is freed once
        for (auto& [type, object] : map)
            if (object && freed.insert(object).second)
                delete object;
    }
};

// The type an object of this class carries; None for the bare base class.
AIObjectType::Type AIObjectClassType(const SpecAIObject* object)
{
    // The answer comes from the object's real class, not from its m_type, which is read from the
    // file.
    if (dynamic_cast<const AIObjCoverPoint*>(object))
        return AIObjectType::CoverPoint;
    if (dynamic_cast<const AIObjCornerCover*>(object))
        return AIObjectType::CornerCover;
    if (dynamic_cast<const AIObjNavigation*>(object))
        return AIObjectType::Navigation;
    if (dynamic_cast<const AIObjDoor*>(object))
        return AIObjectType::Door;
    if (dynamic_cast<const AIObjMineTrap*>(object))
        return AIObjectType::MineTrap;
    if (dynamic_cast<const AIObjInteractive*>(object))
        return AIObjectType::Interactive;
    return AIObjectType::None;
}

// Every entry must be an object of the class its key names, held once: the manager and the script functions
// take the key as the object's class.
bool SavedMapConsistent(const SavedObjectMap& map)
{
    std::set<const SpecAIObject*> seen;
    // The null test comes first because the later ones use the object. A door filed under Door
    // whose own m_type reads CoverPoint fails, while an empty map passes.
    for (const auto& [type, object] : map)
        if (!object || !seen.insert(object).second || object->GetType() != type || AIObjectClassType(object) != type)
            return false;
    return true;
}

} // namespace

// The order of the fields is the file format, here and in the classes below. The version argument
// is ignored, so a field added, dropped or moved makes an existing save read wrongly.
template <class Archive> void SpecAIObject::serialize(Archive& ar, unsigned int)
{
    ar& m_id& m_type& m_name& m_displayName& m_busy& m_secondFlag;
    ArchiveVec3(ar, m_position);
    ArchiveMat4(ar, m_pose);
    ar& m_reserved& m_updates;
}

template <class Archive> void AIObjCornerCover::serialize(Archive& ar, unsigned int)
{
    // Unlike a direct call to the base's serialize, base_object also tells the library how the two
    // classes are related, which it needs to handle this class through a SpecAIObject pointer.
    ar& boost::serialization::base_object<SpecAIObject>(*this);
    ar& m_nakIndex;
}

template <class Archive> void AIObjCoverPoint::serialize(Archive& ar, unsigned int)
{
    ar& boost::serialization::base_object<SpecAIObject>(*this);
    ar& m_nakIndex;
    ArchiveVec3(ar, m_direction);
    ArchiveVec3(ar, m_angles);
}

template <class Archive> void AIObjNavigation::serialize(Archive& ar, unsigned int)
{
    ar& boost::serialization::base_object<SpecAIObject>(*this);
    ar& m_nakIndex;
    ArchiveVec3(ar, m_direction);
    ArchiveVec3(ar, m_angles);
    ar& m_nextId& m_prevId& m_pathName;
}

template <class Archive> void AIObjDoor::serialize(Archive& ar, unsigned int)
{
    // m_openTime is not stored, so a kind 0 door saved open starts at 0 again and waits out its
    // second anew in UpdateBody.
    ar& boost::serialization::base_object<SpecAIObject>(*this);
    ar& m_nakIndex& m_state& m_kind& m_selfOpening& m_radius& m_secondLeaf& m_openA& m_openB& m_closedState&
        m_lockedSound& m_openSound& m_closeSound& m_lockedTimer& m_waypointsOpen;
    ar& boost::serialization::make_nvp("portals", m_portals);
    ar& m_shapeReleased& m_releaseShapeWhenOpen;
}

template <class Archive> void AIObjInteractive::serialize(Archive& ar, unsigned int)
{
    ar& boost::serialization::base_object<SpecAIObject>(*this);
    ar& m_enabled& m_followsBody& m_nakIndex& m_descriptionPath;
    ArchiveVec3(ar, m_usePoint);
    ar& m_firstTool& m_tools& m_viewAngle& m_maxDistance& m_minDistance& m_personAngle& m_personMotion& m_objectMotion&
        m_rotationAngle& m_sectorAngle& m_script& m_useSound& m_useTextLine& m_needTextLine;
    ArchiveVec3(ar, m_localUsePoint);
    ArchiveMat4(ar, m_bodyOrientation);
    ar& m_terminalKind& m_signalThreshold;
}

template <class Archive> void AIObjMineTrap::serialize(Archive& ar, unsigned int)
{
    ar& boost::serialization::base_object<SpecAIObject>(*this);
    LogWrite(kLogWarning, "AIObjMineTrap load", __FILE__, __LINE__, true);
    ar& m_armTimer& m_state& m_mesh& m_beamLength;
    ArchiveVec3(ar, m_beamDirection);
    ArchiveFloats(ar, &m_relativePose.M.m[0][0], 9);
    ar& m_relativePose.t.x& m_relativePose.t.y& m_relativePose.t.z;
    // Actor pointers mean nothing in another run, so the attached body is stored by its group and
    // object id.
    ar& m_attachedGroup& m_attachedObjectId;
    LogWrite(kLogWarning, "AIObjMineTrap load end", __FILE__, __LINE__, true);
}

bool AIObjectManager::Save(std::ostream& out) const
{
    try {
        boost::archive::text_oarchive ar(out);
        RegisterClasses(ar);
        ar << m_objects;
    } catch (const std::exception& e) {
        LOG_ERROR("AIObjectManager::Save: the AI objects could not be written (%s)", e.what());
        return false;
    }
    // The archive is gone by now, so this also catches a stream that failed without an exception
    // while the last output was written.
    if (!out) {
        LOG_ERROR("%s", "AIObjectManager::Save: the AI objects could not be written");
        return false;
    }
    return true;
}

bool AIObjectManager::Load(std::istream& in)
{
    // Everything is read and checked in here first; the manager's own objects stay untouched until
    // both checks have passed.
    LoadedObjects loaded;
    try {
        GuardedTextInputArchive ar(in, StreamBytesLeft(in));
        RegisterClasses(ar);
        ar >> loaded.map;
    } catch (const std::exception& e) {
        LOG_ERROR("AIObjectManager::Load: the saved AI objects are damaged or cut off (%s); the current objects "
                  "are kept",
            e.what());
        return false;
    }
    if (!SavedMapConsistent(loaded.map)) {
        LOG_ERROR(
            "%s", "AIObjectManager::Load: the saved AI objects do not match their types; the current objects are kept");
        return false;
    }
    Clear();
    // Hands the objects to the manager; left in loaded, they would be deleted on return.
    m_objects.swap(loaded.map);
    // New objects are numbered after the loaded ones, so that no id names two objects.
    int32_t highest = -1;
    for (auto& [type, object] : m_objects) {
        object->OnLoaded();
        highest = std::max(highest, object->GetId());
    }
    // Ids 0, 4 and 7 give 8; an empty map leaves highest at -1 and gives 0.
    m_nextId = highest + 1;
    // Comes after the swap because a navigation point names its neighbours by id, and they may
    // stand later in the map.
    LinkNavigation();
    return true;
}
