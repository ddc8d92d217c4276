/*
 * Writes a list of object behaviours to a Boost text archive and builds the objects again from
 * one. The serialize functions fix one field order for both directions, and the types are
 * registered before the pointers are written or read. Reading first fills a plain vector;
 * AttachObjectBehaviors then moves its objects into a list, which owns them from there on.
 * Exceptions from the archive end here as a log entry and false.
 */
#include "Entity/Misc/MissileObject.h"
#include "Entity/Misc/ObjectBehaviors.h"
#include "Entity/Misc/TurretObject.h"
#include "Entity/Misc/object_behaviors_save.h"
#include "Entity/saved_records.h"
#include "core/LogMgr.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <exception>

namespace boost::serialization {

template <class Archive> void serialize(Archive& ar, CObjectBehavior& b, const unsigned)
{
    // The owner is not stored, since a pointer to the list means nothing in a later run;
    // AttachObjectBehaviors sets it again.
    ar& b.position& b.angles& b.world& b.name;
}

template <class Archive> void serialize(Archive& ar, CMissileOBehavior::TMissile& d, const unsigned)
{
    // The turn factor is not kept: a loaded missile turns at the default rate.
    for (float* f :
        { &d.wait, &d.life_time, &d.max_speed, &d.force, &d.explode_radius, &d.explode_force, &d.explode_damage })
        SavedFloat(ar, *f);
    ar& d.mesh;
}

template <class Archive> void serialize(Archive& ar, CMissileOBehavior& m, const unsigned)
{
    ar& base_object<CObjectBehavior>(m);
    SavedFloat(ar, m.launchValue);
    SavedFloat(ar, m.speed);
    ar& m.waitTimer& m.lifeTimer& m.targetSlot& m.targetIsPlayer& m.targetPoint& m.desc& m.state& m.targetMode;
    // The counter is global but stored with every missile. Loading writes it back for each
    // missile, so the last one read decides, and a save without missiles leaves it as it was.
    int counter = MissileRocketCounter;
    ar& counter;
    if constexpr (Archive::is_loading::value)
        MissileRocketCounter = counter;
    ar& m.emitterName;
}

template <class Archive> void serialize(Archive& ar, CTurretOBehavior::TTurretDesc& d, const unsigned)
{
    ar& d.local_pos& d.local_rot;
    for (float* f : { &d.min_hor, &d.max_hor, &d.min_vert, &d.max_vert, &d.rof, &d.damage, &d.dps, &d.deviation })
        SavedFloat(ar, *f);
    ar& d.mesh& d.sound& d.fx_mesh;
    SavedFloat(ar, d.fx_shift);
    SavedFloat(ar, d.fx_scale);
    ar& d.notrace& d.local;
}

template <class Archive> void serialize(Archive& ar, CTurretOBehavior& t, const unsigned)
{
    ar& base_object<CObjectBehavior>(t);
    ar& t.mount& t.boneName& t.lineOfFireClear& t.fireTimer& t.desc& t.aim& t.nakIndex;
    // A turret saved after its first draw keeps its mount; one saved before it waits for its model's draw.
    if constexpr (Archive::is_loading::value)
        t.mounted = !(t.mount == gfx::Matrix::Identity());
}

} // namespace boost::serialization

namespace {

// Objects are stored through base pointers, so the archive needs the derived types in advance.
// Boost numbers types in the order of registration: changing the order here would make existing
// saves name the wrong type.
template <class Archive> void RegisterObjectBehaviors(Archive& ar)
{
    ar.template register_type<CObjectBehavior>();
    ar.template register_type<CMissileOBehavior>();
    ar.template register_type<CTurretOBehavior>();
}

} // namespace

bool SaveObjectBehaviors(CObjectBehaviorList* list, boost::archive::text_oarchive& ar)
{
    if (!list) {
        LOG_ERROR("%s", "SaveObjectBehaviors: no behaviour list");
        return false;
    }
    try {
        RegisterObjectBehaviors(ar);
        // Copies pointers, not objects; the list still owns them. Entries of finished objects are
        // written as null and skipped again in AttachObjectBehaviors.
        std::vector<CObjectBehavior*> objects = list->Entries();
        ar << objects;
    } catch (const std::exception& e) {
        LOG_ERROR("SaveObjectBehaviors: %s", e.what());
        return false;
    }
    return true;
}

namespace {

template <class Archive> bool ReadObjectBehaviorsFrom(Archive& ar, std::vector<CObjectBehavior*>& objects)
{
    try {
        RegisterObjectBehaviors(ar);
        ar >> objects;
    } catch (const std::exception& e) {
        LOG_ERROR("LoadObjectBehaviors: damaged object behaviours (%s)", e.what());
        // No list owns these objects yet, so what was read before the error is deleted here;
        // deleting a null entry does nothing.
        for (CObjectBehavior* b : objects)
            delete b;
        objects.clear();
        return false;
    }
    return true;
}

} // namespace

// Touches no list. After true the caller owns the objects until it passes them to
// AttachObjectBehaviors; after false the vector is empty.
bool ReadObjectBehaviors(EntityInArchive& ar, std::vector<CObjectBehavior*>& objects)
{
    return ReadObjectBehaviorsFrom(ar, objects);
}

// Takes the objects over in either case: without a list they are deleted, and the vector comes
// back empty.
void AttachObjectBehaviors(CObjectBehaviorList* list, std::vector<CObjectBehavior*>& objects)
{
    if (!list) {
        LOG_ERROR("%s", "LoadObjectBehaviors: no behaviour list");
        for (CObjectBehavior* b : objects)
            delete b;
        objects.clear();
        return;
    }
    list->Clear();
    for (CObjectBehavior* b : objects)
        if (b) {
            list->Add(b);
            // Comes after Add, so that an override finds the object already in its list.
            b->Attach(list);
        }
    objects.clear();
}

bool LoadObjectBehaviors(CObjectBehaviorList* list, boost::archive::text_iarchive& ar)
{
    if (!list) {
        LOG_ERROR("%s", "LoadObjectBehaviors: no behaviour list");
        return false;
    }
    // Cleared before reading, so a damaged save leaves the list empty and does not keep the old
    // objects.
    list->Clear();
    std::vector<CObjectBehavior*> objects;
    if (!ReadObjectBehaviorsFrom(ar, objects))
        return false;
    AttachObjectBehaviors(list, objects);
    return true;
}
