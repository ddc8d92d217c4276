// The small records that the entities file embeds by value (points, matrices, timers, named values, jumps,
// perception parameters, event payloads), the class settings the archive keeps for every saved class, and the
// archive types of the entities file. Included by every file that writes or reads a part of it, so that each
// class is written the same way everywhere.
#pragma once

#include "Entity/CEvent.h"
#include "Entity/CVar.h"
#include "Entity/SimClock.h"
#include "Entity/saved_archive.h"
#include "core/math_helpers.h"
#include "platform/gfx/math/vector_math.h"

#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>
#include <cfloat>
#include <cmath>
#include <cstdint>

using EntityOutArchive = boost::archive::text_oarchive;

// Makes a class's serialize member for both archives of the entities file (its definition must be in sight).
#define ENTITY_SAVE_INSTANTIATE(Class)                                                                                 \
    template void Class::serialize<EntityOutArchive>(EntityOutArchive&, unsigned);                                     \
    template void Class::serialize<EntityInArchive>(EntityInArchive&, unsigned)

// A float as written: a value a text archive cannot read back (a NaN, an endless period) is written as 0 or as
// the largest float of its sign.
template <class Archive> void SavedFloat(Archive& ar, float& value)
{
    if constexpr (Archive::is_saving::value) {
        float written = value;
        if (std::isnan(written))
            written = 0.0f;
        else if (std::isinf(written))
            written = written > 0.0f ? FLT_MAX : -FLT_MAX;
        ar& written;
    } else {
        ar& value;
    }
}

template <class Archive> void SavedFloats(Archive& ar, float* values, int count)
{
    for (int i = 0; i < count; ++i)
        SavedFloat(ar, values[i]);
}

// An int that holds -1 for "none", written as an unsigned 32-bit value (4294967295 for -1).
template <class Archive> void SavedIndex(Archive& ar, int& value)
{
    uint32_t word = uint32_t(value);
    ar& word;
    if constexpr (Archive::is_loading::value)
        value = int32_t(word);
}

namespace boost::serialization {

template <class Archive> void serialize(Archive& ar, vector3& v, const unsigned)
{
    SavedFloat(ar, v.x);
    SavedFloat(ar, v.y);
    SavedFloat(ar, v.z);
}

template <class Archive> void serialize(Archive& ar, gfx::Matrix& m, const unsigned)
{
    SavedFloats(ar, &m.m[0][0], 16);
}

// A timer read back keeps its elapsed time on the current simulation clock.
template <class Archive> void serialize(Archive& ar, CAlarmTimer& t, const unsigned)
{
    SavedFloat(ar, t.elapsed);
    SavedFloat(ar, t.start);
    SavedFloat(ar, t.duration);
    ar& t.repeat& t.autoUpdate& t.expired& t.running;
    if constexpr (Archive::is_loading::value)
        t.start = GetSimClock().time - t.elapsed;
}

// The five values are kept as read: the numbers are not derived from the text again.
template <class Archive> void serialize(Archive& ar, CVar& v, const unsigned)
{
    ar& v.name& v.text& v.intValue;
    SavedFloat(ar, v.floatValue);
    ar& v.boolValue;
}

template <class Archive> void serialize(Archive& ar, TDamageDesc& d, const unsigned)
{
    SavedFloat(ar, d.amount);
    SavedFloat(ar, d.amount2);
    ar& d.damageKind& d.hitPart;
    SavedFloat(ar, d.hitPoint.x);
    SavedFloat(ar, d.hitPoint.y);
    SavedFloat(ar, d.hitPoint.z);
    SavedFloat(ar, d.direction.x);
    SavedFloat(ar, d.direction.y);
    SavedFloat(ar, d.direction.z);
    SavedFloat(ar, d.force);
    SavedFloats(ar, d.extra, 3);
    ar& d.name;
}

// The variant (1 from the constructor) is not kept.
template <class Archive> void serialize(Archive& ar, TSufferDesc& d, const unsigned)
{
    SavedFloat(ar, d.value);
    SavedFloat(ar, d.sourcePoint.x);
    SavedFloat(ar, d.sourcePoint.y);
    SavedFloat(ar, d.sourcePoint.z);
    ar& d.react& d.name;
}

template <class Archive> void serialize(Archive& ar, TDeathDamageDesc& d, const unsigned)
{
    ar& d.hitPart;
    SavedFloat(ar, d.hitPoint.x);
    SavedFloat(ar, d.hitPoint.y);
    SavedFloat(ar, d.hitPoint.z);
    SavedFloat(ar, d.direction.x);
    SavedFloat(ar, d.direction.y);
    SavedFloat(ar, d.direction.z);
    SavedFloat(ar, d.force);
    ar& d.name;
}

template <class Archive> void serialize(Archive& ar, TDeathRequestDesc& d, const unsigned)
{
    ar& d.damages;
}

// The wide text is not kept; it comes back empty.
template <class Archive> void serialize(Archive& ar, TInteractiveObjectDesc& d, const unsigned)
{
    ar& d.point;
    SavedFloat(ar, d.value);
    ar& d.pointA& d.pointB& d.flag& d.text;
    SavedIndex(ar, d.index);
    SavedFloat(ar, d.value2);
    SavedIndex(ar, d.indexA);
    SavedIndex(ar, d.indexB);
    ar& d.textA& d.textB& d.textC;
}

// An event keeps only its payload: it comes back without sender and target.
template <class Archive> void serialize(Archive& ar, CDamageEvent& e, const unsigned)
{
    ar& e.data;
}
template <class Archive> void serialize(Archive& ar, CSufferEvent& e, const unsigned)
{
    ar& e.data;
}
template <class Archive> void serialize(Archive& ar, CInteractiveObjectEvent& e, const unsigned)
{
    ar& e.data;
}
template <class Archive> void serialize(Archive& ar, CDeathRequestEvent& e, const unsigned)
{
    ar& e.data;
}

} // namespace boost::serialization

// Classes whose objects are never tracked: one reached twice through pointers is written twice.
class CEntity;
class CAbility;
class CBehavior;
class CBehaviorAb;
class CMoveBehavior;
class CLookAtBehavior;
class CInteractiveObjectBehavior;
class CKQ_PlayerBehavior;
class CKQ_FatalityBehavior;
class CObjectBehavior;
// The library's tracking setting without its check for a complete class, so that the classes need not be in sight.
#define ENTITY_NEVER_TRACKED(Class)                                                                                    \
    namespace boost::serialization {                                                                                   \
    template <> struct tracking_level<Class> {                                                                         \
        typedef mpl::integral_c_tag tag;                                                                               \
        typedef mpl::int_<track_never> type;                                                                           \
        BOOST_STATIC_CONSTANT(int, value = tracking_level::type::value);                                               \
    };                                                                                                                 \
    }

ENTITY_NEVER_TRACKED(CEntity)
ENTITY_NEVER_TRACKED(CAbility)
ENTITY_NEVER_TRACKED(CAlarmTimer)
ENTITY_NEVER_TRACKED(CBehavior)
ENTITY_NEVER_TRACKED(CBehaviorAb)
ENTITY_NEVER_TRACKED(CMoveBehavior)
ENTITY_NEVER_TRACKED(CLookAtBehavior)
ENTITY_NEVER_TRACKED(CInteractiveObjectBehavior)
ENTITY_NEVER_TRACKED(CKQ_PlayerBehavior)
ENTITY_NEVER_TRACKED(CKQ_FatalityBehavior)
ENTITY_NEVER_TRACKED(CObjectBehavior)
ENTITY_NEVER_TRACKED(std::vector<CObjectBehavior*>)
