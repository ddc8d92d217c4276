// Saved games: slot folders, "last.sav", the packed level-state files and their restore.
#include "core/saved_games.h"

#include "LUA/whole_game_save.h"
#include "PhysX/Physics.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/console_vars.h"
#include "core/frame_timing.h"
#include "core/level_flow.h"
#include "core/load_thread.h"
#include "core/save_slots.h"
#include "effects/console_vars.h"
#include "effects/post_effect_chain.h"
#include "effects/screen_quake.h"
#include "effects/smoke_emitters.h"
#include "effects/world_lights.h"
#include "menu/game_menu.h"
#include "menu/objectives.h"
#include "menu/user_data_dir.h"
#include "persons/anim_files.h"
#include "persons/console_vars.h"
#include "persons/hero_control.h"
#include "persons/hero_controller.h"
#include "persons/hero_frame.h"
#include "persons/hero_position.h"
#include "persons/hero_state.h"
#include "persons/hero_timed_effects.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/audio/audio.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/os/os.h"
#include "render/console_vars.h"
#include "render/map_scene.h"
#include "render/video.h"
#include "render/video_textures.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "weapons/bullets.h"
#include "weapons/hero_weapons.h"
#include "weapons/tool_desc.h"
#include "weapons/world_tools.h"
#include "world/game_flags.h"
#include "world/ground_queries.h"
#include "world/level_description.h"
#include "world/level_map.h"
#include "world/level_portals.h"
#include "world/nak_model_table.h"
#include "world/pvolume_effects.h"
#include "world/pvolumes.h"
#include "world/timed_events.h"
#include "world/trigger_runner.h"
#include "world/trigger_table.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <zlib.h>

namespace fs = std::filesystem;

float AutoSaveDueTime = 0.0f;
uint8_t AutoSaveOnLevelStart = 0;

namespace {

// An unpacked level state is a few hundred kilobytes for the largest levels; anything beyond this is damage.
constexpr std::size_t kSaveMaxUnpackedLevelState = 64u << 20;
// 256 MiB. ReadWholeFile sizes its buffer from the file's length, so this bounds the allocation; a
// larger file counts as unreadable.
constexpr std::size_t kSaveMaxSaveFile = 256u << 20;

// Null means plain fopen. WriteFileReplacing opens its temporary through this, so a replaced
// opener sees the ".tmp" name and not the final one.
SaveFileOpener g_opener = nullptr;

std::FILE* OpenForWriting(const std::string& path)
{
    return g_opener ? g_opener(path.c_str(), "wb") : std::fopen(path.c_str(), "wb");
}

// Reads a regular file in one piece. symlink_status does not follow links, so a link is refused
// just like a folder or a missing file. An empty file succeeds with an empty vector. After a
// failed read the vector may already have been resized, so callers must go by the result.
bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& out, std::size_t limit = kSaveMaxSaveFile)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        return false;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > limit)
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.resize(std::size_t(size));
    const bool ok = size == 0 || std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

std::string Normalised(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    // tolower is undefined for negative values other than EOF, and char may be signed, so both
    // sides go through unsigned char.
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string SlotName(int slot)
{
    char name[16];
    // The number is padded to three digits: slot 7 gives "save007" and the work slot "save999".
    // SlotFolder lets through 0 to 999, so the name stays at seven characters.
    std::snprintf(name, sizeof name, "save%3.3d", slot);
    return name;
}

// The slot folder without its trailing slash, for the staging and swap names beside it.
std::string SlotBase(int slot)
{
    // SlotFolder gives a path with a slash at its end, or nothing for a refused slot. pop_back on
    // an empty string is undefined, hence the test; callers take an empty base as a refusal.
    std::string folder = SlotFolder(slot);
    if (!folder.empty())
        folder.pop_back();
    return folder;
}

// A swap cut short leaves the slot's old folder beside a missing slot: it takes its place again.
void RecoverSlot(const std::string& base)
{
    std::error_code ec;
    const fs::path old = base + ".old";
    // SwapIntoSlot renames twice, and a stop between the two leaves only the ".old" folder. That
    // is the one state in which the old save has to move back.
    if (!fs::exists(base, ec) && fs::is_directory(old, ec))
        fs::rename(old, base, ec);
    // A ".new" folder found here belongs to a save or copy that did not finish, so its contents
    // are not to be trusted as a slot. Removing it also gives the next staging an empty start.
    fs::remove_all(base + ".new", ec);
    // With the slot in place the old folder is a mere leftover. If the rename above failed, the
    // slot is still missing and ".old" holds the sole copy, which this test keeps from being
    // deleted.
    if (fs::exists(base, ec))
        fs::remove_all(old, ec);
}

// Copies every regular file below from into to (created), replacing files there; false at the first failure.
bool CopyFolderFiles(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // create_directories also returns false when the folder is already there, so only false
    // together with an error code is a failure.
    if (!fs::create_directories(to, ec) && ec)
        return false;
    if (!fs::is_directory(from, ec))
        return true; // an empty source slot copies nothing
    // The iterator reports errors through ec instead of throwing. An error ends the loop, and the
    // last line of the function turns it into a failure, so a half-walked folder does not pass as
    // copied.
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            return false;
        const fs::path rel = fs::relative(it->path(), from, ec);
        if (ec)
            return false;
        if (fs::is_directory(st)) {
            if (!fs::create_directories(to / rel, ec) && ec)
                return false;
            continue;
        }
        // Links and special files are left out of the copy without an error; their status was
        // taken without following them.
        if (!fs::is_regular_file(st))
            continue;
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(it->path(), bytes))
            return false;
        // The relative path is kept, so level states in subfolders land in the same subfolders.
        // Files that only the target has stay there, which is why ReplaceSaveSlot copies into an
        // empty staging folder instead.
        if (!WriteFileReplacing((to / rel).string(), bytes.data(), bytes.size()))
            return false;
    }
    return !ec;
}

// Makes staging the slot's folder: the old one moves aside, staging takes its name, the old one goes.
bool SwapIntoSlot(const std::string& base, const std::string& staging)
{
    std::error_code ec;
    const std::string old = base + ".old";
    // A folder cannot be renamed onto one that has files in it, so a leftover ".old" must go
    // before the slot can move aside.
    fs::remove_all(old, ec);
    const bool hadOld = fs::exists(base, ec);
    if (hadOld) {
        fs::rename(base, old, ec);
        if (ec)
            return false;
    }
    // Between the two renames the slot does not exist under its own name. A stop at this point is
    // undone by RecoverSlot, which finds ".old" beside the missing slot; a failure reported here
    // is undone at once by renaming back.
    fs::rename(staging, base, ec);
    if (ec) {
        if (hadOld)
            fs::rename(old, base, ec);
        return false;
    }
    // The new slot is already in place, so an error in this removal is ignored. RecoverSlot clears
    // the leftover the next time the slot is used.
    fs::remove_all(old, ec);
    return true;
}

// ---- little-endian byte building and bounded reading ----
struct ByteWriter {
    std::vector<uint8_t> bytes;
    void Raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void U8(uint8_t v) { bytes.push_back(v); }
    void I32(int32_t v)
    {
        // Shifting is done on the unsigned value, so negative numbers give their two's complement
        // bytes.
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(u >> (8 * i)));
    }
    void F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        I32(int32_t(u));
    }
    void Zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
};

// Reads from a block of bytes without running past its end. A failed read clears ok for good, and
// later reads then fail too and give zero, so a caller can read a whole run of fields and test ok
// once. The reader does not own the bytes; they must outlive it.
struct ByteReader {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool ok = true;
    bool Raw(void* out, std::size_t n)
    {
        // pos never exceeds size, so the subtraction cannot wrap. Writing the test as pos + n >
        // size could overflow for a huge n and let the read through.
        if (!ok || n > size - pos)
            return ok = false;
        std::memcpy(out, data + pos, n);
        pos += n;
        return true;
    }
    bool Skip(std::size_t n)
    {
        if (!ok || n > size - pos)
            return ok = false;
        pos += n;
        return true;
    }
    uint8_t U8()
    {
        uint8_t v = 0;
        Raw(&v, 1);
        return v;
    }
    int32_t I32()
    {
        uint8_t b[4] = {};
        Raw(b, 4);
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    float F32()
    {
        const uint32_t u = uint32_t(I32());
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    // A record size field that must hold the size this build writes.
    bool Expect(int32_t value) { return I32() == value && ok ? true : (ok = false); }
    // A count of records of a size, which must fit in the bytes left.
    int32_t Count(std::size_t recordSize)
    {
        const int32_t n = I32();
        // The product is formed in 64 bits, as a large count times the record size would not fit
        // in 32. With 100 bytes left and records of 2 bytes, 50 passes and 60 spoils the read. The
        // 0 returned on failure lets callers resize their vectors with the result straight away.
        if (!ok || n < 0 || (recordSize && uint64_t(n) * recordSize > size - pos))
            ok = false;
        return ok ? n : 0;
    }
};

// ---- "last.sav" fields this build fills; the rest of the 20,927 bytes stays zero ----
constexpr std::size_t kOffDifficult = 580;
constexpr std::size_t kOffHeroEffectValues = 584;
constexpr std::size_t kOffWeaponGroup = 616;
constexpr std::size_t kOffViewAngles = 624;
constexpr std::size_t kOffHeroTools = 632;
constexpr std::size_t kOffHeroPosition = 2680;
constexpr std::size_t kOffCrouch = 2762;
constexpr std::size_t kOffWeaponEntrySize = 2763;
constexpr std::size_t kOffWeaponSlots = 2767;
constexpr std::size_t kOffCurrentWeaponId = 6368;
constexpr std::size_t kOffTimedEffectRunning = 6372;
constexpr std::size_t kOffTimedEffectSize = 6377;
constexpr std::size_t kOffTimedEffects = 6381;
constexpr std::size_t kOffMenuEscape = 10393;
constexpr std::size_t kOffRotDisabled = 10394;
constexpr std::size_t kOffMenuEscapeAgain = 10398;
constexpr std::size_t kOffHeroSpeedFactor = 10399;
constexpr std::size_t kOffPauseSlowMotion = 10403;
constexpr std::size_t kOffSlowMotionMult = 10405;
constexpr std::size_t kOffBulletTimeScale = 10409;
constexpr std::size_t kOffWeaponSet = 10515;
constexpr std::size_t kOffWeaponSetApplied = 10519;
constexpr std::size_t kOffWeaponSetASize = 10523;
// Each weapon block holds 100 entries of 36 bytes, 3600 in all, so this one ends at 14127, where
// the size field of the second set begins. A larger entry or more saved slots per group would run
// into the fields behind it.
constexpr std::size_t kOffWeaponSetA = 10527;
constexpr std::size_t kOffWeaponSetBSize = 14127;
constexpr std::size_t kOffWeaponSetB = 14131;
constexpr std::size_t kOffScreenQuake = 17731;
constexpr std::size_t kOffObjectiveSize = 17744;
constexpr std::size_t kOffObjectives = 17748;
constexpr std::size_t kOffCamera = 20825;
constexpr std::size_t kOffSelectedObjective = 20849;
constexpr std::size_t kOffSceneSkip = 20853;
constexpr std::size_t kOffHeroUnderwater = 20887;
constexpr std::size_t kOffBreath = 20889; // the first value of the underwater state
constexpr std::size_t kOffGreyScreen = 20910;
constexpr std::size_t kOffStreamPositions = 20911;
constexpr std::size_t kOffFov = 20919;
// The last field: its four bytes from 20923 end at 20927, the size of the file.
constexpr std::size_t kOffAmbient = 20923;
constexpr int kSaveObjectiveEntrySize = 12;
constexpr int kSaveWeaponEntrySize = 36;
// Slots past the tenth of a group are not part of the file; ReadSavedGameBody leaves them as they
// are.
constexpr int kSaveSavedSlotsPerGroup = 10;

void Put32(std::vector<uint8_t>& b, std::size_t off, uint32_t v)
{
    // There is no range check here or in Get32. Writers pass fixed offsets into a buffer of
    // kLastSavSize bytes, and readers must have had the size confirmed by CheckLastSav before the
    // first Get32.
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}
void PutF(std::vector<uint8_t>& b, std::size_t off, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(b, off, u);
}
uint32_t Get32(const std::vector<uint8_t>& b, std::size_t off)
{
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}
float GetF(const std::vector<uint8_t>& b, std::size_t off)
{
    const uint32_t u = Get32(b, off);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// One weapon slot entry of 36 bytes.
void PutWeaponSlot(std::vector<uint8_t>& b, std::size_t off, const HeroWeaponSlot& w)
{
    // The fields take bytes 0 to 30 of the entry, and the remaining five stay zero from the
    // buffer's creation. GetWeaponSlot repeats the same offsets, so the two must change together.
    b[off] = w.owned;
    Put32(b, off + 1, uint32_t(w.toolId));
    Put32(b, off + 5, w.clip[0]);
    Put32(b, off + 9, w.clip[1]);
    Put32(b, off + 13, w.reserve[0]);
    Put32(b, off + 17, w.reserve[1]);
    Put32(b, off + 21, uint32_t(w.person));
    Put32(b, off + 25, uint32_t(w.shotCounter));
    b[off + 29] = w.hudIcon;
    b[off + 30] = w.slotOption;
}
void GetWeaponSlot(const std::vector<uint8_t>& b, std::size_t off, HeroWeaponSlot& w)
{
    w.owned = b[off];
    w.toolId = int32_t(Get32(b, off + 1));
    w.clip[0] = Get32(b, off + 5);
    w.clip[1] = Get32(b, off + 9);
    w.reserve[0] = Get32(b, off + 13);
    w.reserve[1] = Get32(b, off + 17);
    w.person = int32_t(Get32(b, off + 21));
    w.shotCounter = int32_t(Get32(b, off + 25));
    w.hudIcon = b[off + 29];
    w.slotOption = b[off + 30];
}
// The first ten slots of every group, group by group.
std::size_t WeaponBlockOffset(std::size_t base, int group, int slot)
{
    // Group 2, slot 3 is entry 23 and starts 828 bytes behind the base; for the slots in hand that
    // is 2767 + 828 = 3595. Group and slot are not checked, so s must stay below ten.
    return base + std::size_t(group * kSaveSavedSlotsPerGroup + slot) * kSaveWeaponEntrySize;
}

// ---- level state ----
constexpr int kSavePersonBlockSize = 328, kSavePersonEntryUnit = 8, kSaveToolRecordSize = 1056,
              kSaveNakBlockSize = 1088, kSaveTriggerRecordSize = 1440, kSaveTimedEventRecordSize = 24,
              kSaveVolumeRecordSize = 932, kSaveNakLightRecordSize = 548, kSaveVoiceRecordSize = 352,
              kSaveMusicTrackSize = 412, kSaveAviTextureSize = 524;
// The main hero controller's values between the effect switches and the rain value: its saved part without
// the lantern switch, which leads section 15's flashlight bytes.
constexpr std::size_t kSaveControllerBytes = 12 + 1 + 1 + 4 + 16 + 2 * 56 + 16;
// The parts add up to 162 bytes, and the lantern switch in front makes 163. ParseLevelState reads
// both pieces into one array of the controller's own size, so a change of that size must stop the
// build here.
static_assert(kSaveControllerBytes + 1 == kHeroControllerSavedBytes);
static_assert(kSaveNakLightRecordSize == kMapLightSize);

// ---- the person block: the run-time state of a person record that a restore puts back ----
// Both directions walk the same list of fields; the block is padded with zeros to its fixed size.
template <typename Visit> void PersonBlockFields(Person& p, Visit&& f)
{
    // The order and sizes in this list are the file format, so a change here needs a new
    // kSaveFormatVersion. A channel takes 45 bytes and the other fields 194, which makes 284 of
    // the block's 328 with two channels. The visitors copy without a bound, so the sum must stay
    // within the block.
    f(&p.position, 12), f(&p.yaw, 4), f(&p.animBank, 4);
    for (int c = kChannelA; c <= kChannelB; ++c) {
        PersonAnimChannel& a = p.channels[c];
        f(&a.anim, 4), f(&a.prevAnim, 4), f(&a.frame, 4), f(&a.lastFrame, 4), f(&a.blending, 1);
        f(&a.blendFromFrame, 4), f(&a.blendToFrame, 4), f(&a.blendOnChange, 1), f(&a.blendWeight, 4);
        f(&a.blendRate, 4), f(&a.fading, 1), f(&a.fadeRunning, 1), f(&a.fadeWeight, 4), f(&a.fadeRate, 4);
        f(&a.finished, 1);
    }
    f(&p.enabled, 1), f(&p.draw, 1), f(&p.inUse, 1), f(&p.excluded, 1), f(&p.isDead, 1);
    f(&p.boxMin, 12), f(&p.boxMax, 12);
    f(&p.health, 4), f(&p.maxHealth, 4), f(&p.deathTime, 4), f(&p.moveState, 1), f(&p.moveSpeed, 4);
    f(&p.group, 4), f(&p.attitudeToHero, 4), f(&p.weaponClip, 8), f(&p.weaponReserve, 8), f(&p.weaponAmmo, 4);
    f(&p.armor, 4), f(&p.facingDirection, 12), f(&p.goalPoint, 12), f(&p.currentWaypoint, 4);
    f(&p.previousWaypoint, 4), f(&p.goalWaypoint, 4), f(&p.routing, 1), f(&p.burnState, 1), f(&p.actionState, 1);
    f(&p.handedness, 1), f(&p.homePosition, 12), f(&p.spawnPosition, 12), f(&p.aimPitch, 4);
    f(&p.deathCounter, 4), f(&p.prevPosition, 12), f(&p.pushVelocity, 12);
}

constexpr std::size_t kSavePersonToolListSize = sizeof(ToolEntry) * kPersonToolEntryCount;
constexpr std::size_t kSavePersonTableSize = sizeof(PersonToolState);
// The 328 at the end is the block of PersonBlockFields with its padding, the same number that goes
// into the file as kSavePersonBlockSize.
constexpr std::size_t kSavePersonRecordSize = kSavePersonToolListSize + kSavePersonTableSize + 328;

void WritePersonRecord(std::vector<uint8_t>& out, const Person* person)
{
    const std::size_t start = out.size();
    // The record is added at full size and zeroed first. An empty table entry thus still takes its
    // place, and record i stays person i when it is read back. The pointer taken below stays valid
    // because the vector does not grow again in this function.
    out.resize(start + kSavePersonRecordSize, 0);
    if (!person)
        return; // an empty slot of the table
    // PersonBlockFields takes a Person it may change, because the restore shares it. The visitor
    // here takes const pointers and only copies out of them.
    Person& p = const_cast<Person&>(*person);
    uint8_t* at = out.data() + start;
    std::memcpy(at, p.toolEntries, kSavePersonToolListSize);
    std::memcpy(at + kSavePersonToolListSize, &p.toolState, kSavePersonTableSize);
    std::size_t pos = kSavePersonToolListSize + kSavePersonTableSize;
    PersonBlockFields(p, [&](const void* field, std::size_t n) {
        std::memcpy(at + pos, field, n);
        pos += n;
    });
}

void ReadPersonRecord(const uint8_t* record, Person& p)
{
    // The caller must pass a record of kSavePersonRecordSize bytes, as ReadRecords delivers them.
    // Fields outside the tool list, the tool table and the block keep the values the person
    // already has.
    std::memcpy(p.toolEntries, record, kSavePersonToolListSize);
    std::memcpy(&p.toolState, record + kSavePersonToolListSize, kSavePersonTableSize);
    std::size_t pos = kSavePersonToolListSize + kSavePersonTableSize;
    PersonBlockFields(p, [&](void* field, std::size_t n) {
        std::memcpy(field, record + pos, n);
        pos += n;
    });
}

// ---- the Nak model block: spans of the 9100-byte record (the path and motion state, the placement, the
// flags, health and fire, the knock state and the texture scroll offsets), 1088 bytes in all ----
struct NakSpan {
    std::size_t offset, size;
};
// The table's order is the order in the file: the position span starts at byte 256 of a block, the
// motion span at 316. BuildLevelState and ApplyLevelState both walk it, so they cannot drift
// apart, but a reordering makes older files wrong without changing their size.
constexpr NakSpan kNakBlockSpans[] = { { nakoff::kMoveType, 256 }, { nakoff::kPosition, 60 }, { nakoff::kMotion, 20 },
    { 0, 12 }, { nakoff::kBurning, 12 }, { nakoff::kAngles, 12 }, { nakoff::kHealth, 44 }, { nakoff::kSeekTarget, 28 },
    { nakoff::kDestroyed, 8 }, { nakoff::kBoundsPosition, 24 }, { nakoff::kWorldMatrix, 64 }, { nakoff::kKnocked, 36 },
    { nakoff::kScrollOffsetU, 256 }, { nakoff::kScrollOffsetV, 256 } };
constexpr std::size_t NakBlockSize()
{
    std::size_t n = 0;
    for (const NakSpan& s : kNakBlockSpans)
        n += s.size;
    return n;
}
static_assert(NakBlockSize() == 1088);

// ---- a level sound emitter's voice: where it plays, how loud and whether it runs (352 bytes) ----
constexpr std::size_t kSaveVoiceNameOffset = 0, kSaveVoiceStateOffset = 128;

void WriteVoiceRecord(std::vector<uint8_t>& out, int voice)
{
    const std::size_t start = out.size();
    // A voice that is missing still gives 352 bytes of zeros, so that the records stay in step
    // with the sound emitters.
    out.resize(start + 352, 0);
    SoundSample* s = GetVoiceIfSoundOn(voice) >= 0 ? GetSoundSample(voice) : nullptr;
    if (!s)
        return;
    uint8_t* at = out.data() + start;
    std::memcpy(at + kSaveVoiceNameOffset, s->name, sizeof s->name);
    at[kSaveVoiceNameOffset + sizeof s->name - 1] = 0;
    ByteWriter w;
    for (float v : s->position)
        w.F32(v);
    for (float v : s->velocity)
        w.F32(v);
    w.I32(int32_t(s->buffer->GetStatus()));
    w.I32(int32_t(s->buffer->GetCurrentPosition()));
    w.I32(s->buffer->GetVolume());
    // The state is 24 bytes of position and velocity, 12 of buffer state and these four flags, 40
    // in all. The last one is written as 1 and tells ReadVoiceRecord apart from a record that was
    // left zero.
    w.U8(s->playRequested), w.U8(s->started), w.U8(s->restart), w.U8(1);
    std::memcpy(at + kSaveVoiceStateOffset, w.bytes.data(), w.bytes.size());
}

// Gives the voice its saved place, volume and play state; nothing for a record written without a voice.
void ReadVoiceRecord(const uint8_t* record, int voice)
{
    ByteReader r { record + kSaveVoiceStateOffset, 352 - kSaveVoiceStateOffset };
    float position[3], velocity[3];
    for (float& v : position)
        v = r.F32();
    for (float& v : velocity)
        v = r.F32();
    const uint32_t status = uint32_t(r.I32());
    const uint32_t cursor = uint32_t(r.I32());
    const int32_t volume = r.I32();
    const uint8_t playRequested = r.U8(), started = r.U8(), restart = r.U8(), written = r.U8();
    SoundSample* s = GetSoundSample(voice);
    // All fields have been read by now, but nothing has been changed yet. The marker is zero for
    // an emitter that had no voice when the game was saved, and the present voice is then left
    // alone.
    if (!written || !s)
        return;
    std::copy(position, position + 3, s->position);
    std::copy(velocity, velocity + 3, s->velocity);
    s->playRequested = playRequested;
    s->started = started;
    s->restart = restart;
    if (s->buffer->Is3D()) {
        s->buffer->SetPosition(position[0], position[1], position[2]);
        s->buffer->SetVelocity(velocity[0], velocity[1], velocity[2]);
    }
    // Volume and cursor are set before Play, so that the sound resumes at its saved place and
    // loudness. A voice that was not playing gets both values too but is not started.
    s->buffer->SetVolume(volume);
    s->buffer->SetCurrentPosition(cursor);
    if (status & audio::kStatusPlaying)
        s->buffer->Play((status & audio::kStatusLooping) != 0);
}

// ---- a static model of the main map: its script switch, the level of detail drawn and its spatial node ----
struct StaticModelState {
    uint8_t enabled;
    int32_t currentLod;
    int32_t node;
};
constexpr std::size_t kSaveStaticModelSize = 1 + 4 + 4;

// Holds a whole level state between reading and applying. ParseLevelState fills it without
// touching the game, so a damaged file is refused before anything has changed, and CheckSaveSlot
// can use the same parser as a mere test. It is large, so callers put it on the heap.
struct ParsedLevelState {
    int32_t counters[kGameFlagCount];
    int32_t localFlags[kGameFlagCount / 2];
    std::vector<std::vector<uint8_t>> persons; // tool list, table and block, whole
    std::vector<std::vector<uint8_t>> tools; // whole records
    std::vector<std::array<uint8_t, 2>> portals; // enabled, off
    std::vector<std::vector<uint8_t>> naks; // blocks
    std::vector<std::array<uint8_t, 4>> smokeStates;
    std::vector<std::array<float, 3>> smokePositions;
    std::vector<uint8_t> emitterStates;
    std::vector<std::vector<uint8_t>> voices; // one per level sound emitter
    std::vector<StaticModelState> statics;
    std::vector<std::vector<uint8_t>> lights; // the world lights' records, whole
    std::vector<std::vector<uint8_t>> triggers; // whole records
    TimedTriggerEvent events[kTimedTriggerEventCount];
    std::vector<std::vector<uint8_t>> volumes; // whole records; bytes 0 and 1 are the removed and enabled bytes
    uint8_t overlay, sunRays, flashlightOn;
    uint8_t controller[kHeroControllerSavedBytes]; // the lantern switch, then section 16
    float overlayColour[3], sunRaysForce, sunRaysLen;
    int32_t rain;
    std::vector<uint8_t> music; // the level music section as SaveLevelMusic wrote it
    std::vector<uint8_t> aviTextures; // the AVI texture section as SaveAviTextures wrote it
};

// count records of size bytes each, read whole; a negative count, or more records than the bytes left hold, spoils
// the read.
void ReadRecords(ByteReader& r, int32_t count, std::size_t size, std::vector<std::vector<uint8_t>>& out)
{
    out.clear();
    // The test comes before any record is allocated, so a wrong count cannot ask for memory. Two
    // records of 1088 bytes need 2176, so with 2000 bytes left the read is spoilt and the loop
    // does not run.
    if (count < 0 || uint64_t(count) * size > r.size - r.pos)
        r.ok = false;
    for (int32_t i = 0; i < count && r.ok; ++i) {
        out.emplace_back(size);
        r.Raw(out.back().data(), size);
    }
}

bool ParseLevelState(const std::vector<uint8_t>& bytes, ParsedLevelState& s)
{
    // Sections carry no names, so they must be read in exactly the order in which BuildLevelState
    // writes them. The record sizes between them serve as checkpoints: once the reader is out of
    // step, an Expect is likely to meet the wrong number, and the final comparison with the file's
    // end closes the rest.
    ByteReader r { bytes.data(), bytes.size() };
    for (int32_t& v : s.counters)
        v = r.I32();
    for (int32_t& v : s.localFlags)
        v = r.I32();
    const int32_t persons = r.I32();
    r.Expect(kSavePersonBlockSize);
    r.Expect(kSavePersonEntryUnit);
    // The table limits are checked apart from the bytes left, since a file could hold more records
    // than the table has places.
    if (persons > kMaxPersons)
        r.ok = false;
    ReadRecords(r, persons, kSavePersonRecordSize, s.persons);
    const int32_t tools = r.I32();
    r.Expect(kSaveToolRecordSize);
    if (tools > kMaxWorldTools)
        r.ok = false;
    ReadRecords(r, tools, kSaveToolRecordSize, s.tools);
    const int32_t portals = r.Count(2);
    s.portals.resize(std::size_t(portals));
    for (auto& p : s.portals)
        r.Raw(p.data(), 2);
    const int32_t naks = r.I32();
    r.Expect(kSaveNakBlockSize);
    ReadRecords(r, naks, kSaveNakBlockSize, s.naks);
    const int32_t triggers = r.I32();
    r.Expect(kSaveTriggerRecordSize);
    ReadRecords(r, triggers, kSaveTriggerRecordSize, s.triggers);
    r.Expect(kSaveTimedEventRecordSize);
    for (TimedTriggerEvent& e : s.events) {
        e.inUse = r.I32();
        e.kind = r.I32();
        e.target = r.I32();
        e.value = r.I32();
        e.stamp = r.F32();
        e.remaining = r.F32();
    }
    const int32_t volumes = r.I32();
    r.Expect(kSaveVolumeRecordSize);
    ReadRecords(r, volumes, kSaveVolumeRecordSize, s.volumes);
    // An emitter takes 16 bytes: four state bytes and three floats. The states of all emitters
    // come first and the positions after them, so the count is checked against both parts at once.
    const int32_t smokes = r.Count(16);
    s.smokeStates.resize(std::size_t(smokes));
    s.smokePositions.resize(std::size_t(smokes));
    for (auto& st : s.smokeStates)
        r.Raw(st.data(), 4);
    for (auto& at : s.smokePositions)
        for (float& v : at)
            v = r.F32();
    // The count covers an enable byte here and a voice record of 352 bytes further on, so both are
    // demanded at once. The static models and lights lie between the two parts, and the same count
    // is used again for the voices.
    const int32_t sounds = r.Count(1 + kSaveVoiceRecordSize);
    s.emitterStates.resize(std::size_t(sounds));
    if (sounds)
        r.Raw(s.emitterStates.data(), std::size_t(sounds));
    const int32_t statics = r.Count(kSaveStaticModelSize);
    s.statics.resize(std::size_t(statics));
    for (StaticModelState& m : s.statics) {
        m.enabled = r.U8();
        m.currentLod = r.I32();
        m.node = r.I32();
    }
    const int32_t lights = r.I32();
    r.Expect(kSaveNakLightRecordSize);
    ReadRecords(r, lights, kSaveNakLightRecordSize, s.lights);
    r.Expect(kSaveVoiceRecordSize);
    ReadRecords(r, sounds, kSaveVoiceRecordSize, s.voices);
    s.overlay = r.U8();
    for (float& c : s.overlayColour)
        c = r.F32();
    s.sunRays = r.U8();
    r.Skip(16); // the sun rays' running state
    s.sunRaysForce = r.F32();
    // The controller's saved bytes are split in the file: the first one stands before the
    // flashlight byte, and the other 162 follow the length of the sun rays. The array puts them
    // together again for ReadSavedState.
    s.controller[0] = r.U8();
    s.flashlightOn = r.U8();
    s.sunRaysLen = r.F32();
    r.Raw(s.controller + 1, kSaveControllerBytes);
    s.rain = r.I32();
    // The section is kept as raw bytes, with its count and record size, because ApplyLevelState
    // hands it to LoadLevelMusic as if it were a file. The start is therefore noted before the
    // count is read.
    const std::size_t musicStart = r.pos;
    const int32_t tracks = r.I32();
    r.Expect(kSaveMusicTrackSize);
    // A negative count would turn into a huge size when converted, so it skips nothing here and is
    // refused at the end of the function.
    r.Skip(std::size_t(std::max(tracks, 0)) * kSaveMusicTrackSize);
    // After a failed read the position no longer marks the section's end, so the bytes are copied
    // only while the read is good.
    if (r.ok)
        s.music.assign(bytes.begin() + long(musicStart), bytes.begin() + long(r.pos));
    const std::size_t aviStart = r.pos;
    const int32_t avis = r.I32();
    r.Expect(kSaveAviTextureSize);
    r.Skip(std::size_t(std::max(avis, 0)) * kSaveAviTextureSize);
    if (r.ok)
        s.aviTextures.assign(bytes.begin() + long(aviStart), bytes.begin() + long(r.pos));
    // ReadRecords has already spoilt the read for negative record counts. The track and AVI counts
    // went through max and would otherwise pass as zero.
    if (tools < 0 || naks < 0 || triggers < 0 || volumes < 0 || lights < 0 || tracks < 0 || avis < 0)
        return false;
    // A file with bytes behind its last section is not one of ours.
    return r.ok && r.pos == bytes.size();
}

// ---- the slot's list of files with their sizes and checksums ----
// The format number of this build's saves: in "last.sav" (in a field nothing else uses) and in the list.
constexpr uint32_t kSaveFormatVersion = 3;
// The scene skip takes 13 bytes from 20853, so this field starts right behind it. CheckLastSav and
// CheckManifest both demand the exact number, so raising it makes every earlier save refused;
// there is no conversion.
constexpr std::size_t kOffFormatVersion = 20866;
const char* const kSaveManifestName = "slot.sum";
constexpr std::size_t kSaveMaxManifest = 1u << 20;

uint32_t Checksum(const std::vector<uint8_t>& bytes)
{
    // crc32 takes its length as an unsigned int, so the bytes go in pieces of at most 1 GiB, each
    // continuing from the last value. An empty file gives 0.
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const uInt n = uInt(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        crc = crc32(crc, bytes.data() + done, n);
        done += n;
    }
    return uint32_t(crc);
}

bool WriteManifest(const fs::path& folder)
{
    std::string text = "slot " + std::to_string(kSaveFormatVersion) + "\n";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The list cannot hold its own checksum, so it leaves itself out. This also skips a list
        // that came along with the files copied from another slot; that one is overwritten at the
        // end.
        if (!fs::is_regular_file(it->symlink_status(ec)) || it->path().filename() == kSaveManifestName)
            continue;
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(it->path(), bytes))
            return false;
        char line[64];
        // A line is the size in decimal, the checksum as eight hex digits and the path with
        // forward slashes, so the line of "last.sav" starts with 20927. CheckManifest parses
        // exactly this form.
        std::snprintf(line, sizeof line, "%zu %08" PRIx32 " ", bytes.size(), Checksum(bytes));
        text += line + fs::relative(it->path(), folder, ec).generic_string() + "\n";
    }
    return !ec && WriteFileReplacing((folder / kSaveManifestName).string(), text.data(), text.size());
}

// Every file the list names is there with its size and checksum, and the list is of this build.
bool CheckManifest(const fs::path& folder, std::string& fault)
{
    // On failure, fault receives the name to log: the list itself when it is unreadable or
    // malformed, otherwise the listed file that does not match.
    std::vector<uint8_t> raw;
    if (!ReadWholeFile(folder / kSaveManifestName, raw, kSaveMaxManifest)) {
        fault = kSaveManifestName;
        return false;
    }
    const std::string text(raw.begin(), raw.end());
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        // WriteManifest ends each line with a line break, so a last line without one shows that
        // the list was cut.
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            fault = kSaveManifestName; // cut short
            return false;
        }
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            first = false;
            if (line != "slot " + std::to_string(kSaveFormatVersion)) {
                fault = kSaveManifestName;
                return false;
            }
            continue;
        }
        unsigned long long size = 0;
        unsigned crc = 0;
        int consumed = 0;
        // The %n is not counted in sscanf's result, so a full match gives 2. consumed stays 0 when
        // the parse stops early, and otherwise marks where the path begins; taking the rest of the
        // line keeps spaces inside a name.
        if (std::sscanf(line.c_str(), "%llu %8x %n", &size, &crc, &consumed) != 2 || consumed <= 0) {
            fault = kSaveManifestName;
            return false;
        }
        const std::string rel = line.substr(std::size_t(consumed));
        // The path is joined to the slot folder, so it has to stay below it. The test is coarse:
        // two dots anywhere in the name are refused, even inside a longer word.
        if (rel.empty() || rel.front() == '/' || rel.find("..") != std::string::npos) {
            fault = kSaveManifestName;
            return false;
        }
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(folder / rel, bytes) || bytes.size() != size || Checksum(bytes) != crc) {
            fault = rel;
            return false;
        }
    }
    // An empty list has no first line and so no format number; it is refused too.
    if (first)
        fault = kSaveManifestName;
    return !first;
}

} // namespace

// ---- paths ----
std::string SlotFolder(int slot)
{
    // The other slot functions build their paths on this one, so its tests decide where files are
    // written, renamed and deleted. Each refusal gives an empty string, which callers must test
    // before they add a name to it.
    if (slot < 0 || slot > 999) {
        LOG_ERROR("Save slot %d is outside 0..999", slot);
        return {};
    }
    const std::string root = Normalised(SaveRoot);
    const std::string profiles = GetUserDataDir() + "Profile/";
    // The root must begin with the profiles folder, hold at least one character behind it and end
    // in a slash. With the profiles in "data/Profile/", the root "data/Profile/hero/" passes and
    // slot 3 becomes "data/Profile/hero/save003/", while "data/Profile/" itself is refused.
    if (root.size() <= profiles.size() + 1 || root.compare(0, profiles.size(), profiles) != 0 || root.back() != '/') {
        // An empty root is refused without a log entry; a root that points elsewhere is reported.
        if (!root.empty())
            LOG_ERROR("The save folder \"%s\" is not a player's folder of the profiles; nothing is saved there",
                root.c_str());
        return {};
    }
    const std::string name = root.substr(profiles.size(), root.size() - profiles.size() - 1);
    // A dot, two dots or a further slash would lead out of the player's folder or below it. Bytes
    // under 0x20 are refused as well; bytes from 0x80 pass because of the cast, so UTF-8 names are
    // possible.
    if (name == "." || name == ".." || name.find('/') != std::string::npos
        || std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        LOG_ERROR("The player's folder \"%s\" is not a plain folder name; nothing is saved there", name.c_str());
        return {};
    }
    return root + SlotName(slot) + "/";
}

std::string LevelStatePath(const std::string& slotFolder, const char* levelName)
{
    if (slotFolder.empty() || !levelName)
        return {};
    // The name "Levels\demo\demo.map" becomes "Levels/demo/demo.map", loses its first seven
    // characters and ends as "demo/demo.sav" below the slot folder. Slashes are unified first,
    // because the prefix test and the checks below know just the forward one.
    std::string rel = Normalised(std::string(levelName, strnlen(levelName, 512)));
    if (StartsWithNoCase(rel, "levels/"))
        rel.erase(0, 7);
    if (rel.size() > 256)
        rel.resize(256);
    while (rel.find("//") != std::string::npos)
        rel.erase(rel.find("//"), 1);
    // At least four characters are needed, as the last three are replaced by "sav". A leading
    // slash or a colon would make the path absolute or name a drive.
    if (rel.size() < 4 || rel.front() == '/' || rel.find(':') != std::string::npos)
        return {};
    for (std::size_t start = 0; start <= rel.size();) {
        std::size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        const std::string part = rel.substr(start, end - start);
        // Only a part that is exactly two dots is refused, so a name such as "a..b" passes. The
        // loop also looks at the part behind the last slash: there end is the string's size, and
        // the next start lies beyond it.
        if (part == "..")
            return {};
        start = end + 1;
    }
    rel.replace(rel.size() - 3, 3, "sav");
    return slotFolder + rel;
}

// ---- RLE ----
std::vector<uint8_t> RlePack(const uint8_t* data, std::size_t size)
{
    // The packed form starts with the unpacked length in four bytes. Then come blocks with a
    // header byte: 0x80 and above repeat the next byte header - 127 times, lower ones are followed
    // by header + 1 plain bytes. The bytes 5 5 5 7 give the length 4, then 82 05 and 00 07 in hex.
    ByteWriter w;
    w.I32(int32_t(size));
    std::size_t i = 0;
    while (i < size) {
        if (i + 1 < size && data[i] == data[i + 1]) {
            std::size_t run = 1;
            while (i + run < size && run < 128 && data[i + run] == data[i])
                ++run;
            // A run is 2 to 128 bytes long, so the header lies between 129 and 255. Longer runs
            // are split by the outer loop.
            w.U8(uint8_t(run + 127));
            w.U8(data[i]);
            i += run;
            continue;
        }
        std::size_t count = 0;
        while (i + count < size && count < 128) {
            // The plain block stops before two equal bytes, so that they start a run of their own.
            // The first byte was already found not to start a pair, so at least one byte is taken
            // and the outer loop moves on.
            if (count > 0 && i + count + 1 < size && data[i + count] == data[i + count + 1])
                break;
            ++count;
        }
        w.U8(uint8_t(count - 1));
        w.Raw(data + i, count);
        i += count;
    }
    // The vector is a member of a local object, which a plain return would copy; the move avoids
    // that.
    return std::move(w.bytes);
}

bool RleUnpack(const uint8_t* packed, std::size_t size, std::vector<uint8_t>& out)
{
    ByteReader r { packed, size };
    const uint32_t length = uint32_t(r.I32());
    // The length comes from the file and is checked before memory is reserved for it. A negative
    // number turns into a very large unsigned one and fails here too.
    if (!r.ok || length > kSaveMaxUnpackedLevelState)
        return false;
    out.clear();
    out.reserve(length);
    while (r.pos < size) {
        const uint8_t h = r.U8();
        if (h >= 0x80) {
            const uint8_t b = r.U8();
            // Header 0x82 gives 0x82 - 0x80 + 1 = 3 copies. Header 0x80 means one copy; RlePack
            // does not write it, but it is accepted.
            const std::size_t n = std::size_t(h - 0x80) + 1;
            if (!r.ok || out.size() + n > length)
                return false;
            out.insert(out.end(), n, b);
        } else {
            const std::size_t n = std::size_t(h) + 1;
            // The plain bytes are copied straight from the source and not through the reader, so
            // the bytes left are tested by hand and the position is moved by hand.
            if (n > size - r.pos || out.size() + n > length)
                return false;
            out.insert(out.end(), packed + r.pos, packed + r.pos + n);
            r.pos += n;
        }
    }
    // A stream that ends early gives fewer bytes than announced and is refused, just as one that
    // would give more is stopped above.
    return r.ok && out.size() == length;
}

bool RleFilePack(const std::string& path)
{
    // The packed form replaces the file under the same name and nothing marks it as packed, so a
    // second call would pack it again.
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    const std::vector<uint8_t> packed = RlePack(bytes.data(), bytes.size());
    return WriteFileReplacing(path, packed.data(), packed.size());
}

bool RleFileUnpack(const std::string& path, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> packed;
    if (!ReadWholeFile(path, packed))
        return false;
    return RleUnpack(packed.data(), packed.size(), out);
}

// ---- files and slots ----
void SetSaveFileOpener(SaveFileOpener opener)
{
    g_opener = opener;
}

bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size)
{
    // The bytes go into a temporary beside the target, so that the rename stays on one file system
    // and the old file is whole until the new one is complete.
    const std::string temp = path + ".tmp";
    std::FILE* f = OpenForWriting(temp);
    if (!f) {
        LOG_ERROR("Save file \"%s\" cannot be created", temp.c_str());
        return false;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Each step puts its own result first and the earlier one last, so the flush and the close run
    // even after a failed write. The flush must come before the sync, which can act just on bytes
    // that have left the stream's buffer.
    ok = std::fflush(f) == 0 && ok;
    // The bytes are on the disk before the new name points at them: a crash then leaves the old file or the new.
    ok = ok && os::SyncFile(f);
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    // On POSIX systems a rename replaces an existing file in one step, so a reader finds either
    // the old or the new contents.
    if (ok)
        fs::rename(temp, path, ec);
    if (!ok || ec) {
        fs::remove(temp, ec);
        LOG_ERROR("Save file \"%s\" could not be written (disk full or not writable)", path.c_str());
        return false;
    }
    // And so is the rename.
    if (!os::SyncFolder(fs::path(path).parent_path().string()))
        LOG_ERROR("Save file \"%s\": its folder could not be synced to the disk", path.c_str());
    return true;
}

void DeleteSaveSlot(int slot)
{
    const std::string base = SlotBase(slot);
    if (base.empty())
        return;
    // A slot left as ".old" is brought back first and then emptied. Otherwise a later RecoverSlot
    // would find it beside the missing slot and revive the deleted save.
    RecoverSlot(base);
    std::error_code ec;
    std::vector<fs::path> files;
    // The files are collected first and removed afterwards, because the standard leaves open what
    // an iterator shows when entries vanish during the walk. The folders themselves stay.
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec))
            files.push_back(it->path());
    for (const fs::path& p : files)
        fs::remove(p, ec);
}

void RecoverSaveSlot(int slot)
{
    const std::string base = SlotBase(slot);
    if (!base.empty())
        RecoverSlot(base);
}

bool CopySaveSlot(int destination, int source)
{
    // Copies over whatever the destination holds: files of the same name are replaced, others
    // stay, and a failure can leave a mixture. ReplaceSaveSlot is the one that swaps a slot as a
    // whole.
    const std::string to = SlotBase(destination), from = SlotBase(source);
    if (to.empty() || from.empty())
        return false;
    RecoverSlot(to);
    RecoverSlot(from);
    if (!CopyFolderFiles(from, to)) {
        LOG_ERROR("Save slot %d could not be copied into slot %d", source, destination);
        return false;
    }
    return true;
}

bool ReplaceSaveSlot(int destination, int source)
{
    const std::string to = SlotBase(destination), from = SlotBase(source);
    if (to.empty() || from.empty())
        return false;
    RecoverSlot(to);
    RecoverSlot(from);
    const std::string staging = to + ".new";
    // RecoverSlot has just removed any earlier ".new", so the staging folder ends up with the
    // source's files and no others. The swap runs only after a complete copy, which is why a
    // failure leaves the destination as it was.
    if (!CopyFolderFiles(from, staging) || !SwapIntoSlot(to, staging)) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        LOG_ERROR(
            "Save slot %d could not be copied into slot %d; slot %d is unchanged", source, destination, destination);
        return false;
    }
    return true;
}

std::vector<uint8_t> BuildLastSav()
{
    // The buffer starts as zeros, so gaps between the fields are written as zeros.
    std::vector<uint8_t> b(kLastSavSize, 0);
    // At most 31 characters go into the 32 bytes, so the name keeps a zero at its end. The level
    // path follows at 32 and ends before 540. The fields up to LevelCounters[0] are the ones
    // LoadGameFromSlot takes; the later ones are for ReadSavedGameBody.
    std::memcpy(&b[0], PlayerName, strnlen(PlayerName, 31));
    std::memcpy(&b[32], LevelName, strnlen(LevelName, 508));
    Put32(b, 540, uint32_t(LevelLoader.levelNameLine));
    PutF(b, 544, GameTime);
    PutF(b, 548, float(FrameTiming.realTimeSum));
    PutF(b, 552, GameClock.year);
    PutF(b, 556, GameClock.month);
    PutF(b, 560, GameClock.day);
    PutF(b, 564, GameClock.hour);
    PutF(b, 568, GameClock.minute);
    Put32(b, 572, uint32_t(LevelCounters[0]));
    Put32(b, kOffDifficult, uint32_t(Difficulty));
    PutF(b, kOffHeroEffectValues, HeroStamina);
    PutF(b, kOffHeroEffectValues + 4, LastRegenTime);
    PutF(b, kOffHeroEffectValues + 8, HeroTimedEffectOffset[0]);
    PutF(b, kOffHeroEffectValues + 12, HeroTimedEffectOffset[1]);
    Put32(b, kOffWeaponGroup, uint32_t(HeroWeaponSlots.group));
    Put32(b, kOffWeaponGroup + 4, uint32_t(HeroWeaponSlots.slot));
    PutF(b, kOffViewAngles, HeroYaw);
    PutF(b, kOffViewAngles + 4, HeroPitch);
    if (const Person* hero = MainHeroPerson())
        std::memcpy(&b[kOffHeroTools], hero->toolEntries, sizeof hero->toolEntries);
    PutF(b, kOffHeroPosition, HeroPosition.x);
    PutF(b, kOffHeroPosition + 4, HeroPosition.y);
    PutF(b, kOffHeroPosition + 8, HeroPosition.z);
    b[kOffCrouch] = HeroCrouched;
    Put32(b, kOffWeaponEntrySize, kSaveWeaponEntrySize);
    // The set in use keeps the slots in hand; both sets follow further on.
    auto sets = std::make_unique<HeroWeaponSlot[]>(
        std::size(HeroWeaponSetStore) * kHeroWeaponGroups * kSaveSavedSlotsPerGroup);
    const auto set = [&](int n, int g, int s) -> HeroWeaponSlot& {
        return sets[std::size_t((n * kHeroWeaponGroups + g) * kSaveSavedSlotsPerGroup + s)];
    };
    // The stored copy of the set in use may be behind the slots in hand. The sets are therefore
    // copied, and the loop below puts the current slots over the one in use; the stored sets
    // themselves are not changed by saving.
    for (int n = 0; n < kHeroWeaponSets; ++n)
        for (int g = 0; g < kHeroWeaponGroups; ++g)
            for (int s = 0; s < kSaveSavedSlotsPerGroup; ++s)
                set(n, g, s) = HeroWeaponSetStore[n][g][s];
    const int inUse = HeroWeaponSet != 0 ? 1 : 0;
    for (int g = 0; g < kHeroWeaponGroups; ++g)
        for (int s = 0; s < kSaveSavedSlotsPerGroup; ++s) {
            PutWeaponSlot(b, WeaponBlockOffset(kOffWeaponSlots, g, s), HeroWeaponSlots.slots[g][s]);
            set(inUse, g, s) = HeroWeaponSlots.slots[g][s];
        }
    // The weapon in hand, as the slots give it (the restore takes it from the slots again).
    if (HeroWeaponSlots.group >= 0 && HeroWeaponSlots.group < kHeroWeaponGroups && HeroWeaponSlots.slot >= 0
        && HeroWeaponSlots.slot < kHeroWeaponGroupSlots)
        Put32(b, kOffCurrentWeaponId,
            uint32_t(HeroWeaponSlots.slots[HeroWeaponSlots.group][HeroWeaponSlots.slot].toolId));
    b[kOffTimedEffectRunning] = TimedEffectActive;
    Put32(b, kOffTimedEffectRunning + 1, uint32_t(TimedEffectIndex));
    // The effects are copied as raw memory, and CheckLastSav demands 40 here. The struct must keep
    // that size, or the game would refuse its own saves.
    Put32(b, kOffTimedEffectSize, sizeof(TimedEffectSlot));
    std::memcpy(&b[kOffTimedEffects], TimedEffectSlots, sizeof TimedEffectSlots);
    b[kOffMenuEscape] = MenuEscapeLocked;
    Put32(b, kOffRotDisabled, uint32_t(MainHeroRotDisabled));
    b[kOffMenuEscapeAgain] = MenuEscapeLocked;
    PutF(b, kOffHeroSpeedFactor, HeroSpeedFactor);
    b[kOffPauseSlowMotion] = PauseSlowMotion;
    PutF(b, kOffSlowMotionMult, SlowMotionMult);
    PutF(b, kOffBulletTimeScale, BulletTimeScale);
    Put32(b, kOffWeaponSet, uint32_t(HeroWeaponSet));
    Put32(b, kOffWeaponSetApplied, uint32_t(HeroWeaponSetApplied));
    Put32(b, kOffWeaponSetASize, kSaveWeaponEntrySize);
    Put32(b, kOffWeaponSetBSize, kSaveWeaponEntrySize);
    for (int g = 0; g < kHeroWeaponGroups; ++g)
        for (int s = 0; s < kSaveSavedSlotsPerGroup; ++s) {
            PutWeaponSlot(b, WeaponBlockOffset(kOffWeaponSetA, g, s), set(0, g, s));
            PutWeaponSlot(b, WeaponBlockOffset(kOffWeaponSetB, g, s), set(1, g, s));
        }
    b[kOffScreenQuake] = ScreenQuake.active;
    PutF(b, kOffScreenQuake + 1, ScreenQuake.startTime);
    PutF(b, kOffScreenQuake + 5, ScreenQuake.duration);
    PutF(b, kOffScreenQuake + 9, ScreenQuake.amplitude);
    Put32(b, kOffObjectiveSize, kSaveObjectiveEntrySize);
    for (int i = 0; i < kObjectiveCount; ++i) {
        // An entry is 12 bytes: two flag bytes, two zero bytes, the line in four, the kind in one
        // and three more zero bytes. ReadSavedGameBody uses the same offsets.
        const std::size_t off = kOffObjectives + std::size_t(i) * kSaveObjectiveEntrySize;
        b[off] = Objectives[i].active;
        b[off + 1] = Objectives[i].shown;
        Put32(b, off + 4, uint32_t(Objectives[i].line));
        b[off + 8] = Objectives[i].kind;
    }
    for (int i = 0; i < 3; ++i) {
        PutF(b, kOffCamera + 4 * std::size_t(i), CameraPosition[i]);
        PutF(b, kOffCamera + 12 + 4 * std::size_t(i), CameraLookAt[i]);
    }
    Put32(b, kOffSelectedObjective, uint32_t(SelectedObjective));
    b[kOffSceneSkip] = CutsceneSkipTarget.allowed;
    Put32(b, kOffSceneSkip + 1, uint32_t(CutsceneSkipTarget.owner));
    Put32(b, kOffSceneSkip + 5, uint32_t(CutsceneSkipTarget.trigger));
    Put32(b, kOffSceneSkip + 9, uint32_t(CutsceneSkipTarget.step));
    // Both calls must come before the two saved positions are written into the buffer just below.
    SaveMusicPosition();
    SaveAmbientPosition();
    Put32(b, kOffStreamPositions, uint32_t(SavedMusicPosition));
    Put32(b, kOffStreamPositions + 4, uint32_t(SavedAmbientPosition));
    b[kOffHeroUnderwater] = HeroUnderwater;
    PutF(b, kOffBreath, HeroBreath);
    b[kOffGreyScreen] = GreyScreen;
    PutF(b, kOffFov, Fov);
    Put32(b, kOffAmbient, uint32_t(AmbientColor));
    Put32(b, kOffFormatVersion, kSaveFormatVersion);
    return b;
}

bool CheckLastSav(const std::vector<uint8_t>& b)
{
    // The size is tested first, since Get32 does not check its offset. The record sizes after it
    // catch a file whose entries have another layout.
    if (b.size() != kLastSavSize || Get32(b, kOffWeaponEntrySize) != uint32_t(kSaveWeaponEntrySize)
        || Get32(b, kOffTimedEffectSize) != 40 || Get32(b, kOffWeaponSetASize) != uint32_t(kSaveWeaponEntrySize)
        || Get32(b, kOffWeaponSetBSize) != uint32_t(kSaveWeaponEntrySize) || Get32(b, kOffObjectiveSize) != 12
        || Get32(b, kOffFormatVersion) != kSaveFormatVersion)
        return false;
    const char* level = reinterpret_cast<const char*>(&b[32]);
    const std::size_t length = strnlen(level, 508);
    // The field has 508 bytes, so a length of 508 means that no zero was found within it.
    if (length == 508)
        return false; // a path must end inside its field
    // An empty path is a save made between levels; any other must stay inside a slot folder.
    return length == 0 || !LevelStatePath("/", level).empty();
}

std::vector<uint8_t> BuildLevelState()
{
    // Writes the sections that ParseLevelState reads, in the same order. Any section added,
    // removed or moved here must be changed there as well, and the format number raised.
    ByteWriter w;
    for (int32_t v : LevelCounters)
        w.I32(v);
    for (int i = 0; i < kGameFlagCount / 2; ++i)
        w.I32(LocalFlags[i]);
    const int persons = std::clamp(PersonCount, 0, kMaxPersons);
    w.I32(persons), w.I32(kSavePersonBlockSize), w.I32(kSavePersonEntryUnit);
    for (int i = 0; i < persons; ++i)
        WritePersonRecord(w.bytes, Models[i]);
    const int tools = std::clamp(int(NumTools), 0, kMaxWorldTools);
    w.I32(tools), w.I32(kSaveToolRecordSize);
    for (int i = 0; i < tools; ++i) {
        // The pointer is cleared in a copy, so the running tool keeps its body. The copy goes out
        // with the struct's full size, which has to equal the 1056 announced in front of the
        // records.
        Tool record = Tools[i];
        record.actor = nullptr; // a body lives only as long as the run
        w.Raw(&record, sizeof record);
    }
    w.I32(int32_t(LevelPortals.size()));
    for (const LevelPortal& p : LevelPortals)
        w.U8(p.enabled), w.U8(p.off);
    // Without a model table the section is still written with a count of zero, since the parser
    // expects it.
    const int naks = NakModels ? std::max(NakModelCount, 0) : 0;
    w.I32(naks), w.I32(kSaveNakBlockSize);
    for (int i = 0; i < naks; ++i)
        for (const NakSpan& span : kNakBlockSpans)
            w.Raw(NakModels[i].bytes + span.offset, span.size);
    w.I32(int32_t(Triggers.size())), w.I32(kSaveTriggerRecordSize);
    for (const Trigger& t : Triggers)
        w.Raw(t.record, kSaveTriggerRecordSize);
    // No count is written for the timed events, only the record size, because their table has a
    // fixed length on both sides.
    w.I32(kSaveTimedEventRecordSize);
    for (const TimedTriggerEvent& e : TimedTriggerEvents) {
        w.I32(e.inUse), w.I32(e.kind), w.I32(e.target), w.I32(e.value);
        w.F32(e.stamp), w.F32(e.remaining);
    }
    w.I32(int32_t(PVolumes.size())), w.I32(kSaveVolumeRecordSize);
    for (const PVolume& v : PVolumes) {
        uint8_t record[kSaveVolumeRecordSize];
        std::memcpy(record, v.record, sizeof record);
        // The removed and enabled switches live beside the record in the running game. They are
        // folded into its first two bytes here, and ApplyLevelState copies them out again.
        record[0] = v.removed;
        record[1] = v.enabled;
        w.Raw(record, sizeof record);
    }
    const uint32_t smokes = std::min<uint32_t>(NumSmokes, kMaxSmokeEmitters);
    w.I32(int32_t(smokes));
    for (uint32_t i = 0; i < smokes; ++i) {
        const SmokeEmitter* e = Smoke_Emitter[i].get();
        // A missing emitter is written as zeros, here and among the positions below, so that entry
        // i stays emitter i.
        w.U8(e ? e->active : 0), w.U8(e ? e->alwaysOn : 0), w.U8(e ? e->onPhase : 0);
        w.U8(e ? e->animateTexture : 0);
    }
    for (uint32_t i = 0; i < smokes; ++i) {
        const SmokeEmitter* e = Smoke_Emitter[i].get();
        w.F32(e ? e->position.x : 0.0f), w.F32(e ? e->position.y : 0.0f), w.F32(e ? e->position.z : 0.0f);
    }
    w.I32(int32_t(SoundEmitters.size()));
    for (const SoundEmitter& e : SoundEmitters)
        w.U8(e.enable);
    const std::vector<StaticMeshInstance>& statics = LevelMaps[0].staticMeshes;
    w.I32(int32_t(statics.size()));
    for (const StaticMeshInstance& m : statics)
        w.U8(m.enabled), w.I32(m.currentLod), w.I32(m.node);
    // The world lights (the map's, the Nak models' and those scripts added), without their run-time tail: the
    // query and its result belong to this run.
    const int32_t lights = std::max(WorldLightCount(), 0);
    w.I32(lights), w.I32(kSaveNakLightRecordSize);
    for (int32_t i = 0; i < lights; ++i) {
        const MapLight* light = GetWorldLight(i);
        // A light that cannot be fetched still fills its place with zeros. The tail behind the
        // kept part is zeroed as well, so a record comes to 548 bytes in both cases.
        if (light)
            w.Raw(light->bytes, maplight::kQuery);
        else
            w.Zeros(maplight::kQuery);
        w.Zeros(kSaveNakLightRecordSize - maplight::kQuery);
    }
    w.I32(kSaveVoiceRecordSize);
    // No count is written here: the parser uses the number of emitters from the enable bytes, so
    // this loop must walk the same table.
    for (const SoundEmitter& e : SoundEmitters)
        WriteVoiceRecord(w.bytes, e.voice);
    w.U8(Overlay);
    w.F32(OverlayR), w.F32(OverlayG), w.F32(OverlayB);
    w.U8(SunRays);
    w.Zeros(16); // the sun rays' running state
    w.F32(SunRaysForce);
    std::vector<uint8_t> controller;
    MainHero_Controller.WriteSavedState(&controller);
    // The resize makes sure that the first byte and the 162 behind it can be read below, even if
    // the controller wrote less.
    controller.resize(kHeroControllerSavedBytes);
    w.U8(controller[0]);
    w.U8(FlashlightOn);
    w.F32(SunRaysLen);
    w.Raw(controller.data() + 1, kSaveControllerBytes);
    w.I32(RainMode);
    // The level music writes its own section.
    char* music = nullptr;
    std::size_t musicSize = 0;
    // open_memstream gives a stream that grows in memory. Its pointer and size are dependable only
    // after a flush or close, so the stream is closed before the bytes are used, and the buffer
    // then has to be freed here.
    std::FILE* stream = open_memstream(&music, &musicSize);
    const bool musicOk = stream && SaveLevelMusic(stream);
    if (stream)
        std::fclose(stream);
    // Whatever a failed call wrote is dropped. An empty section with a count of zero and the
    // record size takes its place, so the parser still finds the next one and the save goes
    // through without music.
    if (musicOk)
        w.Raw(music, musicSize);
    else
        w.I32(0), w.I32(kSaveMusicTrackSize);
    std::free(music);
    char* avis = nullptr;
    std::size_t avisSize = 0;
    stream = open_memstream(&avis, &avisSize);
    const bool avisOk = stream && SaveAviTextures(stream);
    if (stream)
        std::fclose(stream);
    if (avisOk)
        w.Raw(avis, avisSize);
    else
        w.I32(0), w.I32(kSaveAviTextureSize);
    std::free(avis);
    return std::move(w.bytes);
}

bool ApplyLevelState(const std::vector<uint8_t>& bytes, bool restoreFlags)
{
    // The whole file is parsed before the first assignment, so a false result means that the level
    // has not been touched.
    auto parsed = std::make_unique<ParsedLevelState>();
    if (!ParseLevelState(bytes, *parsed))
        return false;
    // LoadSavedGame passes true while a saved game loads. On a return to a level left earlier, the
    // counters and local flags of the running game are kept instead of the older ones in the file.
    if (restoreFlags) {
        std::memcpy(LevelCounters, parsed->counters, sizeof parsed->counters);
        std::memcpy(LocalFlags, parsed->localFlags, sizeof parsed->localFlags);
    }
    std::copy(std::begin(parsed->events), std::end(parsed->events), TimedTriggerEvents);
    Overlay = parsed->overlay;
    OverlayR = parsed->overlayColour[0];
    OverlayG = parsed->overlayColour[1];
    OverlayB = parsed->overlayColour[2];
    SunRays = parsed->sunRays;
    SunRaysForce = parsed->sunRaysForce;
    MainHero_Controller.ReadSavedState(parsed->controller, sizeof parsed->controller); // also the lantern switch
    FlashlightOn = parsed->flashlightOn;
    SunRaysLen = parsed->sunRaysLen;
    RainMode = parsed->rain;
    // The section holds at least its count and record size once the parse has passed, so the
    // stream is opened over at least eight bytes. It reads from the vector in place, which stays
    // alive until the close.
    if (std::FILE* music = fmemopen(parsed->music.data(), parsed->music.size(), "rb")) {
        LoadLevelMusic(music);
        std::fclose(music);
    }
    if (std::FILE* avis = fmemopen(parsed->aviTextures.data(), parsed->aviTextures.size(), "rb")) {
        LoadAviTextures(avis);
        std::fclose(avis);
    }
    // Records beyond the level's current tables are dropped; a shorter table keeps the rest as loaded.
    const int persons = std::min<int>(int(parsed->persons.size()), std::clamp(PersonCount, 0, kMaxPersons));
    for (int i = 0; i < persons; ++i) {
        // A saved person may have no object in the freshly loaded level, so one is made for its
        // index. If that fails, the record is passed over and the others still go in.
        Person* p = Models[i] ? Models[i] : AllocPerson(i);
        if (!p)
            continue;
        ReadPersonRecord(parsed->persons[std::size_t(i)].data(), *p);
        if (p->usesAnimFile)
            LoadAnimation(p->meshIndex, p->animFileIndex, p->animFileParam, i);
        // Written as a negated range test so that a value which is not a number, for which each
        // comparison is false, is reset as well.
        if (!(p->yaw >= -13.0f && p->yaw <= 13.0f))
            p->yaw = 0.0f;
        // These links and the pending throw are not in the saved record, so they would still hold
        // what the person had before the restore.
        p->targetPerson = -1;
        p->spineTarget = -1;
        p->activePerson = -1;
        p->pendingThrow = 0;
    }
    for (std::size_t i = 0; i < parsed->tools.size() && i < std::size_t(std::max<int32_t>(NumTools, 0)); ++i) {
        Tool& t = Tools[i];
        // The saved record has a null pointer in this place. The body the level load gave the tool
        // is put back after the copy, or it could no longer be reached or released.
        phys::Actor* actor = t.actor;
        std::memcpy(&t, parsed->tools[i].data(), sizeof t);
        t.actor = actor;
        t.path[kToolPathSize - 1] = 0;
        // The path is given a closing zero first, as it comes from a file. The id is then taken
        // from loading the tool file again and not from the record; 0 means that this failed, and
        // the tool is marked invalid.
        t.toolId = LoadToolFile(t.path, false);
        t.invalid = t.toolId == 0;
        t.drawFlag = 0;
        t.drawValue = 0;
        // A tool taken since the level was loaded leaves the world with its body.
        if (t.taken && t.actor && !t.keepOnPickup) {
            if (Physics* physics = Physics::current())
                physics->releaseDynamicBody(t.actor);
            t.actor = nullptr;
        }
    }
    for (std::size_t i = 0; NakModels && i < parsed->naks.size() && i < std::size_t(std::max(NakModelCount, 0)); ++i) {
        std::size_t pos = 0;
        for (const NakSpan& span : kNakBlockSpans) {
            // pos runs through the packed block while span.offset jumps about in the model's
            // record. Bytes outside the spans keep what the level load gave them.
            std::memcpy(NakModels[i].bytes + span.offset, parsed->naks[i].data() + pos, span.size);
            pos += span.size;
        }
    }
    for (std::size_t i = 0; i < parsed->smokeStates.size() && i < std::min<uint32_t>(NumSmokes, kMaxSmokeEmitters);
         ++i) {
        SmokeEmitter* e = Smoke_Emitter[i].get();
        if (!e)
            continue;
        e->active = parsed->smokeStates[i][0];
        e->alwaysOn = parsed->smokeStates[i][1];
        e->onPhase = parsed->smokeStates[i][2];
        e->animateTexture = parsed->smokeStates[i][3];
        e->position
            = gfx::Vector3(parsed->smokePositions[i][0], parsed->smokePositions[i][1], parsed->smokePositions[i][2]);
    }
    // The node comes from the map the level loaded; the level of detail is one the model has.
    std::vector<StaticMeshInstance>& statics = LevelMaps[0].staticMeshes;
    for (std::size_t i = 0; i < parsed->statics.size() && i < statics.size(); ++i) {
        StaticMeshInstance& m = statics[i];
        m.enabled = parsed->statics[i].enabled;
        // A model with 3 levels accepts 0 to 2, so a saved 5 becomes 2. The inner max gives a
        // model with no levels the single value 0, where the upper bound would otherwise be -1.
        m.currentLod = std::clamp(parsed->statics[i].currentLod, 0, std::max(m.lodCount, 1) - 1);
    }
    // Saves made before the lights were kept hold none; a level's loaded lights then stay as they are.
    if (!parsed->lights.empty())
        RestoreWorldLights(parsed->lights);
    // Everything that sounds is stopped before the voices are restored, since ReadVoiceRecord
    // starts voices but does not stop them.
    for (std::size_t i = 0; i < SoundSamples.size(); ++i)
        StopSample(int(i));
    for (std::size_t i = 0; i < parsed->emitterStates.size() && i < SoundEmitters.size(); ++i) {
        SoundEmitter& e = SoundEmitters[i];
        e.enable = parsed->emitterStates[i];
        // The voice records were read with the same count as the enable bytes, so index i is valid
        // for both. Without a usable voice the emitter gets just its enable byte.
        if (GetVoiceIfSoundOn(e.voice) >= 0)
            ReadVoiceRecord(parsed->voices[i].data(), e.voice);
    }
    for (std::size_t i = 0; i < parsed->portals.size() && i < LevelPortals.size(); ++i) {
        LevelPortals[i].enabled = parsed->portals[i][0];
        LevelPortals[i].off = parsed->portals[i][1];
    }
    for (std::size_t i = 0; i < parsed->triggers.size() && i < Triggers.size(); ++i)
        std::memcpy(Triggers[i].record, parsed->triggers[i].data(), kSaveTriggerRecordSize);
    for (std::size_t i = 0; i < parsed->volumes.size() && i < PVolumes.size(); ++i) {
        PVolume& v = PVolumes[i];
        std::memcpy(v.record, parsed->volumes[i].data(), kSaveVolumeRecordSize);
        // The record now holds the two switches in its first bytes, and the fields beside it are
        // brought in line.
        v.removed = v.record[0];
        v.enabled = v.record[1];
    }
    return true;
}

bool SaveLevelState(const std::string& slotFolder)
{
    WaitForSoundLoaderIdle();
    // Without a running level there is no state to write, and that counts as success, so SaveGame
    // can go on to write the other files.
    if (!LevelName[0])
        return true; // no level runs
    const std::string path = LevelStatePath(slotFolder, LevelName);
    if (path.empty()) {
        LOG_ERROR("The level path \"%.512s\" cannot name a level-state file; the save is refused", LevelName);
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::vector<uint8_t> state = BuildLevelState();
    StartupLog("SaveSerializedEntities Start");
    // The physics part gets the same path as the level state, as it does in
    // CheckSerializedEntities and LoadSerializedEntities. If it fails, the level-state file is not
    // written and the save as a whole is given up.
    if (!SaveSerializedEntities(path))
        return false;
    StartupLog("SaveSerializedEntities Ok");
    StartupLog("RleFilePack Start");
    const std::vector<uint8_t> packed = RlePack(state.data(), state.size());
    if (!WriteFileReplacing(path, packed.data(), packed.size()))
        return false;
    StartupLog("RleFilePack Ok");
    return true;
}

bool SaveLevelState()
{
    // Writes straight into the current slot, without a staging folder and without renewing its
    // "slot.sum". SaveGame makes a new list for the copy it takes of a slot.
    const std::string folder = SlotFolder(CurrentSaveSlot);
    return !folder.empty() && SaveLevelState(folder);
}

bool SaveGame(int slot, int sourceSlot)
{
    // The new save is put together in a ".new" folder and swapped in at the very end. Each step
    // runs only if the one before succeeded, so a failure at any point before the swap leaves the
    // slot as it was.
    const std::string base = SlotBase(slot);
    if (base.empty() || SlotBase(sourceSlot).empty()) {
        LOG_ERROR("Saving into slot %d is refused: no player's save folder", slot);
        return false;
    }
    RecoverSlot(base);
    const std::string staging = base + ".new";
    std::error_code ec;
    // The source slot brings along the level states it already holds. The running level's state,
    // "last.sav" and the list are then written over the copies.
    bool ok = CopyFolderFiles(SlotBase(sourceSlot), staging);
    if (ok) {
        StartupLog("SaveGame Start");
        ok = SaveLevelState(staging + "/");
        if (ok)
            StartupLog("SaveGame Ok");
    }
    if (ok) {
        const std::vector<uint8_t> header = BuildLastSav();
        ok = WriteFileReplacing(staging + "/last.sav", header.data(), header.size());
    }
    if (ok) {
        // The preview is written straight into the new folder, which is itself only a temporary.
        if (ScrShootSurface)
            ok = gfx::SaveSurfaceToFile((staging + "/scr.dds").c_str(), gfx::ImageFileFormat::Dds, ScrShootSurface)
                == gfx::GFX_OK;
    }
    // The list is made last because it records the size and checksum of each file; a file changed
    // after it would make CheckManifest refuse the slot.
    if (ok)
        ok = WriteManifest(staging) && SwapIntoSlot(base, staging);
    if (!ok) {
        fs::remove_all(staging, ec);
        LOG_ERROR("Saving into slot %d failed; the slot keeps its previous save", slot);
    }
    return ok;
}

bool CheckSaveSlot(int slot)
{
    // Goes from the cheap tests to the thorough ones: the list with its checksums, then
    // "last.sav", then each level state parsed in full. Nothing of the running game is changed;
    // the parsed states are thrown away.
    const std::string base = SlotBase(slot);
    if (base.empty())
        return false;
    RecoverSlot(base);
    std::string fault;
    if (!CheckManifest(base, fault)) {
        LOG_ERROR("The saved game of slot %d is damaged, incomplete or of another build (\"%s\"); it is not loaded",
            slot, fault.c_str());
        return false;
    }
    std::vector<uint8_t> header;
    if (!ReadWholeFile(base + "/last.sav", header) || !CheckLastSav(header)) {
        LOG_ERROR(
            "The saved game of slot %d is missing, damaged or of another build (\"last.sav\"); it is not loaded", slot);
        return false;
    }
    // The running level's state is read over its persons and physics: its parts are checked whole.
    const fs::path running = fs::path(LevelName[0] ? LevelStatePath(base + "/", LevelName) : "").lexically_normal();
    std::error_code ec;
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        // Every other ".sav" file below the slot must be a level state. One that cannot be
        // unpacked or parsed makes the whole slot refused, even if the player is not about to
        // enter that level.
        if (it->path().extension() != ".sav" || it->path().filename() == "last.sav")
            continue;
        std::vector<uint8_t> state;
        auto parsed = std::make_unique<ParsedLevelState>();
        if (!RleFileUnpack(it->path().string(), state) || !ParseLevelState(state, *parsed)) {
            LOG_ERROR("The saved game of slot %d is damaged or of another build (\"%s\"); it is not loaded", slot,
                it->path().c_str());
            return false;
        }
        // The second argument is true for the state of the level that runs now. Both paths are
        // normalised first, so that doubled slashes cannot make equal paths differ.
        if (!CheckSerializedEntities(it->path().string(), it->path().lexically_normal() == running))
            return false; // logged with the part's name
    }
    return !ec;
}

// ---- restore ----
bool LoadGameFromSlot(int slot)
{
    const std::string folder = SlotFolder(slot);
    if (folder.empty())
        return false;
    std::vector<uint8_t> b;
    if (!ReadWholeFile(folder + "last.sav", b))
        return false; // no saved game in this slot
    if (!CheckLastSav(b)) {
        LOG_ERROR("The saved game of slot %d is damaged or of another build; it is not loaded", slot);
        return false;
    }
    // The header has been checked in memory, and the file is opened again to stay open for the
    // body. It is set just behind the header, where ReadSavedGameBody expects to begin.
    std::FILE* file = std::fopen((folder + "last.sav").c_str(), "rb");
    if (!file || std::fseek(file, long(kLastSavHeaderSize), SEEK_SET) != 0) {
        if (file)
            std::fclose(file);
        return false;
    }
    // From here on the running game is changed. Everything in this function that can return false
    // lies above this line.
    FireKeyBlocked = 1;
    StopMusic();
    StopAmbient();
    SavedGameLoading = 1;
    std::memset(PlayerName, 0, sizeof PlayerName);
    std::memcpy(PlayerName, &b[0], strnlen(reinterpret_cast<const char*>(&b[0]), 31));
    // One byte longer than the field, so the path has a closing zero whatever the 508 bytes hold.
    char level[509] = {};
    std::memcpy(level, &b[32], 508);
    LevelLoader.levelNameLine = int32_t(Get32(b, 540));
    GameTime = GetF(b, 544);
    FrameTiming.realTimeSum = GetF(b, 548);
    const double now = double(os::TickMs());
    // The clock's starting points are set to the present, so the time between saving and loading
    // is not added to the restored sum. Milliseconds become minutes by way of seconds: 90000 gives
    // 1.5.
    FrameTiming.lastClockMs = now;
    FrameTiming.lastClockMinutes = now * 0.001 / 60.0;
    GameClock.year = GetF(b, 552);
    GameClock.month = GetF(b, 556);
    GameClock.day = GetF(b, 560);
    GameClock.hour = GetF(b, 564);
    GameClock.minute = GetF(b, 568);
    LevelCounters[0] = int32_t(Get32(b, 572));
    StartLevelLoad(level, 0);
    LoadThreadControlBlock& c = LoadThreadControl;
    // A file from an earlier load that was not used up is closed before the pointer is replaced,
    // or it would stay open. From here the control block holds the file, so it is not closed in
    // this function.
    if (c.savedGameFile)
        std::fclose(c.savedGameFile);
    c.savedGameFile = file;
    c.savedGameBodyPending = 1;
    return true;
}

bool RestoreSaveSlot(int slot)
{
    // The check has to come first, because ReplaceSaveSlot throws away the work slot and with it
    // the files of the running game.
    if (!CheckSaveSlot(slot))
        return false;
    // The game is loaded from the work slot's fresh copy, so play goes on in slot 999 and the
    // chosen slot stays as it was saved.
    return ReplaceSaveSlot(kWorkSlot, slot) && LoadGameFromSlot(kWorkSlot);
}

bool ReadSavedGameBody(FILE* file, SavedGameBody& body)
{
    // The file stands behind the header, so that part of the buffer stays zero. CheckLastSav still
    // passes, because it takes the empty level path for a save made between levels.
    std::vector<uint8_t> b(kLastSavSize, 0);
    if (!file
        || std::fread(&b[kLastSavHeaderSize], 1, kLastSavSize - kLastSavHeaderSize, file)
            != kLastSavSize - kLastSavHeaderSize
        || std::fgetc(file) != EOF || !CheckLastSav(b))
        return false;
    // Every value that indexes a table or places the hero is checked before anything changes.
    const int32_t group = int32_t(Get32(b, kOffWeaponGroup)), slot = int32_t(Get32(b, kOffWeaponGroup + 4));
    const int32_t set = int32_t(Get32(b, kOffWeaponSet)), applied = int32_t(Get32(b, kOffWeaponSetApplied));
    const uint8_t effectRunning = b[kOffTimedEffectRunning];
    const int32_t effectIndex = int32_t(Get32(b, kOffTimedEffectRunning + 1));
    const int32_t selected = int32_t(Get32(b, kOffSelectedObjective));
    // The later assignments pick from this array by number: 0 to 2 position, 3 and 4 angles, 5
    // field of view, 6 slow motion, 7 stamina, 8 regeneration time, 9 and 10 effect offsets, 11
    // speed, 12 breath, 13 bullet time. A value put in the middle shifts those behind it.
    const float floats[] = { GetF(b, kOffHeroPosition), GetF(b, kOffHeroPosition + 4), GetF(b, kOffHeroPosition + 8),
        GetF(b, kOffViewAngles), GetF(b, kOffViewAngles + 4), GetF(b, kOffFov), GetF(b, kOffSlowMotionMult),
        GetF(b, kOffHeroEffectValues), GetF(b, kOffHeroEffectValues + 4), GetF(b, kOffHeroEffectValues + 8),
        GetF(b, kOffHeroEffectValues + 12), GetF(b, kOffHeroSpeedFactor), GetF(b, kOffBreath),
        GetF(b, kOffBulletTimeScale) };
    if (group < 0 || group >= kHeroWeaponGroups || slot < 0 || slot >= kHeroWeaponGroupSlots || set < 0
        || set >= kHeroWeaponSets || applied < 0 || applied >= kHeroWeaponSets || effectRunning > 1
        || (effectRunning && (effectIndex < 0 || effectIndex >= kTimedEffectSlots)) || selected < 0
        || selected >= kObjectiveCount
        || !std::all_of(std::begin(floats), std::end(floats), [](float f) { return std::isfinite(f); }))
        return false;

    // The weapon choice, position and angles are handed back to the caller and not applied here;
    // the rest goes straight into the game's variables.
    body.weaponGroup = group;
    body.weaponSlot = slot;
    body.heroPosition = vector3(floats[0], floats[1], floats[2]);
    body.heroYaw = floats[3];
    body.heroPitch = floats[4];
    if (Person* hero = MainHeroPerson())
        std::memcpy(hero->toolEntries, &b[kOffHeroTools], sizeof hero->toolEntries);
    HeroCrouched = b[kOffCrouch];
    for (int g = 0; g < kHeroWeaponGroups; ++g)
        for (int s = 0; s < kSaveSavedSlotsPerGroup; ++s) {
            GetWeaponSlot(b, WeaponBlockOffset(kOffWeaponSlots, g, s), HeroWeaponSlots.slots[g][s]);
            GetWeaponSlot(b, WeaponBlockOffset(kOffWeaponSetA, g, s), HeroWeaponSetStore[0][g][s]);
            GetWeaponSlot(b, WeaponBlockOffset(kOffWeaponSetB, g, s), HeroWeaponSetStore[1][g][s]);
        }
    HeroWeaponSet = set;
    HeroWeaponSetApplied = applied;
    TimedEffectActive = effectRunning;
    TimedEffectIndex = effectIndex;
    std::memcpy(TimedEffectSlots, &b[kOffTimedEffects], sizeof TimedEffectSlots);
    MenuEscapeLocked = b[kOffMenuEscape];
    MainHeroRotDisabled = int32_t(Get32(b, kOffRotDisabled));
    PauseSlowMotion = b[kOffPauseSlowMotion];
    SlowMotionMult = floats[6];
    BulletTimeScale = floats[13];
    HeroStamina = floats[7];
    LastRegenTime = floats[8];
    HeroTimedEffectOffset[0] = floats[9];
    HeroTimedEffectOffset[1] = floats[10];
    HeroSpeedFactor = floats[11];
    ScreenQuake.active = b[kOffScreenQuake];
    ScreenQuake.startTime = GetF(b, kOffScreenQuake + 1);
    ScreenQuake.duration = GetF(b, kOffScreenQuake + 5);
    ScreenQuake.amplitude = GetF(b, kOffScreenQuake + 9);
    int32_t used = 0;
    for (int i = 0; i < kObjectiveCount; ++i) {
        const std::size_t off = kOffObjectives + std::size_t(i) * kSaveObjectiveEntrySize;
        ObjectiveEntry& e = Objectives[i];
        e.active = b[off];
        e.shown = b[off + 1];
        e.line = int32_t(Get32(b, off + 4));
        e.kind = b[off + 8];
        // used ends up one past the last entry that holds anything, so gaps are kept: with entries
        // 0 and 4 filled it is 5. The stored count is then capped at kObjectiveOverflow.
        if (e.active || e.shown || e.line || e.kind)
            used = i + 1;
    }
    ObjectiveEntryCount = std::min(used, kObjectiveOverflow);
    SelectedObjective = selected;
    for (int i = 0; i < 3; ++i) {
        CameraPosition[i] = GetF(b, kOffCamera + 4 * std::size_t(i));
        CameraLookAt[i] = GetF(b, kOffCamera + 12 + 4 * std::size_t(i));
    }
    // The skip of a scripted scene holds only for a trigger of this level, as when a trigger sets it.
    CutsceneSkipTarget.allowed = b[kOffSceneSkip];
    CutsceneSkipTarget.owner = int32_t(Get32(b, kOffSceneSkip + 1));
    CutsceneSkipTarget.trigger = int32_t(Get32(b, kOffSceneSkip + 5));
    CutsceneSkipTarget.step = int32_t(Get32(b, kOffSceneSkip + 9));
    // The trigger number is compared with the triggers of the level, so the level's table must be
    // loaded before the body is read. A skip that does not fit is switched off, and its numbers
    // stay.
    if (CutsceneSkipTarget.trigger < 0 || std::size_t(CutsceneSkipTarget.trigger) >= Triggers.size()
        || CutsceneSkipTarget.step >= 32)
        CutsceneSkipTarget.allowed = 0;
    SavedMusicPosition = int32_t(Get32(b, kOffStreamPositions));
    SavedAmbientPosition = int32_t(Get32(b, kOffStreamPositions + 4));
    // The water volumes set the underwater flags again at the next tick; the breath goes on from where it was.
    HeroUnderwater = b[kOffHeroUnderwater] != 0;
    HeroBreath = std::clamp(floats[12], 0.0f, 100.0f);
    GreyScreen = b[kOffGreyScreen] != 0;
    Fov = floats[5];
    AmbientColor = int32_t(Get32(b, kOffAmbient));
    return true;
}

void RespawnPersons()
{
    // Puts dead persons back at their spawn points once their delay has passed. With a delay of 60
    // and a death at 100 this happens when GameTime is past 160, not at 160 itself. A delay of 0
    // means no return, and excluded persons are left out.
    const int persons = std::clamp(PersonCount, 0, kMaxPersons);
    for (int i = 0; i < persons; ++i) {
        Person* p = Models[i];
        if (!p || !p->isDead || p->excluded || p->respawnDelay == 0 || !(p->deathTime > 0.0f)
            || !(GameTime - p->deathTime > float(p->respawnDelay)))
            continue;
        if (FindTouchingPerson(i, p->spawnPosition) != -1)
            continue; // someone stands on the spawn point: the next visit tries again
        // Weapons and tools come from the backup and not from what the person had at death.
        std::copy(std::begin(p->toolEntriesBackup), std::end(p->toolEntriesBackup), p->toolEntries);
        p->toolState = p->toolStateBackup;
        p->health = p->maxHealth;
        p->isDead = 0;
        p->ragdollActive = 0;
        p->burnState = 0;
        p->woundPending = 0;
        p->position = p->spawnPosition;
        // The previous position is set too, so the move to the spawn point does not count as a
        // movement.
        p->prevPosition = p->spawnPosition;
        // A death time of 0 fails the test above, which takes only times greater than zero.
        p->deathTime = 0.0f;
    }
}

void LoadSavedGame()
{
    // Puts the saved state over a freshly loaded level: first the level state, then the physics
    // part, then the persons due to return. It needs LevelName and CurrentSaveSlot to be set and
    // the level's tables to be filled, since ApplyLevelState copies into what is there.
    if (!LevelName[0])
        return;
    const std::string path = LevelStatePath(SlotFolder(CurrentSaveSlot), LevelName);
    if (path.empty())
        return;
    std::vector<uint8_t> state;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // A first visit starts with clean local flags, while LevelCounters carry on from the game
        // so far. Persons still go through RespawnPersons below.
        std::fill(LocalFlags, LocalFlags + kGameFlagCount / 2, 0); // no state saved for this level
    } else {
        // The flags are restored only while a saved game loads. A file that fails ends the
        // function here, before the physics part and the respawn.
        if (!RleFileUnpack(path, state) || !ApplyLevelState(state, SavedGameLoading == 1)) {
            LOG_ERROR("The level state \"%s\" is damaged or of another build; the level keeps its loaded state",
                path.c_str());
            return;
        }
        // The physics part rebuilds the scene: the Nak models' old bodies go, and a body that goes switches its
        // model off. The models keep the switches their saved state gave them.
        std::vector<uint8_t> nakActive;
        for (int i = 0; NakModels && i < NakModelCount; ++i)
            nakActive.push_back(NakModels[i].active());
        StartupLog("LoadSerializedEntities Start");
        // A refused part has said why in the log; the start-up log only reports a whole load.
        // A return to a level left earlier (no saved game loads) keeps the hero as he came in.
        if (LoadSerializedEntities(path, SavedGameLoading == 1))
            StartupLog("LoadSerializedEntities OK");
        // Both limits are tested because the number of models might differ from the number of
        // switches kept above.
        for (std::size_t i = 0; NakModels && i < nakActive.size() && int(i) < NakModelCount; ++i)
            NakModels[i].active() = nakActive[i];
        if (CGameMenu* menu = CGameMenu::Get()) {
            menu->InitMainMenu();
            menu->Close(0);
        }
    }
    // Runs after the restore, since it goes by the death times and positions that the saved
    // records have just brought back.
    RespawnPersons();
}
