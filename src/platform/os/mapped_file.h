// A whole file mapped read-only into memory, standing in for a file-mapping view.
#pragma once

#include <cstdint>
#include <cstdio>

namespace os {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole file behind an open stream (the stream may be closed afterwards). False, with a log
    // line, when it cannot be mapped; an empty file maps to no bytes.
    bool Map(FILE* stream, const char* nameForLog);
    const uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }
    // True when bytes 0..end of the view are still backed by the file: a file cut shorter after mapping
    // would fault on reading past its new end. The stream given to Map must still be open.
    bool Covers(uint64_t end) const;

private:
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    int m_fd = -1;
};

} // namespace os
