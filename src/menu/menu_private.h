// Shared helpers of the game menu's source files; nothing outside src/menu includes this.
#pragma once

#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"

#include <string>

class CGameMenu;

namespace menu_detail {

constexpr const char* kSystemText = "txt/system.txt";
constexpr const char* kKeyTokens = "txt/key_tokens.txt";
constexpr const char* kRestartNotice = "MenuText_need_restart";
constexpr const char* kNameEdit = "MenuTextEdit__editName";
constexpr const char* kNameRefused = "MenuText_name_refused";
constexpr const char* kPlayerList = "MenuList_player";
constexpr const char* kPlayerImage = "MenuList_image";
constexpr const char* kLogo = "quorvelImage";
constexpr int kMenuButtonCount = 44;
constexpr int kKeyButtonCount = 25;

struct KeyButton {
    const char* name;
    int action;
    int labelLine;
};
extern const KeyButton kKeyButtons[kKeyButtonCount];

// The GUI manager of the game, or null.
inline ScripInterfaceManager* Gui()
{
    return GetScripInterfaceManager();
}

template <class T> T* Find(const std::string& name, int32_t type)
{
    ScripInterfaceManager* gui = Gui();
    if (!gui)
        return nullptr;
    auto it = gui->m_elements.find(name);
    if (it == gui->m_elements.end() || !it->second || it->second->type() != type)
        return nullptr;
    return static_cast<T*>(it->second);
}

inline SIInterfaceElement* FindAny(const std::string& name)
{
    ScripInterfaceManager* gui = Gui();
    if (!gui)
        return nullptr;
    auto it = gui->m_elements.find(name);
    return it == gui->m_elements.end() ? nullptr : it->second;
}

void Show(const std::string& name);
void Hide(const std::string& name);
// A game is running and its hero lives.
bool GameCanContinue();
// Applies the control values of the settings to the existing switchers, bars and checks.
void ApplyCheckValues(CGameMenu& menu);
// The first step of the menu's frame: a pending key capture takes the control pressed in this frame.
void FinishKeyCapture(CGameMenu& menu);

} // namespace menu_detail
