/*
 * Builds one animation file from many mesh files, and shrinks an existing one by dropping what
 * nothing refers to. Both jobs work on an AnimationFile in memory: the builder fills it from
 * ToolMesh records, the compactor from ReadAnimationFile, and both end in WriteAnimationFile
 * followed by a replacement of the target file. The builder goes over the mesh files twice, first
 * for the header counts that size the joined arrays, then for the keys. Clips name frames and
 * frames name keys by index, so a step that moves or removes entries also has to renumber whatever
 * points at them.
 */
#include "devtools/anim_tools.h"

#include "core/LogMgr.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "render/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace devtools {

// The record is a plain byte array with no alignment for floats, so the values are copied out with
// memcpy rather than read through a cast pointer.
float AnimationSlot::First() const
{
    float v;
    std::memcpy(&v, bytes + 0, 4);
    return v;
}
float AnimationSlot::Last() const
{
    float v;
    std::memcpy(&v, bytes + 4, 4);
    return v;
}
float AnimationSlot::Third() const
{
    float v;
    std::memcpy(&v, bytes + 8, 4);
    return v;
}
// Touches the first 12 bytes only. The factor, the present byte and the remaining bytes keep their
// values, so a clip can be moved without losing them.
void AnimationSlot::SetFrames(float first, float last, float third)
{
    std::memcpy(bytes + 0, &first, 4);
    std::memcpy(bytes + 4, &last, 4);
    std::memcpy(bytes + 8, &third, 4);
}

// WriteAnimationFile takes frameCount entries from each of these arrays without looking at their
// sizes, so a change of the frame count has to go through all of them together. Entries that exist
// already are kept.
void AnimationFile::ResizeFrames(uint32_t frames)
{
    frameCount = frames;
    for (AnimationBone& b : bones) {
        b.positionKeys.resize(frames, kNoKey);
        b.rotationKeys.resize(frames, kNoKey);
    }
    frameBytes1.resize(frames);
    frameWords1.resize(frames);
    frameBytes2.resize(frames);
    frameBytes3.resize(frames);
    frameWords2.resize(frames);
    frameTextFlags.resize(frames);
    frameTexts.resize(frames);
}

namespace {

// Collects the file in memory, field after field with no padding. Numbers go out in the byte order
// of the machine, and AnmIn reads them back the same way.
class AnmOut {
public:
    std::vector<uint8_t> b;
    void Raw(const void* p, size_t n)
    {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U8(uint8_t v) { b.push_back(v); }
};

// Reads front to back; once a read passes the end every later read fails.
class AnmIn {
public:
    AnmIn(const std::vector<uint8_t>& b)
        : m_b(b)
    { }
    // The length is compared with what is left instead of adding it to m_pos, so a huge n from a
    // damaged file cannot wrap around. A failed read leaves both out and the position as they
    // were.
    bool Raw(void* out, uint64_t n)
    {
        if (m_bad || n > m_b.size() - m_pos) {
            m_bad = true;
            return false;
        }
        // For n = 0 the pointers may be null (data() of an empty vector), which memcpy does not
        // allow.
        if (n)
            std::memcpy(out, m_b.data() + m_pos, size_t(n));
        m_pos += size_t(n);
        return true;
    }
    bool Skip(uint64_t n)
    {
        // The assignment inside the return sets the failure mark and yields false in one go.
        if (m_bad || n > m_b.size() - m_pos)
            return !(m_bad = true);
        m_pos += size_t(n);
        return true;
    }
    // Gives 0 after a failure, which looks like a real value, so callers ask Bad() before they
    // rely on it.
    uint32_t U32()
    {
        uint32_t v = 0;
        Raw(&v, 4);
        return v;
    }
    // Tells whether count records of size bytes are still there. Dividing what is left avoids the
    // overflow that count * size could have. The readers ask this before they resize an array, so
    // a damaged count cannot cause a giant allocation.
    bool Fits(uint64_t count, uint64_t size) const { return !m_bad && (size == 0 || count <= Left() / size); }
    uint64_t Left() const { return m_b.size() - m_pos; }
    bool Bad() const { return m_bad; }

private:
    const std::vector<uint8_t>& m_b;
    size_t m_pos = 0;
    bool m_bad = false;
};

void WriteSlots(AnmOut& o, const AnimationFile& f, int first, int count)
{
    for (int i = first; i < first + count; ++i)
        o.Raw(f.slots[size_t(i)].bytes, kAnimationSlotSize);
}

// The file may hold clip records shorter than 44 bytes. Each slot is cleared first, so with stored
// = 40 the bytes 40 to 43 read as zero. stored must not exceed kAnimationSlotSize, which
// ReadAnimationFile checks before the first call.
bool ReadSlots(AnmIn& in, AnimationFile& f, int first, int count, uint32_t stored)
{
    if (!in.Fits(uint64_t(count), stored))
        return false;
    for (int i = first; i < first + count; ++i) {
        AnimationSlot& s = f.slots[size_t(i)];
        std::memset(s.bytes, 0, sizeof s.bytes);
        in.Raw(s.bytes, stored);
    }
    return !in.Bad();
}

} // namespace

// The order of the writes is the file format and must stay in step with ReadAnimationFile. The
// 2048 clip records are split into runs of 256, 256 and 1536, with the bones, the frame tables and
// the reserved block between them. Every per-frame array must hold frameCount entries.
std::vector<uint8_t> WriteAnimationFile(const AnimationFile& f)
{
    AnmOut o;
    const uint32_t F = f.frameCount;
    o.U32(uint32_t(f.bones.size()));
    o.U32(F);
    o.U32(uint32_t(f.rotationKeys.size()));
    o.U32(uint32_t(f.positionKeys.size()));
    for (const auto& q : f.rotationKeys)
        o.Raw(q.data(), 16);
    for (const auto& p : f.positionKeys)
        o.Raw(p.data(), 12);
    // The record length is stored ahead of the clips, which lets the reader accept files with
    // shorter records.
    o.U32(kAnimationSlotSize);
    WriteSlots(o, f, 0, 256);
    for (const AnimationBone& b : f.bones) {
        o.Raw(b.name, 64);
        o.Raw(b.secondName, 64);
        o.Raw(b.positionKeys.data(), size_t(F) * 4);
        o.Raw(b.rotationKeys.data(), size_t(F) * 4);
        o.Raw(b.vectors, 36);
        o.U8(b.flag);
        o.Raw(b.fifth, 12);
        o.Raw(b.fourth, 12);
    }
    o.Raw(f.frameBytes1.data(), F);
    o.Raw(f.frameWords1.data(), size_t(F) * 4);
    o.Raw(f.frameBytes2.data(), F);
    o.Raw(f.frameBytes3.data(), F);
    o.Raw(f.frameWords2.data(), size_t(F) * 4);
    WriteSlots(o, f, 256, 256);
    o.Raw(f.reserved, sizeof f.reserved);
    WriteSlots(o, f, 512, 1536);
    o.Raw(f.frameTextFlags.data(), F);
    for (uint32_t i = 0; i < F; ++i) {
        // A text is written, length first, just for a flagged frame; a text whose flag is 0 is
        // dropped.
        if (!f.frameTextFlags[i])
            continue;
        o.U32(uint32_t(f.frameTexts[i].size()));
        o.Raw(f.frameTexts[i].data(), f.frameTexts[i].size());
    }
    // The vector is a member of a local object, so without std::move it would be copied on return.
    return std::move(o.b);
}

// Parses into a local AnimationFile and moves it to out as the last step, so a damaged file leaves
// out untouched. Counts are tested against the bytes left before the arrays are sized by them.
bool ReadAnimationFile(const std::vector<uint8_t>& bytes, const std::string& name, AnimationFile& out)
{
    AnimationFile f;
    AnmIn in(bytes);
    auto damaged = [&](const char* what) {
        LOG_ERROR("Animation file %s is damaged (%s)", name.c_str(), what);
        return false;
    };
    // The four initializers run from left to right, which is the order of the fields in the file.
    const uint32_t B = in.U32(), F = in.U32(), R = in.U32(), P = in.U32();
    if (in.Bad())
        return damaged("header");
    if (!in.Fits(R, 16))
        return damaged("rotation key count beyond the file");
    f.rotationKeys.resize(R);
    for (auto& q : f.rotationKeys)
        in.Raw(q.data(), 16);
    if (!in.Fits(P, 12))
        return damaged("position key count beyond the file");
    f.positionKeys.resize(P);
    for (auto& p : f.positionKeys)
        in.Raw(p.data(), 12);
    const uint32_t S = in.U32();
    // A longer record would overrun the 44 bytes of a slot.
    if (in.Bad() || S == 0 || S > kAnimationSlotSize)
        return damaged("clip record length");
    if (!ReadSlots(in, f, 0, 256, S))
        return damaged("clips 0..255");
    // The bytes one bone takes: two names (128), two key indices per frame (F * 8), the vectors
    // (36), the flag (1) and two 12-byte fields (24). With F = 100 that is 989 bytes per bone. The
    // test bounds B and F together before any bone array is sized.
    if (!in.Fits(B, 128 + uint64_t(F) * 8 + 36 + 1 + 24))
        return damaged("bone count beyond the file");
    f.bones.resize(B);
    f.frameCount = F;
    for (AnimationBone& b : f.bones) {
        in.Raw(b.name, 64);
        in.Raw(b.secondName, 64);
        // A name that fills all 64 bytes in the file would otherwise have no end for the string
        // functions.
        b.name[63] = b.secondName[63] = 0;
        b.positionKeys.resize(F);
        b.rotationKeys.resize(F);
        in.Raw(b.positionKeys.data(), uint64_t(F) * 4);
        in.Raw(b.rotationKeys.data(), uint64_t(F) * 4);
        in.Raw(b.vectors, 36);
        in.Raw(&b.flag, 1);
        in.Raw(b.fifth, 12);
        in.Raw(b.fourth, 12);
        // Each index must name an existing key or be kNoKey, so later code can use it without a
        // check of its own.
        for (uint32_t i = 0; i < F; ++i)
            if ((b.positionKeys[i] != kNoKey && b.positionKeys[i] >= P)
                || (b.rotationKeys[i] != kNoKey && b.rotationKeys[i] >= R))
                return damaged("a key index past the keys");
    }
    // 11 is the size of the five frame tables per frame: 1 + 4 + 1 + 1 + 4. With no bones in the
    // file this is the first test that limits F.
    if (!in.Fits(F, 11))
        return damaged("frame tables beyond the file");
    // The bones have F entries already and keep the indices just read; the call sizes the frame
    // tables.
    f.ResizeFrames(F);
    in.Raw(f.frameBytes1.data(), F);
    in.Raw(f.frameWords1.data(), uint64_t(F) * 4);
    in.Raw(f.frameBytes2.data(), F);
    in.Raw(f.frameBytes3.data(), F);
    in.Raw(f.frameWords2.data(), uint64_t(F) * 4);
    if (!ReadSlots(in, f, 256, 256, S))
        return damaged("clips 256..511");
    if (!in.Raw(f.reserved, sizeof f.reserved))
        return damaged("reserved block");
    if (!ReadSlots(in, f, 512, 1536, S))
        return damaged("clips 512..2047");
    // A file that ends here has no frame texts.
    if (in.Left()) {
        // ResizeFrames has left the flags and texts zeroed, which is the right state for a file
        // without this part.
        if (!in.Raw(f.frameTextFlags.data(), F))
            return damaged("frame text flags");
        for (uint32_t i = 0; i < F; ++i) {
            if (!f.frameTextFlags[i])
                continue;
            const uint32_t L = in.U32();
            if (in.Bad() || !in.Fits(L, 1))
                return damaged("frame text");
            f.frameTexts[i].resize(L);
            in.Raw(f.frameTexts[i].data(), L);
        }
        // The texts are the last part, so anything left over means that the layout was misread.
        if (in.Left())
            return damaged("bytes after the end");
    }
    out = std::move(f);
    return true;
}

namespace {

// A read that delivers fewer bytes than the measured length counts as a failure. A file of length
// 0 succeeds with an empty vector, and the parsers then refuse it at the header.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* f = os::OpenFile(path, "rb");
    if (!f)
        return false;
    const long n = os::StreamLength(f);
    if (n < 0) {
        std::fclose(f);
        return false;
    }
    bytes.resize(size_t(n));
    const bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return ok;
}

// Mesh file layout up to the bones' key tables.
constexpr size_t kMeshHeaderSize = 4 + 16 + 9 * 4;

} // namespace

uint32_t ReadMeshHeaderCounts(const std::string& path, AnimationBuildTotals& totals)
{
    FILE* f = os::OpenFile(path, "rb");
    if (!f)
        return 0;
    uint8_t header[kMeshHeaderSize];
    const bool ok = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    if (!ok) {
        LOG_ERROR("Animation build: the mesh file %s is damaged (header)", path.c_str());
        return 0;
    }
    uint32_t counts[9];
    // The nine counts start after 4 + 16 bytes. Numbers 6, 7 and 8 are the frames, rotation keys
    // and position keys, the same positions that ReadToolMesh uses.
    std::memcpy(counts, header + 20, sizeof counts);
    totals.rotationKeys += counts[7];
    totals.positionKeys += counts[8];
    return counts[6];
}

// Skips through the file to the skeleton and the keys. On failure the mesh may be partly filled,
// so the caller has to discard it.
bool ReadToolMesh(ToolMesh& mesh, const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        LOG_ERROR("Animation build: the mesh file %s cannot be read", path.c_str());
        return false;
    }
    AnmIn in(bytes);
    auto damaged = [&](const char* what) {
        LOG_ERROR("Animation build: the mesh file %s is damaged (%s)", path.c_str(), what);
        return false;
    };
    if (!in.Skip(20))
        return damaged("header");
    uint32_t c[9];
    for (uint32_t& v : c)
        v = in.U32();
    if (in.Bad() || !in.Skip(48))
        return damaged("header");
    const uint32_t T = c[1], V = c[2], B = c[4], F = c[6], Q = c[7], P = c[8];
    if (B > kMaxMeshBones)
        return damaged("more than 256 bones");
    // Positions, normals, triangles, texture coordinates, tangents and binormals are not needed here.
    if (!in.Skip(uint64_t(V) * (12 + 12 + 8 + 12 + 12) + uint64_t(T) * 6))
        return damaged("vertex data");
    if (!in.Fits(Q, 16))
        return damaged("rotation keys");
    mesh.rotationKeys.resize(Q);
    for (auto& q : mesh.rotationKeys)
        in.Raw(q.data(), 16);
    if (!in.Fits(P, 12))
        return damaged("position keys");
    mesh.positionKeys.resize(P);
    for (auto& p : mesh.positionKeys)
        in.Raw(p.data(), 12);
    const uint32_t recordLength = in.U32();
    if (in.Bad() || recordLength > kMeshBoneFileSize)
        return damaged("bone record length");
    // A lower bound, as each record is also followed by a variable list whose length is known only
    // once the record is read.
    if (!in.Fits(B, recordLength + uint64_t(F) * 8))
        return damaged("bone count beyond the file");
    mesh.frameCount = F;
    mesh.bones.resize(B);
    for (ToolMesh::Bone& b : mesh.bones) {
        // The buffer is zeroed for each bone, so the fields behind the end of a shorter record
        // come out as zero.
        uint8_t raw[kMeshBoneFileSize] = {};
        in.Raw(raw, recordLength);
        // 63 of the 64 bytes are copied; the last one stays zero from the initializer and ends the
        // name.
        std::memcpy(b.name, raw + 80, 63);
        std::memcpy(b.vectors, raw + 208, 36);
        b.flag = raw[244];
        std::memcpy(b.fourth, raw + 320, 12);
        std::memcpy(b.fifth, raw + 332, 12);
        uint32_t rigid = 0;
        std::memcpy(&rigid, raw, 4);
        // The record's first four bytes count the 16-bit entries that follow it. Since skipping
        // them uses up bytes the earlier test did not know of, the room for this bone's key
        // indices is tested again.
        if (!in.Skip(uint64_t(rigid) * 2) || !in.Fits(F, 8))
            return damaged("bone records");
        b.rotationKeys.resize(F);
        b.positionKeys.resize(F);
        in.Raw(b.rotationKeys.data(), uint64_t(F) * 4);
        in.Raw(b.positionKeys.data(), uint64_t(F) * 4);
        for (uint32_t i = 0; i < F; ++i)
            if ((b.rotationKeys[i] != kNoKey && b.rotationKeys[i] >= Q)
                || (b.positionKeys[i] != kNoKey && b.positionKeys[i] >= P))
                return damaged("a key index past the keys");
    }
    return !in.Bad() || damaged("bone records");
}

namespace {

// The file of slot j: three digits, else two (j < 100), else one (j < 10); empty when none exists.
std::string SlotFile(const std::string& folder, int j)
{
    char name[32];
    const char* const formats[] = { "%3.3d.msh", "%2.2d.msh", "%1.1d.msh" };
    const int limits[] = { kAnimationFileSlots, 100, 10 };
    for (int k = 0; k < 3; ++k) {
        if (j >= limits[k])
            break;
        // The precision is a minimum of digits. Slot 7 is looked for as 007.msh, 07.msh and 7.msh,
        // slot 42 as 042.msh and 42.msh, slot 1234 as 1234.msh alone. The first file that exists
        // wins.
        std::snprintf(name, sizeof name, formats[k], j);
        const std::string path = os::ResolvePath(folder + name);
        if (os::FileExists(path))
            return path;
    }
    return {};
}

// Letter case is ignored. When two bones share a name the first one is returned, -1 when there is
// none.
int FindBone(const AnimationFile& f, const char* name)
{
    const size_t n = std::strlen(name);
    for (size_t i = 0; i < f.bones.size(); ++i)
        if (std::strlen(f.bones[i].name) == n && strcasecmp(f.bones[i].name, name) == 0)
            return int(i);
    return -1;
}

// Adds the running offset to a mesh file's key index; "no key" stays "no key".
uint32_t Offset(uint32_t index, uint32_t base)
{
    // Without the test kNoKey would wrap: 0xFFFFFFFF + 100 is 99, which looks like a valid key.
    return index == kNoKey ? kNoKey : index + base;
}

} // namespace

// Slot number j of the result comes from the mesh file numbered j. The first mesh file found
// defines the skeleton, and the clips of the others are matched to it by bone name.
bool BuildAnimationFile(const std::string& folderIn, std::string* summary)
{
    std::string folder = folderIn;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::vector<std::string> files(kAnimationFileSlots);
    AnimationBuildTotals totals;
    for (int j = 0; j < kAnimationFileSlots; ++j) {
        files[size_t(j)] = SlotFile(folder, j);
        if (!files[size_t(j)].empty())
            totals.frames += ReadMeshHeaderCounts(files[size_t(j)], totals);
    }

    AnimationFile out;
    out.rotationKeys.assign(totals.rotationKeys, {});
    out.positionKeys.assign(totals.positionKeys, {});
    // Where the next clip starts in the joined frames, rotation keys and position keys. They
    // advance together once a clip has been copied.
    uint32_t f = 0, r = 0, p = 0;
    bool first = true;
    for (int j = 0; j < kAnimationFileSlots; ++j) {
        if (files[size_t(j)].empty())
            continue;
        ToolMesh mesh;
        if (!ReadToolMesh(mesh, files[size_t(j)]))
            return false;
        // The header read first must agree with the whole file (it cannot change between the two reads).
        if (f + mesh.frameCount > totals.frames || r + mesh.rotationKeys.size() > totals.rotationKeys
            || p + mesh.positionKeys.size() > totals.positionKeys) {
            LOG_ERROR("Animation build: %s changed while it was read", files[size_t(j)].c_str());
            return false;
        }
        if (first) {
            first = false;
            // From here on the skeleton is fixed: a bone that only a later file has finds no match
            // and its keys are left out.
            out.bones.resize(mesh.bones.size());
            for (size_t b = 0; b < mesh.bones.size(); ++b) {
                AnimationBone& bone = out.bones[b];
                std::memcpy(bone.name, mesh.bones[b].name, 64);
                std::memcpy(bone.secondName, mesh.bones[b].name, 64);
                std::memcpy(bone.vectors, mesh.bones[b].vectors, 36);
                bone.flag = mesh.bones[b].flag;
                std::memcpy(bone.fourth, mesh.bones[b].fourth, 12);
                std::memcpy(bone.fifth, mesh.bones[b].fifth, 12);
            }
            // Has to follow the creation of the bones, since it also fills their index arrays with
            // kNoKey. Bones missing from a later clip keep that value for its frames.
            out.ResizeFrames(totals.frames);
        }
        AnimationSlot& slot = out.slots[size_t(j)];
        slot = AnimationSlot {};
        // The last frame is inclusive: a clip of 30 frames that starts at 100 covers 100 to 129.
        // The third number is -1, the value that RemoveAnimationFrames never shifts.
        slot.SetFrames(float(f), float(f) + float(mesh.frameCount) - 1.0f, -1.0f);
        const float factor = 1.0f;
        std::memcpy(slot.bytes + 12, &factor, 4);
        // The present byte, which Present() tests.
        slot.bytes[20] = 1;
        std::copy(mesh.rotationKeys.begin(), mesh.rotationKeys.end(), out.rotationKeys.begin() + r);
        std::copy(mesh.positionKeys.begin(), mesh.positionKeys.end(), out.positionKeys.begin() + p);
        for (const ToolMesh::Bone& b : mesh.bones) {
            const int t = FindBone(out, b.name);
            if (t < 0)
                continue;
            for (uint32_t m = 0; m < mesh.frameCount; ++m) {
                // Key indices in a mesh file count from 0, so they move by the number of keys
                // joined before this file.
                out.bones[size_t(t)].rotationKeys[f + m] = Offset(b.rotationKeys[m], r);
                out.bones[size_t(t)].positionKeys[f + m] = Offset(b.positionKeys[m], p);
            }
        }
        f += mesh.frameCount;
        r += uint32_t(mesh.rotationKeys.size());
        p += uint32_t(mesh.positionKeys.size());
    }
    // With no mesh file at all the tables are sized here, and a file without bones or frames is
    // still written.
    if (first)
        out.ResizeFrames(totals.frames);
    // The second bank of 128 clips and the first stand in for each other.
    for (int s = 0; s < 128; ++s) {
        // Clip 5 alone also fills slot 133, and clip 133 alone fills slot 5. Both slots then name
        // the same frames, no keys are copied, and slots from 256 on are not touched.
        AnimationSlot& a = out.slots[size_t(s)];
        AnimationSlot& b = out.slots[size_t(s + 128)];
        if (a.Present() && !b.Present())
            b = a;
        else if (!a.Present() && b.Present())
            a = b;
    }
    const std::vector<uint8_t> bytes = WriteAnimationFile(out);
    const std::string target = folder + "full.anm";
    if (!os::ReplaceFileContents(target, bytes.data(), bytes.size())) {
        LOG_ERROR("Animation build: %s cannot be written", target.c_str());
        return false;
    }
    char line[640];
    std::snprintf(line, sizeof line, "%s written (%zu bones, %u frames, %zu rotation keys, %zu position keys)",
        target.c_str(), out.bones.size(), out.frameCount, out.rotationKeys.size(), out.positionKeys.size());
    LOG_INFO("Animation build: %s", line);
    if (summary)
        *summary = line;
    return true;
}

// Empty ranges and ranges past the end are ignored. Removing 10 to 19 turns a clip of 20..29 into
// 10..19, while a clip that starts before end is left as it is. The range should therefore hold no
// frame that a clip still covers.
void RemoveAnimationFrames(AnimationFile& file, uint32_t first, uint32_t end)
{
    if (end <= first || end > file.frameCount)
        return;
    const uint32_t n = end - first;
    auto shift = [&](auto& v) { v.erase(v.begin() + first, v.begin() + end); };
    shift(file.frameBytes1);
    shift(file.frameWords1);
    shift(file.frameBytes2);
    shift(file.frameBytes3);
    shift(file.frameWords2);
    shift(file.frameTextFlags);
    shift(file.frameTexts);
    for (AnimationBone& b : file.bones) {
        shift(b.positionKeys);
        shift(b.rotationKeys);
    }
    for (AnimationSlot& s : file.slots) {
        if (!s.Present() || s.First() < float(end))
            continue;
        // -1 stands for no frame and must not be shifted; any other value moves along with the
        // clip.
        const float third = s.Third();
        s.SetFrames(s.First() - float(n), s.Last() - float(n), third == -1.0f ? third : third - float(n));
    }
    file.frameCount -= n;
}

namespace {

template <typename Keys, typename Pick>
void RemoveKeys(AnimationFile& file, Keys& keys, Pick pick, uint32_t first, uint32_t end)
{
    // pick selects the index array of a bone that belongs to keys. Indices from end on drop by the
    // number removed: without keys 2 to 4, index 7 becomes 4. An index inside the range is not
    // changed, so the keys removed must be unused.
    if (end <= first || end > keys.size())
        return;
    const uint32_t n = end - first;
    keys.erase(keys.begin() + first, keys.begin() + end);
    for (AnimationBone& b : file.bones)
        for (uint32_t& k : pick(b))
            if (k != kNoKey && k >= end)
                k -= n;
}

// Removes the runs of unused entries: remove(first, end) drops [first, end).
template <typename Used, typename Remove> void RemoveUnused(Used used, Remove remove, uint32_t count)
{
    std::vector<bool> flags = used();
    while (true) {
        uint32_t u = 0;
        while (u < count && flags[u])
            ++u;
        if (u >= count)
            return;
        uint32_t v = u;
        while (v < count && !flags[v])
            ++v;
        remove(u, v);
        count -= v - u;
        // Removal has moved the entries behind the gap, so the old flags no longer fit and are
        // computed again. At least one entry goes in each round, which ends the loop.
        flags = used();
    }
}

} // namespace

void RemovePositionKeys(AnimationFile& file, uint32_t first, uint32_t end)
{
    RemoveKeys(
        file, file.positionKeys, [](AnimationBone& b) -> std::vector<uint32_t>& { return b.positionKeys; }, first, end);
}

void RemoveRotationKeys(AnimationFile& file, uint32_t first, uint32_t end)
{
    RemoveKeys(
        file, file.rotationKeys, [](AnimationBone& b) -> std::vector<uint32_t>& { return b.rotationKeys; }, first, end);
}

void CompactAnimation(AnimationFile& file)
{
    // A frame is used while some present clip covers it: from its first frame truncated toward zero up to
    // its last frame inclusive.
    auto framesUsed = [&] {
        std::vector<bool> used(file.frameCount);
        for (const AnimationSlot& s : file.slots) {
            // The comparisons are negated so that a NaN in the record fails them as well. They
            // also keep the start within 0 to frameCount before it is cast to an integer.
            if (!s.Present() || !(s.First() < float(file.frameCount)) || !(s.Last() >= 0.0f))
                continue;
            const float start = std::max(0.0f, std::trunc(s.First()));
            // A clip from 4.5 to 8.2 marks frames 4 to 8.
            for (uint32_t i = uint32_t(start); i < file.frameCount && float(i) <= s.Last(); ++i)
                used[i] = true;
        }
        return used;
    };
    // Frames go before keys, because a key may be in use only through a frame that disappears
    // here.
    RemoveUnused(
        framesUsed, [&](uint32_t u, uint32_t v) { RemoveAnimationFrames(file, u, v); }, file.frameCount);

    auto keysUsed = [&](size_t count, auto pick) {
        std::vector<bool> used(count);
        for (AnimationBone& b : file.bones)
            for (uint32_t k : pick(b))
                if (k != kNoKey && k < count)
                    used[k] = true;
        return used;
    };
    auto positions = [](AnimationBone& b) -> std::vector<uint32_t>& { return b.positionKeys; };
    auto rotations = [](AnimationBone& b) -> std::vector<uint32_t>& { return b.rotationKeys; };
    RemoveUnused([&] { return keysUsed(file.positionKeys.size(), positions); },
        [&](uint32_t u, uint32_t v) { RemovePositionKeys(file, u, v); }, uint32_t(file.positionKeys.size()));
    RemoveUnused([&] { return keysUsed(file.rotationKeys.size(), rotations); },
        [&](uint32_t u, uint32_t v) { RemoveRotationKeys(file, u, v); }, uint32_t(file.rotationKeys.size()));
}

// The file on disk is replaced in the last step, after reading and compacting have succeeded. The
// new file has full 44-byte clip records and the frame text flags, even if the old one had shorter
// records or no flags.
bool CompactAnimationFile(const std::string& path, std::string* summary)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        LOG_ERROR("Animation compaction: %s cannot be read", path.c_str());
        return false;
    }
    AnimationFile file;
    if (!ReadAnimationFile(bytes, path, file))
        return false;
    // Taken before the compaction, for the before and after figures in the summary.
    const uint32_t frames = file.frameCount;
    const size_t rotations = file.rotationKeys.size(), positions = file.positionKeys.size();
    CompactAnimation(file);
    const std::vector<uint8_t> out = WriteAnimationFile(file);
    if (!os::ReplaceFileContents(path, out.data(), out.size())) {
        LOG_ERROR("Animation compaction: %s cannot be written; it stays as it was", path.c_str());
        return false;
    }
    char line[640];
    std::snprintf(line, sizeof line,
        "%s rewritten: frames %u -> %u, rotation keys %zu -> %zu, position keys %zu -> %zu", path.c_str(), frames,
        file.frameCount, rotations, file.rotationKeys.size(), positions, file.positionKeys.size());
    LOG_INFO("Animation compaction: %s", line);
    if (summary)
        *summary = line;
    return true;
}

} // namespace devtools
