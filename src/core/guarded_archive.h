// A binary input archive of the serialization library that refuses what a damaged file could make it do.
#pragma once

#include <boost/archive/binary_iarchive_impl.hpp>
#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>

// The library's binary input archive with guards against damaged files, which the library itself does not
// check: a string length or collection size beyond the bytes the file holds (either would be sized first,
// gigabytes for a damaged count), a class number that names no class the archive knows (the library would index past
// its table), and bytes that are no valid bool. Holds the byte count before the library's constructor reads the header
// (which holds a string).
struct ArchiveByteLimit {
    explicit ArchiveByteLimit(uint64_t bytes)
        : m_bytes(bytes)
    { }
    uint64_t m_bytes;
};

class GuardedInputArchive
    : private ArchiveByteLimit,
      public boost::archive::binary_iarchive_impl<GuardedInputArchive, char, std::char_traits<char>> {
    using Base = boost::archive::binary_iarchive_impl<GuardedInputArchive, char, std::char_traits<char>>;
    using Primitive = boost::archive::basic_binary_iprimitive<GuardedInputArchive, char, std::char_traits<char>>;
    friend class boost::archive::detail::interface_iarchive<GuardedInputArchive>;
    friend class boost::archive::basic_binary_iarchive<GuardedInputArchive>;
    friend class boost::archive::basic_binary_iprimitive<GuardedInputArchive, char, std::char_traits<char>>;
    friend class boost::archive::load_access;

public:
    GuardedInputArchive(std::istream& in, uint64_t bytes)
        : ArchiveByteLimit(bytes)
        , Base(in, 0)
    {
        init(0); // reads and checks the header, as the library's own archive does
    }

    // Every class the archive knows is registered through one of these two, in the order of its number.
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
    // A pointer that refers back to an object loaded before must name that object's class: the library
    // hands out the earlier address without comparing the two.
    const boost::archive::detail::basic_pointer_iserializer* load_pointer(void*& t,
        const boost::archive::detail::basic_pointer_iserializer* expected,
        const boost::archive::detail::basic_pointer_iserializer* (*finder)(
            const boost::serialization::extended_type_info&))
    {
        const boost::archive::detail::basic_pointer_iserializer* found = Base::load_pointer(t, expected, finder);
        if (t && found) {
            auto it = m_objects.find(t);
            if (it == m_objects.end() || it->second != &found->get_basic_serializer()) {
                t = nullptr; // the caller's pointer must not keep an address its catch would free
                boost::serialization::throw_exception(
                    boost::archive::archive_exception(boost::archive::archive_exception::unregistered_cast));
            }
        }
        return found;
    }

protected:
    template <class T> void load_override(T& t) { Base::load_override(t); }
    void load_override(boost::serialization::collection_size_type& count)
    {
        Base::load_override(count);
        // Every element takes at least one byte: a larger count is damage (the library would size the
        // collection before reading it).
        if (uint64_t(std::size_t(count)) > m_bytes)
            boost::serialization::throw_exception(
                boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
    }
    void load_override(boost::archive::class_id_type& id)
    {
        Base::load_override(id);
        // -1 is the null pointer; every class of these files is known before a pointer to it is read.
        const int value = id;
        if (value < -1 || value >= int(m_classes.size()))
            boost::serialization::throw_exception(
                boost::archive::archive_exception(boost::archive::archive_exception::unregistered_class));
    }

    using Primitive::load;
    void load(std::string& s)
    {
        std::size_t length = 0;
        Primitive::load(length);
        if (length > m_bytes)
            boost::serialization::throw_exception(
                boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
        s.resize(length);
        if (length)
            load_binary(s.data(), length);
    }
    // Any byte other than 0 reads as true (a damaged byte must not make an invalid bool).
    void load(bool& b)
    {
        unsigned char byte = 0;
        load_binary(&byte, 1);
        b = byte != 0;
    }

private:
    std::set<const void*> m_classes;
    std::map<const void*, const void*> m_objects; // address -> serializer of the object's class
};

// The bytes from the stream's position to its end (0 for a stream that cannot seek): the bound a guarded archive
// reading the rest of the stream takes.
inline uint64_t StreamBytesLeft(std::istream& stream)
{
    const std::istream::pos_type at = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::istream::pos_type end = stream.tellg();
    stream.seekg(at);
    return at >= 0 && end >= at ? uint64_t(end - at) : 0;
}
