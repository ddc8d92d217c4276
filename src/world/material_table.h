// The 64 game materials of the level (surfaces, their effects and their physics values), filled from
// "txt\materialnum.txt" (definitions and settings) and "txt\total.txt" (texture names per material).
#pragma once

#include <cstdint>
#include <map>
#include <string>

constexpr int kGameMaterialCount = 64;
// The game material of flesh: persons bleed where it is hit.
constexpr int kFleshMaterial = 25;

struct GameMaterialRecord {
    char shotEmitter1[128] = {};
    char shotEmitter2[128] = {};
    char grenadeEmitter1[128] = {};
    char grenadeEmitter2[128] = {};
    uint8_t stepSoundMaterial = 0;
    char particle3D[128] = {};
    uint8_t defined = 0;
    float restitution = 0.5f; // PHYS_PARAMS first value
    float staticFriction = 1.0f; // PHYS_PARAMS second value
    float dynamicFriction = 1.0f; // PHYS_PARAMS third value
    // Set while a map is loaded: a floor polygon uses this material (the impact sound bank loads only these).
    uint8_t used = 0;
    // Slots of the files above, loaded by the shot set-up at level start (-1: none).
    int32_t shotEmitterSlot1 = -1, shotEmitterSlot2 = -1;
    int32_t grenadeEmitterSlot1 = -1, grenadeEmitterSlot2 = -1;
    int32_t particleMeshSlot = -1; // mesh of the debris a hit knocks off
};

struct GameMaterialName {
    char name[128] = {};
    int32_t number = -1;
};

extern GameMaterialRecord GameMaterial[kGameMaterialCount];
extern GameMaterialName GameMaterialNames[kGameMaterialCount];

// The record of a game material number; null for a number outside the table.
inline GameMaterialRecord* FindGameMaterial(int material)
{
    return material >= 0 && material < kGameMaterialCount ? &GameMaterial[material] : nullptr;
}

class MaterialTable {
public:
    // Reads "txt\materialnum.txt" from the disk (never a pack), twice; a missing file changes nothing. Load thread.
    void LoadMaterialNum();
    // Reads "txt\total.txt" from the disk; a missing file changes nothing. Load thread.
    void LoadTotal();
    // Number of the material with exactly this name (case-sensitive), or -1.
    [[nodiscard]] int FindByName(const std::string& name) const;
    // Number assigned to the texture (slashes and case do not matter), -1 for none or an empty name.
    [[nodiscard]] int FindByTexture(const std::string& textureName) const;
    // Assigns the texture to the named material; an unknown material name does nothing.
    void AddTexture(const std::string& materialName, const std::string& textureName);
    // The name entry of material n; null outside 0..63.
    [[nodiscard]] const GameMaterialName* GetNameEntry(int n) const;
    // Forgets every definition and assignment (program start state). Tests and level tools.
    void Reset();

private:
    std::map<std::string, int> m_textures;
    std::map<std::string, int> m_names;
};

// The one game material table.
extern MaterialTable Materials;

// Gives the sound code's step table each material's step sounds (class and folder). Load thread, after the
// material files are read.
void ShareStepMaterials();
