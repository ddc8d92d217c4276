// "config.cfg": every user setting as one raw global, stored as 84 little-endian fields (435 bytes,
// no header) in the per-user data folder, with "saves/config.cfg" as the install template.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kConfigFieldCount = 84;
constexpr int kConfigFileSize = 435;

extern int32_t Color32Bit; // 1
extern int32_t TripleBuffering; // 2
extern int32_t CharacterShadows; // 3
extern int32_t LegacySecondTarget; // 4
extern int32_t TextureCompression; // 5
extern int32_t MirrorsEnabled; // 6
extern int32_t RenderTargetsEnabled; // 7
extern int32_t HardwareVertexProcessing; // 8
extern int32_t PureDevice; // 9
extern int32_t ViewDistance; // 10: 0 far, 1 medium, 2 near
extern int32_t DisplayModeIndex; // 11
extern int32_t AnisotropyIndex; // 12
extern int32_t TextureFilter; // 13
extern int32_t TextureQuality; // 14
extern int32_t LightmapQuality; // 15
extern int32_t BumpMapQuality; // 16
extern int32_t SkyProjection; // 17
extern int32_t PixelShaderFlag; // 18
extern int32_t BumpEnabled; // 19: console "bump"
extern int32_t AntialiasIndex; // 20
extern int32_t Gamma; // 21
extern int32_t DetailTextures; // 22
extern int32_t GrassEnabled; // 23: console "grass"
extern int32_t VegetationDensity; // 24
extern int32_t VegetationClipDistance; // 25
extern int32_t SoundOn; // 26
extern int32_t EaxEnabled; // 27
extern int32_t SpeakerConfig; // 28
extern int32_t Virtualization3D; // 29
extern int32_t HardwareSoundAccel; // 30
extern int32_t MusicOn; // 31
extern int32_t MusicVolume; // 32
extern uint8_t NPatches; // 33
extern int32_t NPatchDetail; // 34
extern int32_t ShadowQuality; // 35
extern int32_t CurrentSaveSlot; // 36
extern uint8_t CharacterClass; // 37
extern int32_t RefreshRateIndex; // 38
extern int32_t SelfShadeEnabled; // 39: console "selfshade"
extern int32_t GrassAnimation; // 40
extern int32_t OcclusionQueries; // 41: console "occlude"
extern int32_t PixelShaderVersion; // 42
extern int32_t VertexShaderVersion; // 43
extern int32_t SmoothShadows; // 44: console "smooth_shadows"
extern int32_t DynamicMusicVolume; // 45
extern int32_t SoundVolume; // 46
extern int32_t ObjectShadows; // 47: console "objshadows"
// 48 is ActionKeyTable (core/action_input.h)
extern uint8_t SavedOnExit; // 49
extern float MouseSensitivity; // 50
extern int32_t InvertMouse; // 51
extern char PlayerName[32]; // 52: always zero-terminated after loading
extern char SecondName[32]; // 53
extern int32_t LevelBumpEnabled; // 54: console "bump_level"
extern int32_t ParallaxEnabled; // 55: console "parallax"
extern uint8_t HdrMode; // 56
extern uint8_t ConfigReserved; // 57
extern uint8_t Windowed; // 58
extern uint8_t PhysXOption; // 59
extern uint8_t LegacyHdrTarget; // 60
extern uint8_t VideoEnabled; // 61
extern uint8_t RendererMode; // 62: console "deffered" / "d": 1 shader renderer, 0 legacy
extern int32_t HdrQuality; // 63
extern uint8_t AmbientOcclusion; // 64: console "ao"
extern float ScreenWidth; // 65
extern float ScreenHeight; // 66
// 67 is the file system's use-packs byte (FileSystem::UsePacks)
extern uint8_t BloodEnabled; // 68
extern uint8_t DeadBodies; // 69
extern int32_t SoundActive; // 70
extern int32_t GraphicsQuality; // 71
extern uint8_t MenuSsao; // 72 .. 83: the graphics menu switches
extern uint8_t MenuParallax;
extern uint8_t MenuSunrays;
extern uint8_t MenuBump;
extern uint8_t MenuMBlur;
extern uint8_t MenuVolRays;
extern uint8_t MenuLoShadows;
extern uint8_t MenuHdr;
extern uint8_t MenuSpecular;
extern uint8_t MenuLightsNearClip;
extern uint8_t MenuGrass;
extern uint8_t MenuDof;
extern uint8_t DialogSubtitles; // 84

// Puts every setting back to the value it has before any file is read, with the start-up screen
// size 640 x 480 and the start-up key bindings. InitApp calls it right before LoadConfig.
void SetConfigDefaults();
// The settings the game ships with in "saves/config.cfg" and the control defaults file: the start-up values,
// with every action that has a default control bound (the start-up table leaves the fire buttons, jump and the
// quick save and load keys unbound, which LoadConfig only fills in for a table without bindings).
void SetShippedDefaults();
// Reads the user copy (refreshed from the install copy when that is newer), then applies the checks,
// the forced values and the default bindings. Missing files leave the defaults.
void LoadConfig();
// Writes the user copy with savedOnExit in place of field 49; false when it could not be written.
bool SaveConfig(uint8_t savedOnExit);
// The 435 bytes of the file for the settings as they stand, with savedOnExit as field 49 and usePacks
// as field 67 (SaveConfig writes this image; the install copy is made from it with the defaults).
std::array<uint8_t, kConfigFileSize> ConfigFileImage(uint8_t savedOnExit, uint8_t usePacks);

// The user copy's path: GetUserDataDir() + "config.cfg".
std::string UserConfigPath();
// Byte offset of field n (1..84) in the file.
int ConfigFieldOffset(int field);
