// The effect sets of the renderer: one table of effect slots and handle cells per effect file, the
// compiled-effect cache beside the sources, the deferred material variants and "reloadfx".
#pragma once

#include "platform/gfx/effect.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int kEffectSlotCount = 128;
constexpr int kEffectCellCount = 256;
// Cells below this hold parameter handles, from it on technique handles (all sets but the decal set).
constexpr int kFirstTechniqueCell = 80;

struct EffectSet {
    gfx::Effect* effects[kEffectSlotCount] = {};
    gfx::EffectHandle handles[kEffectSlotCount][kEffectCellCount] = {};

    // The effect of a slot; null for an empty or out-of-range slot.
    [[nodiscard]] gfx::Effect* Slot(int slot) const;
    // A handle cell; the null handle for out-of-range slots or cells.
    [[nodiscard]] gfx::EffectHandle Cell(int slot, int cell) const;
    // Releases the effect of a slot and clears its cells.
    void Release(int slot);
    void ReleaseAll();
};

// The deferred set ("pshaders/deffered.psh").
extern gfx::Effect* (&EffectTable)[kEffectSlotCount];
extern gfx::EffectHandle (&EffectHandles)[kEffectSlotCount][kEffectCellCount];
extern EffectSet DeferredEffectSet;
extern EffectSet HdrEffectSet; // "pshaders/hdr.psh"
extern EffectSet WaterEffectSet; // "pshaders/water.psh"
extern EffectSet PostProcessEffectSet; // "pshaders/postprocess.psh"
extern EffectSet SceneEffectSet; // "pshaders/effects.psh", slot 1 with FOG
extern EffectSet DecalEffectSet; // "pshaders/decals.psh"

// The deferred slot whose technique is begun with pass 0 open, and that technique's cell; -1 when none.
extern int32_t CurrentEffectSlot;
extern int32_t CurrentTechniqueCell;

// Programs of the effects are made on this seam; null: derived from D3DDevice (none without a device,
// which parses and checks the effects but makes no programs).
extern gfx::ProgramDevice* EffectProgramDevice;

// "<source without its last four characters>_%8.8x_%d_.fxc"
std::string EffectCacheName(const std::string& sourceName, uint32_t macroBits, int variant);

// Fills *slot from the source or its cache (see the cache rules); leaves it unchanged when no effect can be
// made. macros may be empty. Main thread.
void CreateEffectCached(const std::string& sourceName, const std::vector<gfx::EffectMacro>& macros, gfx::Effect** slot,
    int variant, uint32_t macroBits);

void InitHdrEffect();
void InitWaterEffect();
void InitPostProcessEffect();
void InitSceneEffects();
void InitDecalEffect();
void CreateDeferredEffects();
// The macro list of a deferred slot as the current depth-texture flags give it; empty for an unused slot.
std::vector<gfx::EffectMacro> DeferredSlotMacros(int slot, bool* used = nullptr);
// Releases every effect of every set and the program seam on the device (shut-down, before the device goes,
// and tests).
void ReleaseAllEffects();
