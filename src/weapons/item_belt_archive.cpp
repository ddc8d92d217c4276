// The item belt in a saved game and in the file "wp.tmp" that carries it to the next level: binary archives of
// the serialization library, read through the guarded archive (every count and length bounded by the bytes
// left), written to a file through a replacing write.
#include "core/GameMgr.h"
#include "core/LogMgr.h"
#include "core/guarded_archive.h"
#include "menu/HintManager.h"
#include "menu/user_data_dir.h"
#include "persons/persons.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "weapons/ItemBelt.h"
#include "weapons/hero_weapons.h"
#include "weapons/level_start.h"
#include "weapons/power_ups.h"
#include "weapons/world_tools.h"

#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

BOOST_SERIALIZATION_ASSUME_ABSTRACT(PowerUp)

namespace boost::serialization {

template <class A> void serialize(A& ar, SpecObjSlot& s, unsigned)
{
    ar& s.count& s.name;
}

template <class A> void serialize(A& ar, PowerUp& p, unsigned)
{
    ar& p.elapsed& p.duration& p.name& p.charge& p.kind;
}

template <class A> void serialize(A& ar, CHealthRegenerator& p, unsigned)
{
    ar& base_object<PowerUp>(p) & p.amount;
}

template <class A> void serialize(A& ar, CMineInstallPowerUp& p, unsigned)
{
    ar& base_object<PowerUp>(p);
    for (float& v : p.pose)
        ar& v;
}

template <class A> void serialize(A& ar, CNightVision& p, unsigned)
{
    ar& base_object<PowerUp>(p) & p.initialCharge& p.texts[0] & p.texts[1];
    for (float& v : p.values)
        ar& v;
}

template <class A> void serialize(A& ar, CSmallHealth& p, unsigned)
{
    ar& base_object<PowerUp>(p) & p.amount;
}

template <class A> void serialize(A& ar, CHealth& p, unsigned)
{
    ar& base_object<PowerUp>(p) & p.amount;
}

template <class A> void serialize(A& ar, CArmor& p, unsigned)
{
    ar& base_object<PowerUp>(p) & p.amount;
}

template <class A> void serialize(A& ar, CToolsFinder& p, unsigned)
{
    ar& base_object<PowerUp>(p);
}

} // namespace boost::serialization

namespace {

// The power-up classes a belt archive can hold, in the order that numbers them. The first three are the ones
// running power-ups are usually saved as; the one-off kinds and the tools finder follow, so that a game saved
// while one of them runs is written too.
template <class A> void RegisterPowerUps(A& ar)
{
    ar.template register_type<CMineInstallPowerUp>();
    ar.template register_type<CNightVision>();
    ar.template register_type<CHealthRegenerator>();
    ar.template register_type<CSmallHealth>();
    ar.template register_type<CHealth>();
    ar.template register_type<CArmor>();
    ar.template register_type<CToolsFinder>();
}

// The saved game's block after the archive header, in its fixed order.
template <class A> void BeltBlock(A& ar, ItemBelt& b)
{
    ar& b.activeSet& b.noWeaponName& b.bodyName& b.weaponName& b.itemName& b.itemUsesLeft;
    ar& b.bodyReleaseTimer& b.beltClock& b.carriedBody;
    ar& b.throwDirection[0] & b.throwDirection[1] & b.throwDirection[2];
    ar& b.bodyCandidate& b.toolCandidate& b.weaponNames& b.specSubjectNames& b.subjectNames;
    ar& b.useAnimStarted& b.useDone;
    uint8_t installer = b.mineInstaller ? 1 : 0;
    ar& installer;
    if (installer)
        ar& b.mineInstaller;
    for (float& v : b.minePose)
        ar& v;
    ar& b.highlightSign& b.highlightTimer& b.mineTargetKind& b.mineTargetIndex& b.collectedNames;
    ar& b.selectorState& b.selectorAlpha& b.selectorTimer& b.entries;
    ar& b.selected& b.nextIndex& b.prevIndex& b.itemUseBlocked& b.activePowerUps;
    ar& b.entries; // the list a second time: reading it again replaces the first copy
    ar& b.heroCash& b.minePlacementValid;
    for (float* v : { b.ambientFrom, b.ambientTo })
        ar& v[0] & v[1] & v[2];
    ar& b.ambientFadeStart& b.ambientFadeEnd& b.zoomFov;
}

// What "wp.tmp" carries, after the archive header.
struct CarriedBelt {
    float heroCash = 0.0f;
    int32_t activeSet = BeltSet::NoWeapon;
    std::string names[4]; // noWeapon, body, weapon, item
    std::vector<SpecObjSlot> entries;
    uint8_t minePlacementValid = 0, reservedA = 0, reservedB = 0;

    template <class A> void serialize(A& ar, unsigned)
    {
        ar& heroCash& activeSet& names[0] & names[1] & names[2] & names[3] & entries;
        ar& minePlacementValid& reservedA& reservedB;
    }
};

// Cash read from a file: a value that is no number or below 0 counts as none.
float SaneCash(float cash)
{
    return std::isfinite(cash) && cash > 0.0f ? cash : 0.0f;
}

int32_t IndexOrNone(int32_t index, size_t count)
{
    return index >= 0 && size_t(index) < count ? index : -1;
}

// Moves the stored fields of a belt read from an archive into the belt.
void TakeStoredFields(ItemBelt& to, ItemBelt& from)
{
    using std::swap;
    swap(to.activeSet, from.activeSet);
    swap(to.noWeaponName, from.noWeaponName);
    swap(to.bodyName, from.bodyName);
    swap(to.weaponName, from.weaponName);
    swap(to.itemName, from.itemName);
    swap(to.itemUsesLeft, from.itemUsesLeft);
    swap(to.bodyReleaseTimer, from.bodyReleaseTimer);
    swap(to.beltClock, from.beltClock);
    swap(to.carriedBody, from.carriedBody);
    swap(to.throwDirection, from.throwDirection);
    swap(to.bodyCandidate, from.bodyCandidate);
    swap(to.toolCandidate, from.toolCandidate);
    swap(to.weaponNames, from.weaponNames);
    swap(to.specSubjectNames, from.specSubjectNames);
    swap(to.subjectNames, from.subjectNames);
    swap(to.useAnimStarted, from.useAnimStarted);
    swap(to.useDone, from.useDone);
    swap(to.mineInstaller, from.mineInstaller);
    swap(to.minePose, from.minePose);
    swap(to.highlightSign, from.highlightSign);
    swap(to.highlightTimer, from.highlightTimer);
    swap(to.mineTargetKind, from.mineTargetKind);
    swap(to.mineTargetIndex, from.mineTargetIndex);
    swap(to.collectedNames, from.collectedNames);
    swap(to.selectorState, from.selectorState);
    swap(to.selectorAlpha, from.selectorAlpha);
    swap(to.selectorTimer, from.selectorTimer);
    swap(to.entries, from.entries);
    swap(to.selected, from.selected);
    swap(to.nextIndex, from.nextIndex);
    swap(to.prevIndex, from.prevIndex);
    swap(to.itemUseBlocked, from.itemUseBlocked);
    swap(to.activePowerUps, from.activePowerUps);
    swap(to.heroCash, from.heroCash);
    swap(to.minePlacementValid, from.minePlacementValid);
    swap(to.ambientFrom, from.ambientFrom);
    swap(to.ambientTo, from.ambientTo);
    swap(to.ambientFadeStart, from.ambientFadeStart);
    swap(to.ambientFadeEnd, from.ambientFadeEnd);
    swap(to.zoomFov, from.zoomFov);
}

// A saved file names indices into tables of this run: those outside them become none.
void DropStaleIndices(ItemBelt& b)
{
    b.selected = IndexOrNone(b.selected, b.entries.size());
    b.nextIndex = IndexOrNone(b.nextIndex, b.entries.size());
    b.prevIndex = IndexOrNone(b.prevIndex, b.entries.size());
    b.carriedBody = IndexOrNone(b.carriedBody, kMaxPersons);
    b.bodyCandidate = IndexOrNone(b.bodyCandidate, kMaxPersons);
    b.toolCandidate = IndexOrNone(b.toolCandidate, kMaxWorldTools);
    b.heroCash = SaneCash(b.heroCash);
    // A null pointer in the list (a damaged file may hold one) would be updated.
    std::erase(b.activePowerUps, nullptr);
}

} // namespace

bool ItemBelt::saveToArchive(std::ostream& stream) const
{
    try {
        boost::archive::binary_oarchive ar(stream);
        RegisterPowerUps(ar);
        BeltBlock(ar, const_cast<ItemBelt&>(*this));
    } catch (const std::exception& e) {
        LOG_ERROR("The item belt could not be saved (%s)", e.what());
        return false;
    }
    return stream.good();
}

namespace {
// Reads a saved belt whole into loaded; false (logged) for a damaged one.
bool ReadSavedBelt(std::istream& stream, ItemBelt& loaded)
{
    try {
        GuardedInputArchive ar(stream, StreamBytesLeft(stream));
        RegisterPowerUps(ar);
        BeltBlock(ar, loaded);
    } catch (const std::exception& e) {
        LOG_ERROR("The saved item belt is damaged (%s)", e.what());
        return false;
    }
    return true;
}
} // namespace

bool ItemBelt::CheckArchive(std::istream& stream)
{
    ItemBelt loaded;
    return ReadSavedBelt(stream, loaded);
}

bool ItemBelt::loadFromArchive(std::istream& stream)
{
    selectorBuilt = 0;
    ItemBelt loaded;
    if (!ReadSavedBelt(stream, loaded))
        return false;
    DropStaleIndices(loaded);
    TakeStoredFields(*this, loaded);
    if (game.m_pHints)
        game.m_pHints->Init();
    return true;
}

bool ItemBelt::saveTemp(const char* path) const
{
    StartupLog(std::string("CPDA::Save ") + path);
    CarriedBelt carried { heroCash, activeSet, { noWeaponName, bodyName, weaponName, itemName }, entries,
        minePlacementValid, reservedA, reservedB };
    std::ostringstream out(std::ios::binary);
    try {
        boost::archive::binary_oarchive ar(out);
        carried.serialize(ar, 0); // the fields follow the header directly, with no class information

    } catch (const std::exception& e) {
        LOG_ERROR("The item belt could not be written to %s (%s)", path, e.what());
        return false;
    }
    const std::string bytes = out.str();
    if (!os::ReplaceFileContents(path, bytes.data(), bytes.size())) {
        LOG_ERROR("The item belt could not be written to %s", path);
        return false;
    }
    return true;
}

bool ItemBelt::loadTemp(const char* path)
{
    StartupLog(std::string("CPDA::Load ") + path);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        LOG_ERROR("The carried item belt %s could not be opened", path);
        return false;
    }
    std::stringstream in(std::string(std::istreambuf_iterator<char>(file), {}), std::ios::in | std::ios::binary);
    CarriedBelt carried;
    try {
        GuardedInputArchive ar(in, StreamBytesLeft(in));
        carried.serialize(ar, 0);
    } catch (const std::exception& e) {
        LOG_ERROR("The carried item belt %s is damaged (%s)", path, e.what());
        return false;
    }
    heroCash = SaneCash(carried.heroCash);
    // A body is not carried into another level.
    activeSet = carried.activeSet == BeltSet::Body ? BeltSet::NoWeapon : carried.activeSet;
    noWeaponName = std::move(carried.names[0]);
    bodyName = std::move(carried.names[1]);
    weaponName = std::move(carried.names[2]);
    itemName = std::move(carried.names[3]);
    entries = std::move(carried.entries);
    // The cursor of the old level's belt does not apply to the carried entries.
    selected = nextIndex = prevIndex = -1;
    minePlacementValid = carried.minePlacementValid;
    reservedA = carried.reservedA;
    reservedB = carried.reservedB;
    HeroSwitchPending = 0;
    selectSet(activeSet);
    return true;
}

bool SaveItemBelt(const char* path)
{
    return GetItemBelt()->saveTemp(path);
}

bool LoadItemBeltTemp(const char* path)
{
    if (!os::FileExists(path))
        return false;
    const bool loaded = GetItemBelt()->loadTemp(path);
    os::RemoveFile(path);
    return loaded;
}

void DeleteItemBeltTemp()
{
    os::RemoveFile(GetUserDataDir() + "wp.tmp");
}
