// The main hero's script state: its locks, look limits, footstep noise settings, the switched-off way-point
// groups, and its part of a saved game (".mhsav").
#include "persons/hero_state.h"

#include "LUA/HeroStateAbilities.h"
#include "LUA/api_entity.h"
#include "LUA/hero_state_queries.h"
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/file_system.h"
#include "core/guarded_archive.h"
#include "core/key_value.h"
#include "menu/HelpString.h"
#include "menu/Hud.h"
#include "menu/game_menu.h"
#include "persons/console_vars.h"
#include "persons/hero_position.h"
#include "sound/AlarmMusic.h"
#include "weapons/ItemBelt.h"
#include "world/pvolume_effects.h"

#include <algorithm>
#include <boost/archive/binary_oarchive.hpp>
#include <exception>
#include <stdexcept>

namespace {

// The part's own format number, the first item of its first archive: a part of another build is refused.
constexpr int32_t kHeroStateSaveVersion = 1;
// Groups are numbered 0 to 254. This bounds both the count accepted from a saved game and the loop
// that switches the groups on loading.
constexpr int32_t kWaypointGroupCount = 255;

// The fields of the first archive, in file order.
struct HeroStateFields {
    uint8_t handsDisabled, moveDisabled;
    float yawLimit, pitchLimit, lookBaseA, lookBaseB;
    uint8_t freeLook;
    int32_t reservedInt;
    float cameraOffset[3];
    float vehiclePitchBase, vehicleYawBase;
    int32_t reservedValues[2];
    uint8_t lookMatricesOn, dontCrouch;
    float breath;
    int32_t gameInProgress;
    uint8_t dontLeaveVehicle;
};

// One template serves both directions, since & writes on an output archive and reads on an input
// archive. The order here is therefore the file format: moving, adding or retyping a field makes
// existing saves unreadable and calls for a new kHeroStateSaveVersion.
template <class Archive> void Fields(Archive& ar, HeroStateFields& f)
{
    ar& f.handsDisabled& f.moveDisabled& f.yawLimit& f.pitchLimit& f.lookBaseA& f.lookBaseB& f.freeLook;
    ar& f.reservedInt& f.cameraOffset[0] & f.cameraOffset[1] & f.cameraOffset[2] & f.vehiclePitchBase& f.vehicleYawBase;
    ar& f.reservedValues[0] & f.reservedValues[1] & f.lookMatricesOn& f.dontCrouch& f.breath& f.gameInProgress;
    ar& f.dontLeaveVehicle;
}

} // namespace

HeroStateAbilities::HeroStateAbilities()
{
    LOG_WARNING("Creating HeroStateAbilities");
    NoClip = 0;
    LoadSoundEvents("persons/mainhero.cfg");
}

// Sets the footstep radii and volumes in two stages. Without the file the radii have their
// defaults and the volumes are 0; once the file opens, the volumes start at 300, 1000 and 150, and
// the keys of its "SoundEvents" section then replace single values.
void HeroStateAbilities::LoadSoundEvents(const std::string& path)
{
    stepSoundRadius = 300.0f;
    runSoundRadius = 1000.0f;
    sneakSoundRadius = 150.0f;
    stepSoundVolume = runSoundVolume = sneakSoundVolume = 0.0f;
    FileSystem* fileSystem = GetFileSystem();
    FsFile* file = fileSystem ? fileSystem->Open(path) : nullptr;
    if (!file)
        return;
    // The text is copied out before Close, so parsing does not depend on the open file.
    const std::string text(reinterpret_cast<const char*>(file->Data()), file->size);
    fileSystem->Close(file);
    // The file exists: its values are the defaults' replacements, key by key.
    stepSoundVolume = 300.0f;
    runSoundVolume = 1000.0f;
    sneakSoundVolume = 150.0f;
    ConfigSections sections;
    ParseConfigText(sections, text, "\t:=", true);
    const auto it = sections.find("SoundEvents");
    if (it == sections.end())
        return;
    const struct {
        const char* key;
        float* field;
        float fallback;
    } keys[] = {
        { "stepSoundRadius", &stepSoundRadius, 300.0f },
        { "runSoundRadius", &runSoundRadius, 1000.0f },
        { "sneakSoundRadius", &sneakSoundRadius, 150.0f },
        { "stepSoundVolume", &stepSoundVolume, 300.0f },
        { "runSoundVolume", &runSoundVolume, 1000.0f },
        { "sneakSoundVolume", &sneakSoundVolume, 150.0f },
    };
    for (const auto& [key, value] : it->second) {
        // A key containing # or // counts as commented out, and an empty value leaves the default
        // in place.
        if (value.empty() || key.find('#') != std::string::npos || key.find("//") != std::string::npos)
            continue;
        // Keys that match none of the six names are passed over without a message.
        for (const auto& k : keys)
            if (key == k.key)
                *k.field = StringToFloat(value, k.fallback);
    }
}

// The item belt and the HUD are saved and loaded as parts of this state, and they are released
// with it.
HeroStateAbilities::~HeroStateAbilities()
{
    ReleaseItemBelt();
    Hud::Release();
}

// Disabling the hands stores the current view angles as the look base, and a repeated call with
// true takes them afresh. Enabling leaves the base alone but switches NoClip off.
void HeroStateAbilities::SetHandsDisabled(bool disabled)
{
    handsDisabled = disabled ? 1 : 0;
    if (disabled) {
        lookBaseA = HeroPitch;
        lookBaseB = HeroYaw;
    } else {
        NoClip = 0;
    }
}

void HeroStateAbilities::SetDontLeaveVehicle(bool forbid)
{
    dontLeaveVehicle = forbid ? 1 : 0;
}

void HeroStateAbilities::SetMoveDisabled(bool disabled)
{
    moveDisabled = disabled ? 1 : 0;
}

void HeroStateAbilities::SetRotLimits(float first, float second)
{
    yawLimit = first;
    pitchLimit = second;
}

void HeroStateAbilities::SetDontCrouch(bool forbid)
{
    dontCrouch = forbid ? 1 : 0;
}

bool HeroStateAbilities::IsFreeLook() const
{
    return freeLook != 0;
}

// Keeps each group in the list once, so a single removal is enough. Only the list changes here;
// WaypointsEnable is not called, whereas Load calls it for every group.
void HeroStateAbilities::AddDisabledWaypointGroup(int group)
{
    if (std::find(disabledWaypointGroups.begin(), disabledWaypointGroups.end(), group) == disabledWaypointGroups.end())
        disabledWaypointGroups.push_back(group);
}

void HeroStateAbilities::RemoveDisabledWaypointGroup(int group)
{
    disabledWaypointGroups.erase(
        std::remove(disabledWaypointGroups.begin(), disabledWaypointGroups.end(), group), disabledWaypointGroups.end());
}

// Writes the state as a chain of separate archives in one stream: fields, alarm music, item belt,
// HUD, help line, then way-point groups with the flashlight. Load and CheckSaved read the same
// chain, so a change of order has to be made in all three. A false result can leave part of the
// chain already written.
bool HeroStateAbilities::Save(std::ostream& out)
{
    try {
        {
            // The braces end this archive before the next owner opens its own on the same stream;
            // the later blocks do the same.
            boost::archive::binary_oarchive ar(out);
            // The initialisers follow the declaration order of HeroStateFields. Breath and the
            // running flag come from globals, not from members, and the flag is widened to 32 bits
            // for the file.
            HeroStateFields f { handsDisabled, moveDisabled, yawLimit, pitchLimit, lookBaseA, lookBaseB, freeLook,
                reservedInt, { vehicleCameraOffset[0], vehicleCameraOffset[1], vehicleCameraOffset[2] },
                vehiclePitchBase, vehicleYawBase, { reservedValues[0], reservedValues[1] }, lookMatricesOn, dontCrouch,
                HeroBreath, int32_t(LevelRunning), dontLeaveVehicle };
            int32_t version = kHeroStateSaveVersion;
            ar << version;
            Fields(ar, f);
        }
        // The first part that fails stops the chain, and the parts after it are not written.
        if (!AlarmMusic::Get()->Save(out) || !GetItemBelt()->saveToArchive(out) || !Hud::SavePart(out))
            return false;
        {
            boost::archive::binary_oarchive ar(out);
            HelpString* help = HelpString::Get();
            ar << help->shownTime << help->line;
        }
        {
            boost::archive::binary_oarchive ar(out);
            // The count goes ahead of the groups so that the reader can check it and size its list
            // before reading them.
            int32_t count = int32_t(disabledWaypointGroups.size());
            ar << count;
            for (int32_t group : disabledWaypointGroups)
                ar << group;
            ar << FlashlightOn;
        }
    } catch (const std::exception& e) {
        LOG_ERROR("HeroStateAbilities::Save: the hero state could not be written (%s)", e.what());
        return false;
    }
    // Flushing here lets an error from buffered output show in the result instead of after the
    // return.
    return bool(out.flush());
}

namespace {
// The saved hero state's own values, read around the parts of its owners.
struct SavedHeroValues {
    HeroStateFields f {};
    float helpTime = 0.0f;
    int32_t helpLine = -1;
    std::vector<int32_t> groups;
    uint8_t flashlight = 0;
};

// The fields' archive that opens the state; false (logged) for a state of another build, an exception for a
// damaged one.
bool ReadHeroFields(std::istream& in, SavedHeroValues& v)
{
    GuardedInputArchive ar(in, StreamBytesLeft(in));
    int32_t version = 0;
    // Read and compared before the other fields, so a different layout is refused rather than read
    // as wrong values.
    ar >> version;
    if (version != kHeroStateSaveVersion) {
        LOG_ERROR("HeroStateAbilities::Load: the saved hero state is of another build (format %d)", version);
        return false;
    }
    Fields(ar, v.f);
    return true;
}

// The help line's and the way-point groups' archives that close the state; an exception for a damaged one.
void ReadHeroTail(std::istream& in, SavedHeroValues& v)
{
    {
        GuardedInputArchive ar(in, StreamBytesLeft(in));
        ar >> v.helpTime >> v.helpLine;
    }
    GuardedInputArchive ar(in, StreamBytesLeft(in));
    int32_t count = 0;
    ar >> count;
    // Tested before the resize so that a damaged count cannot ask for a huge list: 0 and 255 pass,
    // while -1 and 256 throw and are reported as damage by the caller.
    if (count < 0 || count > kWaypointGroupCount)
        throw std::runtime_error("a way-point group count beyond the groups");
    v.groups.resize(std::size_t(count));
    for (int32_t& group : v.groups)
        ar >> group;
    ar >> v.flashlight;
}

void LogDamagedHeroState(const std::exception& e)
{
    LOG_ERROR("HeroStateAbilities::Load: the saved hero state is damaged or cut off (%s)", e.what());
}
} // namespace

// A trial read of the same chain that Load takes. The values land in a local that is dropped, so
// no member of this state changes.
bool HeroStateAbilities::CheckSaved(std::istream& in)
{
    SavedHeroValues v;
    try {
        if (!ReadHeroFields(in, v))
            return false;
        // Each check must also leave the stream at the end of its part, because ReadHeroTail
        // carries on from there.
        if (!AlarmMusic::CheckSaved(in) || !ItemBelt::CheckArchive(in) || !Hud::CheckPart(in))
            return false;
        ReadHeroTail(in, v);
    } catch (const std::exception& e) {
        LogDamagedHeroState(e);
        return false;
    }
    return true;
}

// Restores the state in two phases. The hero's own values are gathered in v and copied to the
// members only after the whole chain has been read, so a failure leaves those members as they
// were. Alarm music, item belt and HUD are replaced while reading, so a late failure comes after
// they have changed; CheckSaved can test the stream beforehand.
bool HeroStateAbilities::Load(std::istream& in)
{
    SavedHeroValues v;
    try {
        if (!ReadHeroFields(in, v))
            return false;
        // Each of the three owners is dropped just before its part is read, so that the saved data
        // does not go on top of the running game's.
        AlarmMusic::Destroy();
        if (!AlarmMusic::Get()->Load(in))
            return false;
        ReleaseItemBelt();
        if (!GetItemBelt()->loadFromArchive(in))
            return false;
        Hud::Release();
        if (!Hud::LoadPart(in))
            return false;
        ReadHeroTail(in, v);
    } catch (const std::exception& e) {
        LogDamagedHeroState(e);
        return false;
    }
    // All reading is over here; what follows copies the values and has no failure return.
    const HeroStateFields& f = v.f;
    const float helpTime = v.helpTime;
    const int32_t helpLine = v.helpLine;
    std::vector<int32_t>& groups = v.groups;
    const uint8_t flashlight = v.flashlight;
    handsDisabled = f.handsDisabled;
    moveDisabled = f.moveDisabled;
    yawLimit = f.yawLimit;
    pitchLimit = f.pitchLimit;
    lookBaseA = f.lookBaseA;
    lookBaseB = f.lookBaseB;
    freeLook = f.freeLook;
    reservedInt = f.reservedInt;
    std::copy(std::begin(f.cameraOffset), std::end(f.cameraOffset), vehicleCameraOffset);
    vehiclePitchBase = f.vehiclePitchBase;
    vehicleYawBase = f.vehicleYawBase;
    reservedValues[0] = f.reservedValues[0];
    reservedValues[1] = f.reservedValues[1];
    lookMatricesOn = f.lookMatricesOn;
    dontCrouch = f.dontCrouch;
    HeroBreath = f.breath;
    // Brought back to 0 or 1, whatever non-zero number was saved.
    LevelRunning = uint8_t(f.gameInProgress != 0);
    dontLeaveVehicle = f.dontLeaveVehicle;
    HelpString::Release();
    HelpString* help = HelpString::Get();
    // A line of -1 means that no help was showing, and the new help object is then left as it is.
    if (helpLine != -1) {
        help->SetLine(helpLine);
        // Set after SetLine so that the saved time is the one that stands.
        help->shownTime = helpTime;
    }
    // Every group the list holds is off again, every other on.
    for (int32_t group = 0; group < kWaypointGroupCount; ++group)
        WaypointsEnable(group, std::find(groups.begin(), groups.end(), group) == groups.end());
    disabledWaypointGroups = groups;
    FlashlightOn = flashlight;
    return true;
}

// Without a hero state nothing forbids movement, so callers need no null test of their own.
bool HeroMovementForbidden()
{
    return game.m_pHeroState && game.m_pHeroState->moveDisabled != 0;
}

// No state of the hero turns a shield view on in this game: the view never rides the shield body on its own.
bool HeroShieldViewOn()
{
    return false;
}
