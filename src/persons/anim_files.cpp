/*
 * Turns animation files into sets that persons share, and maps each person's levels of detail onto
 * a set's tracks. LoadAnimation builds a path, looks for it in the Animations table and, on a
 * miss, has ParseAnimationFile make a set that the table then owns. Parsing is strictly
 * sequential, and counts from the file are checked against the bytes left before storage is first
 * sized by them. Without a set the person's track maps follow the base mesh. An index stays valid
 * until ReleaseAnimations.
 */
#include "persons/anim_files.h"

#include "core/LogMgr.h"
#include "core/file_system.h"
#include "persons/person.h"
#include "persons/person_parts.h"
#include "persons/person_sounds.h"
#include "persons/persons.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

AnimationFileSet* Animations[kAnimationSlots] = {};
int32_t AnimationCount = 0;

const char* AnimationFileSet::FrameText(uint32_t frame) const
{
    if (frame >= frameTexts.size() || frame >= frameTextFlags.size() || !frameTextFlags[frame])
        return nullptr;
    return frameTexts[frame].c_str();
}

AnimationSet* GetAnimationFileSet(int32_t index)
{
    if (index < 0 || index >= kAnimationSlots)
        return nullptr;
    return Animations[index];
}

namespace {

// Reads the file front to back; once a read passes the end every later read fails.
class AnmReader {
public:
    AnmReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    { }
    bool Bytes(void* out, uint64_t n)
    {
        // m_pos never passes m_size, so the subtraction cannot wrap, whereas m_pos + n could for a
        // huge n. A failed read leaves out untouched.
        if (m_bad || n > m_size - m_pos) {
            m_bad = true;
            return false;
        }
        if (out && n)
            std::memcpy(out, m_data + m_pos, size_t(n));
        m_pos += size_t(n);
        return true;
    }
    bool Skip(uint64_t n) { return Bytes(nullptr, n); }
    uint32_t U32()
    {
        // A failed read gives 0, so a caller that must tell it from a stored 0 also asks Bad().
        uint32_t v = 0;
        Bytes(&v, 4);
        return v;
    }
    // Room for count records of size bytes left in the file.
    bool Fits(uint64_t count, uint64_t size) const { return !m_bad && (size == 0 || count <= (m_size - m_pos) / size); }
    bool Bad() const { return m_bad; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_bad = false;
};

bool ReadClips(AnmReader& r, AnimationSet& set, int first, int count, uint32_t stored)
{
    if (!r.Fits(uint64_t(count), stored))
        return false;
    // A record longer than the clip fills the clip and the rest is skipped.
    const uint32_t take = std::min<uint32_t>(stored, uint32_t(kAnimClipFileSize));
    for (int i = first; i < first + count; ++i) {
        // Zeroed for each record, so fields beyond a short record read as 0 and not as the
        // previous clip's bytes. With stored = 20, exists and personData come out 0.
        uint8_t raw[kAnimClipFileSize] = {};
        r.Bytes(raw, take);
        r.Skip(stored - take);
        AnimClip& c = set.clips[i];
        std::memcpy(&c.startFrame, raw + 0, 4);
        std::memcpy(&c.endFrame, raw + 4, 4);
        std::memcpy(&c.holdFrame, raw + 8, 4);
        std::memcpy(&c.speed, raw + 12, 4);
        std::memcpy(&c.nextClip, raw + 16, 4);
        c.exists = raw[20];
        std::memcpy(c.personData, raw + 21, sizeof c.personData);
    }
    return !r.Bad();
}

} // namespace

AnimationFileSet* ParseAnimationFile(const uint8_t* data, size_t size, const char* name)
{
    auto set = std::make_unique<AnimationFileSet>();
    AnmReader r(data, size);
    // Returning null while set is still a unique_ptr frees whatever was filled so far.
    auto damaged = [&](const char* what) -> AnimationFileSet* {
        LOG_ERROR("LoadAnimation(%s): damaged animation file (%s)", name ? name : "", what);
        return nullptr;
    };
    // The initialisers run left to right, which gives the file order: tracks, frames, rotation
    // keys, position keys.
    const uint32_t B = r.U32(), F = r.U32(), Q = r.U32(), P = r.U32();
    if (r.Bad())
        return damaged("header");
    if (!r.Fits(Q, 16))
        return damaged("rotation key count beyond the file");
    set->rotationStore.resize(Q);
    for (gfx::Quaternion& q : set->rotationStore)
        r.Bytes(&q, 16);
    if (!r.Fits(P, 12))
        return damaged("position key count beyond the file");
    set->positionStore.resize(P);
    for (gfx::Vector3& v : set->positionStore)
        r.Bytes(&v, 12);
    const uint32_t S = r.U32();
    if (r.Bad() || S == 0)
        return damaged("clip record length");
    if (S > kAnimClipFileSize)
        LOG_WARNING("LoadAnimation(%s): clip records of %u bytes, only the first %zu are read", name ? name : "", S,
            kAnimClipFileSize);
    // The clips lie in three blocks with the tracks, frame tables and path text between them, so
    // the three ReadClips calls cannot be merged or moved.
    if (!ReadClips(r, *set, 0, 256, S))
        return damaged("clips 0..255");
    // Each track holds two names, two per-frame index lists, five vectors and a byte.
    const uint64_t trackBytes = 128 + uint64_t(F) * 8 + 12 * 5 + 1;
    // With F = 10 a track takes 128 + 80 + 60 + 1 = 269 bytes. The check also bounds the key index
    // store below, whose size grows with B * F.
    if (!r.Fits(B, trackBytes))
        return damaged("track count beyond the file");
    set->trackStore.resize(B);
    set->trackExtras.resize(B);
    // One flat store holds every track's index lists, positions before rotations: with F = 10,
    // track 1 has positions from entry 20 and rotations from entry 30. Tracks keep raw pointers
    // into it, so it must not be resized afterwards.
    set->keyIndexStore.resize(size_t(B) * F * 2);
    for (uint32_t t = 0; t < B; ++t) {
        BoneTrack& track = set->trackStore[t];
        r.Bytes(track.name, 64);
        // The name field in the file need not end in a zero; this makes it a C string.
        track.name[63] = 0;
        r.Skip(64);
        track.positionKeyIndices = set->keyIndexStore.data() + size_t(t) * F * 2;
        track.rotationKeyIndices = track.positionKeyIndices + F;
        r.Bytes(track.positionKeyIndices, uint64_t(F) * 4);
        r.Bytes(track.rotationKeyIndices, uint64_t(F) * 4);
        r.Bytes(&track.attachTranslation, 12);
        r.Bytes(&track.attachRotation, 12);
        r.Bytes(&track.attachScale, 12);
        r.Bytes(&set->trackExtras[t].flag, 1);
        r.Bytes(&set->trackExtras[t].last, 12);
        r.Bytes(&set->trackExtras[t].fourth, 12);
        track.valid = 1;
    }
    // The five tables take 11 bytes a frame. The track check does not cover this: with B = 0
    // nothing has limited F yet.
    if (!r.Fits(F, 1 + 4 + 1 + 1 + 4))
        return damaged("frame tables beyond the file");
    set->moveKeyFlags.resize(F);
    set->moveKeySpeed.resize(F);
    set->frameTags.resize(F);
    set->frameSounds.resize(F);
    set->moveKeyValue.resize(F);
    r.Bytes(set->moveKeyFlags.data(), F);
    r.Bytes(set->moveKeySpeed.data(), uint64_t(F) * 4);
    r.Bytes(set->frameTags.data(), F);
    r.Bytes(set->frameSounds.data(), F);
    r.Bytes(set->moveKeyValue.data(), uint64_t(F) * 4);
    if (!ReadClips(r, *set, 256, 256, S))
        return damaged("clips 256..511");
    if (!r.Skip(256))
        return damaged("path text");
    if (!ReadClips(r, *set, 512, 1536, S))
        return damaged("clips 512..2047");
    set->frameTextFlags.resize(F);
    if (!r.Bytes(set->frameTextFlags.data(), F))
        return damaged("frame text flags");
    set->frameTexts.resize(F);
    for (uint32_t f = 0; f < F; ++f) {
        if (!set->frameTextFlags[f])
            continue;
        const uint32_t L = r.U32();
        if (r.Bad() || !r.Fits(L, 1))
            return damaged("frame text");
        set->frameTexts[f].resize(L);
        r.Bytes(set->frameTexts[f].data(), L);
        // The stored length may run past the text, which ends at its first zero byte.
        set->frameTexts[f].resize(std::strlen(set->frameTexts[f].c_str()));
    }

    // The base part points into the vectors, which stay put because the set is handed over by
    // pointer. FindAnimationBone receives the set, so this must come first.
    set->trackCount = B;
    set->frameCount = F;
    set->rotationKeyCount = Q;
    set->positionKeyCount = P;
    set->tracks = set->trackStore.data();
    set->rotationKeys = set->rotationStore.data();
    set->positionKeys = set->positionStore.data();
    set->rootTrack = FindAnimationBone("tag_origin", set.get());
    set->tagOriginTrack = set->rootTrack;
    return set.release();
}

namespace {

// The path cut three characters after its first dot (the stored set name).
std::string CutAfterDot(const std::string& path)
{
    const size_t dot = path.find('.');
    return dot == std::string::npos ? path : path.substr(0, std::min(path.size(), dot + 4));
}

Mesh* MeshAt(int32_t index)
{
    return index >= 0 && index < kMeshSlots ? Meshes[index] : nullptr;
}

// Each level of detail's tracks follow the base mesh's bones of the same names.
void UseMeshOwnAnimation(Person& p)
{
    // Unlike BindSet, this leaves lodBoneMap as it was. Entries past the bone count and levels
    // without a mesh or bones stay -1.
    const Mesh* base = MeshAt(p.meshIndex);
    for (int l = 0; l < kPersonLodCount; ++l) {
        std::fill(std::begin(p.lodTrackMap[l]), std::end(p.lodTrackMap[l]), -1);
        const Mesh* lod = l < p.lodCount ? MeshAt(p.lodMeshes[l]) : nullptr;
        if (!lod || !lod->bones)
            continue;
        for (uint32_t k = 0; k < std::min<uint32_t>(lod->boneCount, kPersonBoneTableSize); ++k)
            p.lodTrackMap[l][k] = GetMeshBoneIndex(lod->bones[k].name, base);
    }
}

// The two maps run in opposite directions: lodBoneMap leads from a base bone to the level's bone,
// lodTrackMap from a level's bone to a track of the set. Both are cleared first, so nothing of an
// earlier binding remains.
void BindSet(Person& p, const AnimationFileSet& set)
{
    const Mesh* base = MeshAt(p.meshIndex);
    for (int l = 0; l < kPersonLodCount; ++l) {
        std::fill(std::begin(p.lodBoneMap[l]), std::end(p.lodBoneMap[l]), -1);
        std::fill(std::begin(p.lodTrackMap[l]), std::end(p.lodTrackMap[l]), -1);
        const Mesh* lod = l < p.lodCount ? MeshAt(p.lodMeshes[l]) : nullptr;
        if (!lod || !lod->bones)
            continue;
        if (base && base->bones)
            for (uint32_t j = 0; j < std::min<uint32_t>(base->boneCount, kPersonBoneTableSize); ++j)
                p.lodBoneMap[l][j] = GetMeshBoneIndex(base->bones[j].name, lod);
        for (uint32_t k = 0; k < std::min<uint32_t>(lod->boneCount, kPersonBoneTableSize); ++k)
            p.lodTrackMap[l][k] = FindAnimationBone(lod->bones[k].name, &set);
    }
}

} // namespace

int32_t LoadAnimation(int32_t meshIndex, int32_t animNumber, int32_t soundValue, int32_t person)
{
    Person* p = GetPerson(person);
    const Mesh* mesh = MeshAt(meshIndex);
    if (!p)
        return -1;
    std::string path = mesh && mesh->animationFile[0] ? mesh->animationFile : kDefaultAnimationPath;
    // The file name replaces the last path component; only the last component's dot counts, so a dotted
    // folder cannot move the name into the folder part.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
    int32_t index = -1;
    // A last path component without a dot names no file to replace; the person then gets the
    // mesh's own animation without a log line.
    if (dot != std::string::npos && animNumber >= 0) {
        char file[16];
        // Pads to two digits: 7 gives 07.anm, 123 gives 123.anm. The largest number needs 14
        // characters and a terminator, so 16 suffice.
        std::snprintf(file, sizeof file, "%2.2d.anm", animNumber);
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + file;
        // The same cut key is stored as the set's name below, so a later request for the path
        // finds the set without opening the file.
        const std::string key = CutAfterDot(path);
        for (int32_t i = 0; i < AnimationCount; ++i)
            if (Animations[i] && std::strlen(Animations[i]->name) == key.size()
                && strcasecmp(Animations[i]->name, key.c_str()) == 0) {
                index = i;
                break;
            }
        if (index < 0) {
            FileSystem* fs = GetFileSystem();
            FsFile* file = fs ? fs->Open(path) : nullptr;
            // Neither a missing nor a damaged file is remembered, so the next request tries again.
            if (!file) {
                LOG_WARNING("LoadAnimation: no animation file %s", path.c_str());
            } else if (AnimationCount >= kAnimationSlots) {
                LOG_ERROR("LoadAnimation(%s): the animation table is full (%d sets)", path.c_str(), kAnimationSlots);
                fs->Close(file);
            } else {
                AnimationFileSet* set = ParseAnimationFile(file->Data(), file->size, path.c_str());
                fs->Close(file);
                if (set) {
                    std::snprintf(set->name, sizeof set->name, "%s", key.c_str());
                    index = AnimationCount;
                    Animations[AnimationCount++] = set;
                }
            }
        }
    } else if (dot != std::string::npos) {
        LOG_ERROR("LoadAnimation: animation number %d out of range", animNumber);
    }
    if (index < 0) {
        UseMeshOwnAnimation(*p);
        return -1;
    }
    BindSet(*p, *Animations[index]);
    LoadPersonWeaponSounds(person, soundValue);
    return index;
}

void ReleaseAnimations()
{
    // Indices handed out earlier no longer name a set, and the next load starts again at 0. A
    // second call does nothing.
    for (int32_t i = 0; i < AnimationCount; ++i) {
        delete Animations[i];
        Animations[i] = nullptr;
    }
    AnimationCount = 0;
}
