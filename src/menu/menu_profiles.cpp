// Player profiles below the user data folder, the player pages, and the save slots as the menu sees them.
#include "core/LogMgr.h"
#include "core/saved_games.h"
#include "core/string_utils.h"
#include "menu/game_menu.h"
#include "menu/menu_private.h"
#include "menu/user_data_dir.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace menu_detail;
namespace fs = std::filesystem;

std::set<std::u16string> PlayerList;
uint8_t GameEndedFlag = 0;
int32_t PlayerCount = 0;

namespace {

constexpr size_t kMaxPlayers = 10;

std::string ProfileRoot()
{
    return GetUserDataDir() + "Profile/";
}

// Seconds of the last write, or -1 when the file is missing.
int64_t FileTime(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_mtime);
}

std::string SlotFile(const std::string& profileDir, int slot, const char* file)
{
    char folder[16];
    std::snprintf(folder, sizeof folder, "save%3.3d/", slot < 0 ? 0 : slot);
    return profileDir + folder + file;
}

// True when path is root itself or lies below it, with links resolved.
bool LiesInside(const fs::path& path, const fs::path& root)
{
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path r = fs::weakly_canonical(root, ec);
    if (ec)
        return false;
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (ri->empty())
            continue; // the trailing separator of root
        if (pi == p.end() || *pi != *ri)
            return false;
    }
    return true;
}

bool RemoveEntries(const fs::path& folder)
{
    std::error_code ec;
    bool ok = true;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        // A link is removed as itself: its target, inside or outside the folder, is never touched.
        if (fs::is_directory(st) && !fs::is_symlink(st))
            ok &= RemoveEntries(it->path());
        std::error_code rm;
        fs::remove(it->path(), rm);
        ok &= !rm;
    }
    return ok && !ec;
}

} // namespace

bool IsValidPlayerName(const std::u16string& name)
{
    if (name.empty() || name.size() > 32)
        return false;
    bool visible = false;
    for (char16_t c : name) {
        const bool ascii = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-';
        // Letters of the Latin, Greek and Cyrillic blocks; no punctuation, separators or surrogates.
        const bool letter = c >= 0xC0 && c < 0x500 && c != 0xD7 && c != 0xF7;
        if (!ascii && !letter && c != u' ')
            return false;
        visible |= c != u' ';
    }
    return visible;
}

bool DeleteFolderTree(const std::string& folder)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(st) || fs::is_symlink(st))
        return false;
    RemoveEntries(folder);
    fs::remove(folder, ec);
    return !ec;
}

void CGameMenu::ListPlayers()
{
    PlayerList.clear();
    std::error_code ec;
    for (fs::directory_iterator it(ProfileRoot(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (!fs::is_directory(st) || fs::is_symlink(st))
            continue;
        // Only a folder the owner may write counts as a player (a read-only folder is not listed).
        if ((st.permissions() & fs::perms::owner_write) == fs::perms::none)
            continue;
        const std::u16string name = StringToWide(it->path().filename().string());
        if (IsValidPlayerName(name) && PlayerList.size() < kMaxPlayers)
            PlayerList.insert(name);
    }
    PlayerCount = int32_t(PlayerList.size());
}

void CGameMenu::LoadCurrentPlayer()
{
    const std::string path = ProfileRoot() + "curUser.info";
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return;
    // Only a plain file names the player: a folder, a device or a pipe there (a link to /dev/zero would
    // never end) names nobody.
    if (!S_ISREG(st.st_mode)) {
        LOG_ERROR("%s is not a file; no player is chosen from it", path.c_str());
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    // One line of at most 1,023 characters; a line end written by another system (CR LF) is not part of the name.
    std::string name;
    for (char c; name.size() < 1023 && in.get(c) && c != '\n';)
        name += c;
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    ChoosePlayer(StringToWide(name));
}

bool CGameMenu::ChoosePlayer(const std::u16string& requested)
{
    const std::u16string name = requested.empty() ? u"Player" : requested;
    if (!IsValidPlayerName(name)) {
        LOG_ERROR("player name [%s] refused: only letters, digits, blanks, '_' and '-' make a player name",
            WideToString(name).c_str());
        return false;
    }
    if (!PlayerList.count(name)) {
        if (PlayerList.size() >= kMaxPlayers) {
            const std::u16string current = m_playerName.empty() ? u"Player" : StringToWide(m_playerName);
            if (current != name && PlayerList.count(current))
                ChoosePlayer(current);
            return false;
        }
        PlayerList.insert(name);
        if (ScripInterfaceManager* gui = Gui())
            gui->addListBoxRow(kPlayerList, name);
    }
    PlayerCount = int32_t(PlayerList.size());
    const std::string narrow = WideToString(name);
    // Another player's game is not this player's to continue. The first choice of the run (the menu is built
    // the first time, perhaps over a level started with "-loadlevel") leaves the running level alone.
    if (!m_playerName.empty() && narrow != m_playerName)
        LevelRunning = 0;
    m_playerName = narrow;
    m_profileDir = ProfileRoot() + narrow + "/";
    SaveRoot = m_profileDir;
    os::CreateDirs(m_profileDir);
    GameEndedFlag = os::FileExists(m_profileDir + "GameEnded") ? 1 : 0;
    SaveCurrentPlayer();
    if (ScripInterfaceManager* gui = Gui()) {
        gui->selectListBoxText(kPlayerList, name);
        if (auto* edit = Find<SITextEdit>(kNameEdit, kSITextEdit))
            edit->setText(name);
    }
    return true;
}

void CGameMenu::DeletePlayer()
{
    ScripInterfaceManager* gui = Gui();
    if (!gui)
        return;
    const std::u16string name = gui->getListBoxSelectedText(kPlayerList);
    if (name.empty() || !IsValidPlayerName(name) || !PlayerList.count(name)) {
        LOG_ERROR("no player to delete");
        return;
    }
    const std::string root = ProfileRoot();
    const std::string folder = root + WideToString(name);
    // Only a player's own folder below "Profile" is ever deleted, never "Profile" or anything above it.
    if (!LiesInside(folder, root) || fs::weakly_canonical(folder) == fs::weakly_canonical(root)) {
        LOG_ERROR("player folder [%s] is not inside the profile folder; nothing deleted", folder.c_str());
        return;
    }
    gui->removeListBoxRow(kPlayerList, name);
    PlayerList.erase(name);
    PlayerCount = int32_t(PlayerList.size());
    DeleteFolderTree(folder);
    if (WideToString(name) == m_playerName) {
        m_playerName.clear();
        m_profileDir.clear();
        SaveRoot.clear();
    }
    std::u16string next = gui->getListBoxSelectedText(kPlayerList);
    ChoosePlayer(next.empty() ? u"Player" : next);
    UpdatePlayerButtons();
}

void CGameMenu::SaveCurrentPlayer()
{
    // Replaced whole, so that a failed write never leaves the player list without its current player.
    if (!os::ReplaceFileContents(ProfileRoot() + "curUser.info", m_playerName.data(), m_playerName.size())) {
        LOG_ERROR("Could not write %scurUser.info", ProfileRoot().c_str());
        return;
    }
    if (GameEndedFlag && !m_profileDir.empty())
        std::ofstream(m_profileDir + "GameEnded", std::ios::binary);
}

void CGameMenu::UpdatePlayerButtons()
{
    ScripInterfaceManager* gui = Gui();
    if (!gui)
        return;
    const int32_t b = PlayerCount != 0 ? 1 : 0;
    for (const char* item : { "choose_player", "delete_player" }) {
        gui->enableButton(m_buttonPrefix + item, b);
        gui->setElementVisible(m_textPrefix + item, b);
    }
}

void CGameMenu::ShowProfileMenu()
{
    HideAll();
    ShowBackground();
    for (const char* item : { "new_player", "choose_player", "delete_player" })
        ShowItem(item);
    Show(kPlayerList);
    Show(kPlayerImage);
    if (!m_playerName.empty())
        ShowItem("back");
    UpdatePlayerButtons();
    if (ScripInterfaceManager* gui = Gui())
        gui->selectListBoxText(kPlayerList, StringToWide(m_playerName));
    m_page = 2;
}

// ---- save slots ----

int CGameMenu::FindNewestSaveSlot() const
{
    if (m_profileDir.empty())
        return -1;
    int best = -1;
    int64_t bestTime = 0;
    for (int n = 1; n <= 14; ++n) {
        RecoverSaveSlot(n); // a save cut short between its renames is offered again
        const int64_t t = FileTime(SlotFile(m_profileDir, n, "last.sav"));
        if (t < 0)
            continue;
        if (best == -1 || t > bestTime) {
            best = n;
            bestTime = t;
        }
    }
    return best;
}

bool CGameMenu::SaveSlotExists(unsigned slot) const
{
    if (slot > 14 || m_profileDir.empty())
        return false;
    RecoverSaveSlot(int(slot)); // a save cut short between its renames is offered again
    return os::PathExists(SlotFile(m_profileDir, int(slot), "last.sav"));
}

void CGameMenu::ShowSaveMenu()
{
    HideAll();
    ShowBackground();
    Show(m_saveLoadScreenName);
    for (int i = 21; i <= 32; ++i)
        ShowItem(m_buttons[size_t(i)]);
    ShowItem("back");
    Show("text_data");
    if (GameCanContinue())
        ShowItem("save_game");
    InitSaveLoadScreen(1);
    m_page = 16;
}

void CGameMenu::ShowLoadMenu()
{
    HideAll();
    ShowBackground();
    Show(m_saveLoadScreenName);
    for (int i = 21; i <= 34; ++i)
        ShowItem(m_buttons[size_t(i)]);
    ShowItem("back");
    Show("text_data");
    m_selectedSlot = 14;
    if (SaveSlotExists(14))
        ShowItem("load_game");
    InitSaveLoadScreen(14);
    m_page = 15;
}

void CGameMenu::InitSaveLoadScreen(int slot)
{
    ScripInterfaceManager* gui = Gui();
    if (!gui)
        return;
    const std::string spriteName = m_saveLoadScreenName + "sprite";
    SISprite* sprite = gui->findSprite(spriteName);
    if (!sprite) {
        gui->addSprite(spriteName, "textures/scr.dds", -1, -1, -1, -1);
        sprite = gui->findSprite(spriteName);
    }
    m_selectedSlot = slot;
    if (!m_profileDir.empty())
        RecoverSaveSlot(slot);
    const std::string picture = SlotFile(m_profileDir, slot, "scr.dds");
    const int64_t time = m_profileDir.empty() ? -1 : FileTime(picture);
    if (sprite) {
        const std::string wanted = time >= 0 ? picture : "textures/scr.dds";
        if (sprite->textureFile != wanted) {
            sprite->textureFile = wanted;
            gui->reloadSpriteTexture(sprite);
        }
    }
    if (time >= 0) {
        const std::time_t t = std::time_t(time);
        std::tm local {};
        localtime_r(&t, &local);
        char caption[64];
        std::snprintf(caption, sizeof caption, "%.2d.%.2d.%.4d     %.2d:%.2d:%.2d", local.tm_mday, local.tm_mon + 1,
            local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
        gui->setStaticTextText("text_data", caption);
        Show("text_data");
    } else if (FindAny("text_data")) {
        Hide("text_data"); // absent during the first build: the texts are made last
    }
    if (m_page == 15) {
        if (SaveSlotExists(unsigned(slot)))
            ShowItem("load_game");
        else {
            Hide(m_buttonPrefix + "load_game");
            Hide(m_textPrefix + "load_game");
        }
    }
}
