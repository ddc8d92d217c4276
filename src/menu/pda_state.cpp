// The PDA's state between levels ("pda.tmp" in the user data folder) and in saved games: binary archives of
// the serialization library, read through the guarded archive and applied only once the whole record was read.
#include "core/LogMgr.h"
#include "core/guarded_archive.h"
#include "menu/Hud.h"
#include "menu/PDA.h"
#include "menu/game_menu.h"
#include "menu/level_start.h"
#include "menu/user_data_dir.h"
#include "persons/console_vars.h"
#include "platform/os/paths.h"

#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Fields 1 to 14; when the PDA was not built only field 1 is there.
template <class Archive> void PdaRecordBody(Archive& ar, PdaRecord& r)
{
    ar& r.built;
    if (!r.built)
        return;
    ar& r.open& r.toggleTime& r.page& r.searchRadius& r.wifiLevel& r.menuSelection& r.infoSet;
    ar& r.noteFiles;
    ar& r.notesMode& r.notesReload& r.inputDisabled& r.menuHighlight& r.addressedByTerminal;
}

// A record whose numbers no PDA could have written is damage: the pages index tables by them.
bool PdaRecordValid(const PdaRecord& r)
{
    if (!r.built)
        return true;
    for (float v : { r.toggleTime, r.searchRadius, r.wifiLevel, r.menuHighlight })
        if (!std::isfinite(v))
            return false;
    return r.page >= 0 && r.page <= 3 && r.menuSelection >= 0 && r.menuSelection <= 2 && r.notesMode >= 0
        && r.notesMode <= 1;
}

// The flashlight bytes that ride along in "pda.tmp".
struct CarriedFlashlight {
    uint8_t available = 0;
    uint8_t on = 0;
};

} // namespace

PdaRecord CPDA::Record() const
{
    PdaRecord r;
    r.built = m_built;
    r.open = m_open;
    r.toggleTime = m_toggleTime;
    r.page = m_page;
    r.searchRadius = m_searchRadius;
    r.wifiLevel = m_wifiLevel;
    r.menuSelection = m_menuSelection;
    r.infoSet = m_infoSet;
    r.noteFiles = m_noteFiles;
    r.notesMode = m_notesMode;
    r.notesReload = m_notesReload;
    r.inputDisabled = m_inputDisabled;
    r.menuHighlight = m_menuHighlight;
    r.addressedByTerminal = m_addressedByTerminal;
    r.infoFile = m_infoFile;
    r.infoLine = m_infoLine;
    return r;
}

void CPDA::ApplyRecord(const PdaRecord& r, bool savedGame)
{
    if (!r.built) {
        m_built = false; // the last level had no working PDA: this one stays inert too
        return;
    }
    if (!m_built)
        return; // a PDA without its screen takes nothing
    m_open = r.open;
    m_toggleTime = r.toggleTime;
    m_page = r.page;
    m_searchRadius = r.searchRadius;
    m_wifiLevel = r.wifiLevel;
    m_menuSelection = r.menuSelection;
    m_infoSet = r.infoSet;
    m_noteTexts.clear();
    m_noteFiles.clear();
    m_noteRows.clear();
    for (const std::string& file : r.noteFiles)
        AddNote(file); // the texts are read again; missing, empty and repeated ones drop out
    m_notesMode = r.notesMode;
    m_notesReload = r.notesReload;
    m_inputDisabled = r.inputDisabled;
    m_menuHighlight = r.menuHighlight;
    m_addressedByTerminal = r.addressedByTerminal;
    if (savedGame && !r.infoFile.empty())
        ChangeInfo(r.infoFile, r.infoLine);
}

bool CPDA::Save(const std::string& path) const
{
    StartupLog("CPDA::Save " + path);
    PdaRecord r = Record();
    CarriedFlashlight light { FlashlightAvailable, FlashlightOn };
    std::ostringstream out(std::ios::binary);
    try {
        boost::archive::binary_oarchive ar(out);
        PdaRecordBody(ar, r);
        // Written after an unbuilt PDA's single byte too, so that the flashlight survives the level change.
        ar << light.available << light.on;
    } catch (const std::exception& e) {
        LOG_ERROR("The PDA state could not be written to %s (%s)", path.c_str(), e.what());
        return false;
    }
    const std::string bytes = out.str();
    if (!os::ReplaceFileContents(path, bytes.data(), bytes.size())) {
        LOG_ERROR("The PDA state could not be written to %s", path.c_str());
        return false;
    }
    return true;
}

bool CPDA::Load(const std::string& path)
{
    StartupLog("CPDA::Load " + path);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        LOG_ERROR("The carried PDA state %s could not be opened", path.c_str());
        return false;
    }
    std::stringstream in(std::string(std::istreambuf_iterator<char>(file), {}), std::ios::in | std::ios::binary);
    PdaRecord r;
    CarriedFlashlight light { FlashlightAvailable, FlashlightOn };
    try {
        GuardedInputArchive ar(in, StreamBytesLeft(in));
        PdaRecordBody(ar, r);
        // A file that ends after an unbuilt PDA's byte carries no flashlight.
        if (r.built || StreamBytesLeft(in) >= 2)
            ar >> light.available >> light.on;
    } catch (const std::exception& e) {
        LOG_ERROR("The carried PDA state %s is damaged (%s); the PDA keeps its state", path.c_str(), e.what());
        return false;
    }
    if (!PdaRecordValid(r)) {
        LOG_ERROR("The carried PDA state %s is damaged (a page or value out of range); the PDA keeps its state",
            path.c_str());
        return false;
    }
    ApplyRecord(r, false);
    FlashlightAvailable = light.available;
    FlashlightOn = light.on;
    return true;
}

void CPDA::SaveTo(boost::archive::binary_oarchive& ar) const
{
    PdaRecord r = Record();
    PdaRecordBody(ar, r);
    if (r.built)
        ar << r.infoFile << r.infoLine;
}

void CPDA::LoadFrom(GuardedInputArchive& ar)
{
    PdaRecord r;
    PdaRecordBody(ar, r);
    if (r.built)
        ar >> r.infoFile >> r.infoLine;
    if (!PdaRecordValid(r)) {
        LOG_ERROR("The PDA part of the saved game is damaged (a page or value out of range)");
        boost::serialization::throw_exception(
            boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
    }
    ApplyRecord(r, true);
}

void CPDA::SaveAbsent(boost::archive::binary_oarchive& ar)
{
    PdaRecord r;
    PdaRecordBody(ar, r);
}

void CPDA::SkipRecord(GuardedInputArchive& ar)
{
    PdaRecord r;
    PdaRecordBody(ar, r);
    if (r.built)
        ar >> r.infoFile >> r.infoLine;
}

bool SavePdaState(const char* path)
{
    Hud* hud = Hud::Get();
    CPDA* pda = hud ? hud->GetPDA() : nullptr;
    if (!path || !pda) {
        LOG_ERROR("SavePdaState: there is no PDA to save");
        return false;
    }
    return pda->Save(path);
}

bool LoadPdaTemp(const char* path)
{
    std::error_code ec;
    if (!path || !std::filesystem::exists(path, ec))
        return false;
    Hud* hud = Hud::Get();
    CPDA* pda = hud ? hud->GetPDA() : nullptr;
    bool loaded = false;
    if (pda)
        loaded = pda->Load(path);
    else
        LOG_ERROR("LoadPdaTemp: there is no PDA to load %s into", path);
    std::filesystem::remove(path, ec); // consumed, whatever became of it
    return loaded;
}

void DeletePdaTemp()
{
    std::error_code ec;
    std::filesystem::remove(GetUserDataDir() + "pda.tmp", ec);
}
