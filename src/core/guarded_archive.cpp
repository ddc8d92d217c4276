// The guarded input archives' members from the library's implementation files, made once for every user.
#include "core/guarded_archive.h"

#include "core/guarded_text_archive.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>

// The library defines these members in .ipp files and instantiates them only for its own archive
// classes, so each guarded archive needs its own instantiation here or its users would not link.
template class boost::archive::basic_binary_iprimitive<GuardedInputArchive, char, std::char_traits<char>>;
template class boost::archive::basic_binary_iarchive<GuardedInputArchive>;
template class boost::archive::binary_iarchive_impl<GuardedInputArchive, char, std::char_traits<char>>;
// Registered serializers are kept in a separate map for each archive class.
template class boost::archive::detail::archive_serializer_map<GuardedInputArchive>;
template class boost::archive::basic_text_iarchive<GuardedTextInputArchive>;
template class boost::archive::text_iarchive_impl<GuardedTextInputArchive>;
template class boost::archive::detail::archive_serializer_map<GuardedTextInputArchive>;
