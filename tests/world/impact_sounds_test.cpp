// The impact sound bank: file names of the kinds and variants, and what it does without a sound device.
#include "world/impact_sounds.h"
#include "world/material_table.h"

#include <gtest/gtest.h>
#include <string>

TEST(ImpactSounds, FileNamesFollowMaterialKindAndVariant)
{
    struct Case {
        int material, kind, variant;
        const char* name;
    } cases[] = {
        { 0, 0, 0, "sounds/predmet/material_udar/00/sound_00.wav" },
        { 7, 1, 3, "sounds/predmet/material_udar/07/sound1_03.wav" },
        { 12, 2, 1, "sounds/predmet/material_udar/12/sound2_01.wav" },
        { 63, 3, 2, "sounds/predmet/material_udar/63/sound3_02.wav" },
    };
    for (const Case& c : cases) {
        char buffer[96];
        EXPECT_EQ(std::string(ImpactSoundFileName(c.material, c.kind, c.variant, buffer, sizeof buffer)), c.name);
    }
}

TEST(ImpactSounds, WithoutSoundNothingLoadsOrPlays)
{
    GameMaterial[3].used = 1;
    ImpactSoundBank[0].counts[0][3] = 0;
    LoadImpactSounds();
    EXPECT_EQ(ImpactSoundBank[0].counts[0][3], 0);
    const float at[3] = { 0, 0, 0 };
    // Bad material and kind numbers are refused like a silent device.
    for (int material : { -1, 0, 3, 63, 64 })
        for (int kind : { -1, 0, 3, 4 })
            EXPECT_EQ(PlayImpactSound(at, material, 0, kind), -1) << material << " " << kind;
    EXPECT_EQ(PlayImpactSound(at, 3, 2, 99), -1);
    GameMaterial[3].used = 0;
}
