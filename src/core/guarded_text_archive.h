// A text input archive of the serialization library that refuses what a damaged file could make it do, and
// frees an object it was reading through a pointer when the read fails.
#pragma once

#include "core/guarded_archive.h" // ArchiveByteLimit, StreamBytesLeft

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/detail/basic_pointer_iserializer.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>

[[noreturn]] inline void RefuseArchive(boost::archive::archive_exception::exception_code code)
{
    boost::serialization::throw_exception(boost::archive::archive_exception(code));
}

// The checks every guarded text archive makes, for the archive class `Archive` built on it: a string length or
// collection size beyond the bytes the file holds (either would be sized first), a string cut short by the end of
// the file (the library keeps the missing bytes as zeros), and a class number that names no class the archive
// knows (the library would index past its table). It keeps the classes the archive knows and the class of each
// object read, by address, for the archive's own pointer checks.
template <class Archive>
class GuardedTextArchive : private ArchiveByteLimit, public boost::archive::text_iarchive_impl<Archive> {
    using Base = boost::archive::text_iarchive_impl<Archive>;
    // The library reaches the loads below through the archive class.
    friend class boost::archive::detail::interface_iarchive<Archive>;
    friend class boost::archive::basic_text_iarchive<Archive>;
    friend class boost::archive::load_access;

public:
    void register_basic_serializer(const boost::archive::detail::basic_iserializer& serializer)
    {
        m_classes.insert(&serializer);
        Base::register_basic_serializer(serializer);
    }
    void load_object(void* object, const boost::archive::detail::basic_iserializer& serializer)
    {
        m_classes.insert(&serializer);
        // The outermost load at an address is the object's own class (its bases load at the same address).
        m_objects.emplace(object, &serializer);
        Base::load_object(object, serializer);
    }

protected:
    GuardedTextArchive(std::istream& in, uint64_t bytes)
        : ArchiveByteLimit(bytes)
        , Base(in, 0)
    { }

    template <class T> void load_override(T& t) { Base::load_override(t); }
    void load_override(boost::serialization::collection_size_type& count)
    {
        Base::load_override(count);
        // Every element takes at least one byte: a larger count is damage (the library sizes the collection first).
        if (uint64_t(std::size_t(count)) > m_bytes)
            RefuseArchive(boost::archive::archive_exception::input_stream_error);
    }
    void load_override(boost::archive::class_id_type& id)
    {
        Base::load_override(id);
        // -1 is the null pointer; every class of these files is known before a pointer to it is read.
        const int value = id;
        if (value < -1 || value >= int(m_classes.size()))
            RefuseArchive(boost::archive::archive_exception::unregistered_class);
    }

    using Base::load;
    void load(std::string& s)
    {
        std::size_t length = 0;
        Base::load(length);
        if (length > m_bytes)
            RefuseArchive(boost::archive::archive_exception::input_stream_error);
        this->is.get(); // the blank between the length and the characters
        s.assign(length, '\0');
        if (length > 0 && !this->is.read(s.data(), std::streamsize(length)))
            RefuseArchive(boost::archive::archive_exception::input_stream_error); // cut short by the end of the file
    }

    std::set<const void*> m_classes;
    std::map<const void*, const boost::archive::detail::basic_iserializer*> m_objects; // address -> its class
    std::set<const void*> m_pointers; // objects handed out through pointers
};

// The library's text input archive with the guards above, and a pointer that refers back to an object read before
// refused (the caller would then own one object twice). An object read through a pointer whose own read fails is
// deleted again: the library leaves it to the caller, which never learns its address.
class GuardedTextInputArchive : public GuardedTextArchive<GuardedTextInputArchive> {
public:
    GuardedTextInputArchive(std::istream& in, uint64_t bytes)
        : GuardedTextArchive(in, bytes)
    {
        init(); // reads and checks the header, as the library's own archive does
    }

    const boost::archive::detail::basic_pointer_iserializer* load_pointer(void*& t,
        const boost::archive::detail::basic_pointer_iserializer* expected,
        const boost::archive::detail::basic_pointer_iserializer* (*finder)(
            const boost::serialization::extended_type_info&));
};
