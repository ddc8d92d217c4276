/*
 * Maps a file read-only and can tell later whether the file still backs a range of the view.
 */
#include "platform/os/mapped_file.h"

#include "platform/os/log_sink.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace os {

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<uint8_t*>(m_data), size_t(m_size));
}

bool MappedFile::Map(FILE* stream, const char* nameForLog)
{
    const int fd = ::fileno(stream);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        OS_LOG_ERROR("\"%s\" cannot be measured for mapping: %s", nameForLog, std::strerror(errno));
        return false;
    }
    // mmap refuses a length of zero, so an empty file succeeds with Data() null and Size() 0.
    if (st.st_size == 0)
        return true;
    void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        OS_LOG_ERROR("\"%s\" cannot be mapped: %s", nameForLog, std::strerror(errno));
        return false;
    }
    m_data = static_cast<const uint8_t*>(p);
    m_size = uint64_t(st.st_size);
    // Borrowed from the stream: the destructor does not close it, and only Covers uses it.
    m_fd = fd;
    return true;
}

bool MappedFile::Covers(uint64_t end) const
{
    struct stat st;
    return m_data && end <= m_size && m_fd >= 0 && ::fstat(m_fd, &st) == 0 && uint64_t(st.st_size) >= end;
}

} // namespace os
