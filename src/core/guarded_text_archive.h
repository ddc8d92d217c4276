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

// The library's text input archive with guards against damaged files, which the library itself does not check:
// a string length or collection size beyond the bytes the file holds (either would be sized first), a string cut
// short by the end of the file (the library keeps the missing bytes as zeros), a class number that names no class
// the archive knows (the library would index past its table), and a pointer that refers back to an object read
// before (the caller would then own one object twice). An object read through a pointer whose own read fails is
// deleted again: the library leaves it to the caller, which never learns its address.
class GuardedTextInputArchive : private ArchiveByteLimit,
                                public boost::archive::text_iarchive_impl<GuardedTextInputArchive> {
    using Base = boost::archive::text_iarchive_impl<GuardedTextInputArchive>;
    friend class boost::archive::detail::interface_iarchive<GuardedTextInputArchive>;
    friend class boost::archive::basic_text_iarchive<GuardedTextInputArchive>;
    friend class boost::archive::load_access;

public:
    GuardedTextInputArchive(std::istream& in, uint64_t bytes)
        : ArchiveByteLimit(bytes)
        , Base(in, 0)
    {
        init(); // reads and checks the header, as the library's own archive does
    }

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
    const boost::archive::detail::basic_pointer_iserializer* load_pointer(void*& t,
        const boost::archive::detail::basic_pointer_iserializer* expected,
        const boost::archive::detail::basic_pointer_iserializer* (*finder)(
            const boost::serialization::extended_type_info&));

protected:
    template <class T> void load_override(T& t) { Base::load_override(t); }
    void load_override(boost::serialization::collection_size_type& count);
    void load_override(boost::archive::class_id_type& id);

    using Base::load;
    void load(std::string& s);

private:
    std::set<const void*> m_classes;
    std::map<const void*, const boost::archive::detail::basic_iserializer*> m_objects; // address -> its class
    std::set<const void*> m_pointers; // objects handed out through pointers
};
