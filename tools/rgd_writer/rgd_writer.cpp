/*
 * Writes ragdoll records as a count and then the records in the given order, low byte first
 * whatever the machine, since each number ends up in U32. The order of the calls in Write is the
 * file layout.
 */
#include "rgd_writer.h"

#include <cstring>

namespace rgdwriter {
namespace {

void U32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void F32(std::vector<uint8_t>& out, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(out, u);
}

template <size_t N> void Floats(std::vector<uint8_t>& out, const std::array<float, N>& values)
{
    for (float v : values)
        F32(out, v);
}

} // namespace

std::vector<uint8_t> Write(const std::vector<Record>& records)
{
    std::vector<uint8_t> out;
    U32(out, uint32_t(records.size()));
    // One pass adds 4 + 24 + 80 + 12 + 12 + 4 + 4 + 64 = 204 bytes, which has to stay equal to
    // kRecordSize.
    for (const Record& r : records) {
        U32(out, r.bone);
        for (uint32_t m : r.motions)
            U32(out, m);
        Floats(out, r.linear);
        Floats(out, r.twistHigh);
        Floats(out, r.twistLow);
        Floats(out, r.swing1);
        Floats(out, r.swing2);
        Floats(out, r.axisDegrees);
        Floats(out, r.anchor);
        U32(out, r.material);
        F32(out, r.partValue);
        Floats(out, r.pose);
    }
    return out;
}

} // namespace rgdwriter
