// The main-hero controller's part of a saved game: its fields in a fixed order, each in the width it has in
// the game's 32-bit memory, little-endian; the pads of a channel record are written as zero.
#include "core/LogMgr.h"
#include "persons/console_vars.h"
#include "persons/hero_controller.h"

#include <cstring>

namespace {

// Appends to the caller's vector without clearing it, so bytes already there stay in front. It
// keeps only the pointer, so the vector must outlive the writer.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out)
        : m_out(out)
    { }
    void U8(uint8_t v) { m_out->push_back(v); }
    void U32(uint32_t v)
    {
        // Shifting sends the lowest byte first whatever the host's byte order: 0x01020304 goes out
        // as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            m_out->push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v)
    {
        // The bit pattern is copied rather than the value converted, so the float comes back
        // exactly as it was.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Pad(int n) { m_out->insert(m_out->end(), size_t(n), 0); }
    void Vec(const vector3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // A record takes 56 bytes: 40 in ten four-byte fields, 5 in one-byte flags and 11 in pads that
    // keep the four-byte fields aligned. Reader::Channel must take the same steps in the same
    // order, or everything after the first difference shifts.
    void Channel(const PersonAnimChannel& c)
    {
        I32(c.anim);
        I32(c.prevAnim);
        F32(c.frame);
        F32(c.lastFrame);
        U8(c.blending);
        Pad(3);
        F32(c.blendFromFrame);
        F32(c.blendToFrame);
        U8(c.blendOnChange);
        Pad(3);
        F32(c.blendWeight);
        F32(c.blendRate);
        U8(c.fading);
        U8(c.fadeRunning);
        Pad(2);
        F32(c.fadeWeight);
        F32(c.fadeRate);
        U8(c.finished);
        Pad(3);
    }

private:
    std::vector<uint8_t>* m_out;
};

// Walks raw bytes without a bounds check; the length has to be checked before the first read, as
// ReadSavedState does once for the whole part.
class Reader {
public:
    explicit Reader(const uint8_t* data)
        : m_p(data)
    { }
    uint8_t U8() { return *m_p++; }
    uint32_t U32()
    {
        const uint32_t v = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        m_p += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    void Skip(int n) { m_p += n; }
    vector3 Vec()
    {
        // Separate declarators are evaluated left to right, which keeps x, y, z in stored order;
        // as function arguments their order would be unspecified.
        const float x = F32(), y = F32(), z = F32();
        return { x, y, z };
    }
    PersonAnimChannel Channel()
    {
        PersonAnimChannel c;
        c.anim = I32();
        c.prevAnim = I32();
        c.frame = F32();
        c.lastFrame = F32();
        c.blending = U8();
        Skip(3);
        c.blendFromFrame = F32();
        c.blendToFrame = F32();
        c.blendOnChange = U8();
        Skip(3);
        c.blendWeight = F32();
        c.blendRate = F32();
        c.fading = U8();
        c.fadeRunning = U8();
        Skip(2);
        c.fadeWeight = F32();
        c.fadeRate = F32();
        c.finished = U8();
        Skip(3);
        return c;
    }

private:
    const uint8_t* m_p;
};

} // namespace

void MainHeroController::WriteSavedState(std::vector<uint8_t>* out) const
{
    Writer w(out);
    w.U8(FlashlightAvailable);
    w.Vec(keptPosition);
    // Any non-zero lock is stored as 1.
    w.U8(MainHeroControlDisabled != 0 ? 1 : 0);
    w.U8(carView);
    w.F32(carHeading);
    for (float v : viewLimits)
        w.F32(v);
    w.Channel(channelA);
    w.Channel(channelB);
    for (float v : savedViewLimits)
        w.F32(v);
}

bool MainHeroController::ReadSavedState(const uint8_t* data, size_t size)
{
    // Tested before the first assignment, so a refused part cannot leave the controller half
    // loaded. Bytes beyond the expected size are ignored.
    if (!data || size < kHeroControllerSavedBytes) {
        LOG_ERROR("The saved hero controller is %zu bytes, %zu expected: the controller is left as it is", size,
            kHeroControllerSavedBytes);
        return false;
    }
    Reader r(data);
    FlashlightAvailable = r.U8();
    keptPosition = r.Vec();
    MainHeroControlDisabled = r.U8();
    carView = r.U8();
    carHeading = r.F32();
    for (float& v : viewLimits)
        v = r.F32();
    channelA = r.Channel();
    channelB = r.Channel();
    for (float& v : savedViewLimits)
        v = r.F32();
    return true;
}

bool MainHeroController::SaveState(FILE* file) const
{
    std::vector<uint8_t> bytes;
    WriteSavedState(&bytes);
    // A partial write counts as a failure too, but what reached the file is not taken back.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        LOG_ERROR("%s", "The hero controller could not be written to the saved game");
        return false;
    }
    return true;
}

bool MainHeroController::LoadState(FILE* file)
{
    uint8_t bytes[kHeroControllerSavedBytes];
    // A null file counts as 0 bytes read. The buffer is not initialised, which is harmless after a
    // short read because ReadSavedState refuses it by size before looking at the data.
    const size_t got = file ? std::fread(bytes, 1, sizeof bytes, file) : 0;
    return ReadSavedState(bytes, got);
}
