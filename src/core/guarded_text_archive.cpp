// The guarded text input archive's checks (its members from the library's implementation files are made in
// guarded_archive.cpp: those files may be included once per translation unit).
#include "core/guarded_text_archive.h"

namespace {

[[noreturn]] void Refuse(boost::archive::archive_exception::exception_code code)
{
    boost::serialization::throw_exception(boost::archive::archive_exception(code));
}

} // namespace

const boost::archive::detail::basic_pointer_iserializer* GuardedTextInputArchive::load_pointer(void*& t,
    const boost::archive::detail::basic_pointer_iserializer* expected,
    const boost::archive::detail::basic_pointer_iserializer* (*finder)(const boost::serialization::extended_type_info&))
{
    t = nullptr;
    const boost::archive::detail::basic_pointer_iserializer* found = nullptr;
    try {
        found = Base::load_pointer(t, expected, finder);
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
        Refuse(boost::archive::archive_exception::unregistered_cast);
    }
    return found;
}

void GuardedTextInputArchive::load_override(boost::serialization::collection_size_type& count)
{
    Base::load_override(count);
    // Every element takes at least one byte: a larger count is damage (the library sizes the collection first).
    if (uint64_t(std::size_t(count)) > m_bytes)
        Refuse(boost::archive::archive_exception::input_stream_error);
}

void GuardedTextInputArchive::load_override(boost::archive::class_id_type& id)
{
    Base::load_override(id);
    // -1 is the null pointer; every class of these files is known before a pointer to it is read.
    const int value = id;
    if (value < -1 || value >= int(m_classes.size()))
        Refuse(boost::archive::archive_exception::unregistered_class);
}

void GuardedTextInputArchive::load(std::string& s)
{
    std::size_t length = 0;
    Base::load(length);
    if (length > m_bytes)
        Refuse(boost::archive::archive_exception::input_stream_error);
    is.get(); // the blank between the length and the characters
    s.assign(length, '\0');
    if (length > 0 && !is.read(s.data(), std::streamsize(length)))
        Refuse(boost::archive::archive_exception::input_stream_error); // cut short by the end of the file
}
