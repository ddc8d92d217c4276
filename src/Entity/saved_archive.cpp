// The entities file's input archive: its pointer checks, and its members from the library's implementation files
// (those files may be included once per translation unit, so this file stays out of unity batches).
#include "Entity/saved_archive.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>
#include <boost/serialization/void_cast.hpp>

template class boost::archive::basic_text_iarchive<EntityInArchive>;
template class boost::archive::text_iarchive_impl<EntityInArchive>;
template class boost::archive::detail::archive_serializer_map<EntityInArchive>;

const boost::archive::detail::basic_pointer_iserializer* EntityInArchive::load_pointer(void*& t,
    const boost::archive::detail::basic_pointer_iserializer* expected,
    const boost::archive::detail::basic_pointer_iserializer* (*finder)(const boost::serialization::extended_type_info&))
{
    const void* allowed = m_allowed;
    m_allowed = nullptr; // what the object read now holds may not refer back
    t = nullptr;
    const boost::archive::detail::basic_pointer_iserializer* found = nullptr;
    try {
        m_pointerObjectNext = true;
        found = Base::load_pointer(t, expected, finder);
        m_pointerObjectNext = false;
    } catch (...) {
        m_pointerObjectNext = false;
        // The library has made the object and failed while reading its fields: nobody else can free it.
        if (t && m_pointers.count(t) == 0)
            if (auto it = m_objects.find(t); it != m_objects.end()) {
                const boost::archive::detail::basic_iserializer* serializer = it->second;
                m_objects.erase(it);
                serializer->destroy(t);
            }
        t = nullptr;
        throw;
    }
    // An object of a class that is no kind of the pointer's class: the library would fail only after handing it
    // over.
    if (t && found && expected && found != expected
        && !boost::serialization::void_upcast(found->get_eti(), expected->get_eti(), t)) {
        if (m_pointers.count(t) == 0)
            if (auto it = m_objects.find(t); it != m_objects.end()) {
                const boost::archive::detail::basic_iserializer* serializer = it->second;
                m_objects.erase(it);
                serializer->destroy(t);
            }
        t = nullptr;
        RefuseArchive(boost::archive::archive_exception::unregistered_cast);
    }
    if (t && !m_pointers.insert(t).second) {
        // A reference to an object read before: only to the one the reader allowed, and of that object's class.
        auto it = m_objects.find(t);
        const bool sameClass = found && it != m_objects.end() && it->second == &found->get_basic_serializer();
        const bool permitted = t == allowed || m_nestedAllowed.erase(t) > 0;
        if (!permitted || !sameClass) {
            t = nullptr; // a second owner of an object read before
            RefuseArchive(boost::archive::archive_exception::unregistered_cast);
        }
    }
    return found;
}
