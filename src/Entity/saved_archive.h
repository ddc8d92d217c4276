// The text input archive of the entities file: the library's own, with guards against what a damaged file
// could make it do.
#pragma once

#include "core/guarded_text_archive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/detail/basic_pointer_iserializer.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>

// The guarded text archive's refusals (see GuardedTextArchive), and a pointer that refers back to an object read
// before refused unless the reader has allowed exactly that object (a member written twice). An object read
// through a pointer whose own read fails is deleted again: the library leaves it to the caller, which never
// learns its address.
class EntityInArchive : public GuardedTextArchive<EntityInArchive> {
    using Base = GuardedTextArchive<EntityInArchive>;

public:
    EntityInArchive(std::istream& in, uint64_t bytes)
        : Base(in, bytes)
    {
        init(); // reads and checks the header
    }

    // The next pointer read may refer back to this object (and to no other one read before).
    void AllowReference(const void* object) { m_allowed = object; }
    // One pointer read inside the next object may refer back to this object: a never-tracked member written a
    // second time in full holds the tracked objects of its first copy as references. Cleared by
    // ClearNestedReferences once that object is read.
    void AllowNestedReference(const void* object)
    {
        if (object)
            m_nestedAllowed.insert(object);
    }
    void ClearNestedReferences() { m_nestedAllowed.clear(); }
    // The reader has deleted this object: its address may come again for a new one.
    void Forget(const void* object)
    {
        m_pointers.erase(object);
        m_objects.erase(object);
    }

    void load_object(void* object, const boost::archive::detail::basic_iserializer& serializer)
    {
        // The first load after a pointer's object was made is the object's own class (its bases load later at the
        // same address); it replaces what an object freed before at that address left.
        if (m_pointerObjectNext)
            m_objects[object] = &serializer;
        m_pointerObjectNext = false;
        Base::load_object(object, serializer);
    }
    const boost::archive::detail::basic_pointer_iserializer* load_pointer(void*& t,
        const boost::archive::detail::basic_pointer_iserializer* expected,
        const boost::archive::detail::basic_pointer_iserializer* (*finder)(
            const boost::serialization::extended_type_info&));

private:
    const void* m_allowed = nullptr;
    std::set<const void*> m_nestedAllowed;
    bool m_pointerObjectNext = false;
};
