// Bounded reading of a map file held in memory: every read is checked against the bytes left, so a
// count, size or length from the file can never make the loader read or allocate past the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

class MapReader {
public:
    MapReader(const uint8_t* data, uint32_t size)
        : m_data(data)
        , m_size(size)
    { }

    // Copies n bytes; false (nothing copied, position unchanged) when fewer are left.
    bool Bytes(void* destination, uint64_t n)
    {
        if (n > Remaining())
            return false;
        if (n)
            std::memcpy(destination, m_data + m_position, size_t(n));
        m_position += uint32_t(n);
        return true;
    }
    template <typename T> bool Get(T& value) { return Bytes(&value, sizeof value); }
    bool Skip(uint64_t n)
    {
        if (n > Remaining())
            return false;
        m_position += uint32_t(n);
        return true;
    }
    // True when count records of at least minBytes each can still follow.
    bool Fits(uint64_t count, uint64_t minBytes) const { return count * minBytes <= Remaining(); }
    uint32_t Remaining() const { return m_size - m_position; }
    uint32_t Offset() const { return m_position; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position = 0;
};
