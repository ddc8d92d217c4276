// The guarded text input archive's checks (its members from the library's implementation files are made in
// guarded_archive.cpp: those files may be included once per translation unit).
#include "core/guarded_text_archive.h"

const boost::archive::detail::basic_pointer_iserializer* GuardedTextInputArchive::load_pointer(void*& t,
    const boost::archive::detail::basic_pointer_iserializer* expected,
    const boost::archive::detail::basic_pointer_iserializer* (*finder)(const boost::serialization::extended_type_info&))
{
    t = nullptr;
    const boost::archive::detail::basic_pointer_iserializer* found = nullptr;
    try {
        found = GuardedTextArchive::load_pointer(t, expected, finder);
    } catch (...) {
        // The library has made the object and failed while reading its fields: nobody else can free it.
        if (t && m_pointers.count(t) == 0)
            if (auto it = m_objects.find(t); it != m_objects.end())
                it->second->destroy(t);
        t = nullptr;
        throw;
    }
    if (t && !m_pointers.insert(t).second) {
        t = nullptr; // a second owner of an object read before
        RefuseArchive(boost::archive::archive_exception::unregistered_cast);
    }
    return found;
}
