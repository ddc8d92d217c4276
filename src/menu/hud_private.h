// What the HUD's own files share: the names of its elements and the layout scale.
#pragma once

inline constexpr const char* kNeedPdaIcon = "NeedPDAIcon";
inline constexpr const char* kConnectingIcon = "ConnectingIcon";
inline constexpr const char* kUseIcon = "UseIcon";
inline constexpr const char* kFatalityIcon = "FatalityIcon";
inline constexpr const char* kLeftText = "HUD_LeftStaticText";
inline constexpr const char* kRightText = "HUD_RightStaticText";
inline constexpr const char* kKeyText = "HUD_KeyStaticText";
inline constexpr const char* kToolText = "HUD_ToolStaticText";
inline constexpr const char* kLifeBack = "KQ_life_back";
inline constexpr const char* kLifeBar = "KQ_hud_life_bar";
inline constexpr const char* kArmourIcon = "KQ_armor_icon";
inline constexpr const char* kArmourMask = "KQ_armor_icon_mask";
inline constexpr const char* kHiddenIcon = "KQ_hide";
inline constexpr const char* kAmmoIcon = "KQ_ammo_icon";
inline constexpr const char* kAmmoDigits = "KQ_ammo_digits";
inline constexpr const char* kWiFiIcon = "CPC_WiFiIcon";
inline constexpr const char* kDot = "KQ_dot";

// A position of the 1024 x 768 layout in screen pixels.
float LayoutX(float x);
float LayoutY(float y);
