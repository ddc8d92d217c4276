// The entities file's input archive: its checks, and its members from the library's implementation files
// (those files may be included once per translation unit, so this file stays out of unity batches).
#include "Entity/saved_archive.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>
#include <boost/serialization/void_cast.hpp>

template class boost::archive::basic_text_iarchive<EntityInArchive>;
template class boost::archive::text_iarchive_impl<EntityInArchive>;
template class boost::archive::detail::archive_serializer_map<EntityInArchive>;

namespace {

[[noreturn]] void RefuseEntityFile(boost::archive::archive_exception::exception_code code)
{
    boost::serialization::throw_exception(boost::archive::archive_exception(code));
}

} // namespace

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
        RefuseEntityFile(boost::archive::archive_exception::unregistered_cast);
    }
    if (t && !m_pointers.insert(t).second) {
        // A reference to an object read before: only to the one the reader allowed, and of that object's class.
        auto it = m_objects.find(t);
        const bool sameClass = found && it != m_objects.end() && it->second == &found->get_basic_serializer();
        const bool permitted = t == allowed || m_nestedAllowed.erase(t) > 0;
        if (!permitted || !sameClass) {
            t = nullptr; // a second owner of an object read before
            RefuseEntityFile(boost::archive::archive_exception::unregistered_cast);
        }
    }
    return found;
}

void EntityInArchive::load_override(boost::serialization::collection_size_type& count)
{
    Base::load_override(count);
    // Every element takes at least one byte: a larger count is damage (the library sizes the collection first).
    if (uint64_t(std::size_t(count)) > m_bytes)
        RefuseEntityFile(boost::archive::archive_exception::input_stream_error);
}

void EntityInArchive::load_override(boost::archive::class_id_type& id)
{
    Base::load_override(id);
    // -1 is the null pointer; every class of the file is known before a pointer to it is read.
    const int value = id;
    if (value < -1 || value >= int(m_classes.size()))
        RefuseEntityFile(boost::archive::archive_exception::unregistered_class);
}

void EntityInArchive::load(std::string& s)
{
    std::size_t length = 0;
    Base::load(length);
    if (length > m_bytes)
        RefuseEntityFile(boost::archive::archive_exception::input_stream_error);
    is.get(); // the blank between the length and the characters
    s.assign(length, '\0');
    if (length > 0 && !is.read(s.data(), std::streamsize(length)))
        RefuseEntityFile(boost::archive::archive_exception::input_stream_error); // cut short by the end of the file
}
