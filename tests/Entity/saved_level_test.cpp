// The sample level saved into a slot and loaded back in place, as loading the running level's own save does:
// the level state it saves again is the one saved, and its Nak models, whose bodies the physics part rebuilds,
// stay switched on as they were.
#include "core/level_flow.h"
#include "core/saved_games.h"
#include "effects/smoke_emitters.h"
#include "menu/game_menu.h"
#include "menu/user_data_dir.h"
#include "persons/person.h"
#include "render/video_textures.h"
#include "sample_level_fixture.h"
#include "sound/music.h"
#include "weapons/world_tools.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The AVI textures' records end the level state; their start times are on the clock of the run, which a load
// moves so that the saved elapsed time goes on from then.
void ClearAviStartTimes(std::vector<uint8_t>& state)
{
    constexpr std::size_t kRecord = 524, kStartTime = 484;
    const std::size_t n = AviTextures.size();
    ASSERT_GE(state.size(), 8 + n * kRecord);
    for (std::size_t i = 0; i < n; ++i)
        std::memset(&state[state.size() - (n - i) * kRecord + kStartTime], 0, 4);
}

class SavedSampleLevel : public SampleLevelFixture {
protected:
    void TearDown() override
    {
        SaveRoot.clear();
        std::memset(LevelName, 0, sizeof LevelName);
        SavedGameLoading = 0;
        SampleLevelFixture::TearDown();
    }
};

TEST_F(SavedSampleLevel, ALoadInPlaceGivesBackTheSavedLevelState)
{
    std::snprintf(PlayerName, sizeof PlayerName, "Tester");
    SaveRoot = GetUserDataDir() + "Profile/Tester/";
    std::filesystem::create_directories(SaveRoot);
    std::snprintf(LevelName, sizeof LevelName, "levels/sample/sample.txt");
    CurrentSaveSlot = kWorkSlot;
    for (int i = 0; i < 30; ++i)
        TickGame(1.0f / 60.0f);
    ASSERT_TRUE(SaveGame(5, kWorkSlot));
    std::vector<uint8_t> saved;
    ASSERT_TRUE(RleFileUnpack(SlotFolder(5) + "sample/sample.sav", saved));
    const uint32_t smokes = NumSmokes;
    std::vector<uint8_t> active;
    for (int i = 0; i < NakModelCount; ++i)
        active.push_back(NakModels[i].active());
    ASSERT_NE(std::count(active.begin(), active.end(), 1), 0) << "the sample level has Nak models switched on";

    // The level moves on: persons walk off, the Nak models are switched off, a tool is moved.
    for (int i = 0; i < PersonCount; ++i)
        if (Models[i])
            Models[i]->position.x += 100.0f;
    for (int i = 0; i < NakModelCount; ++i)
        NakModels[i].active() = 0;
    if (NumTools > 0)
        Tools[0].position[1] += 50.0f;
    ASSERT_NE(BuildLevelState(), saved);
    ASSERT_TRUE(CheckSaveSlot(5));
    ASSERT_TRUE(ReplaceSaveSlot(kWorkSlot, 5));
    SavedGameLoading = 1;
    LoadSavedGame();
    ResumeLevelMusic();
    for (int i = 0; i < NakModelCount; ++i)
        EXPECT_EQ(NakModels[i].active(), active[std::size_t(i)]) << "Nak model " << i;
    // The named emitters' part loads its emitters into further slots of the smoke emitter table: they are not
    // the level's own.
    for (uint32_t i = smokes; i < NumSmokes; ++i)
        Smoke_Emitter[i].reset();
    NumSmokes = smokes;
    std::vector<uint8_t> again = BuildLevelState();
    ClearAviStartTimes(again);
    ClearAviStartTimes(saved);
    std::size_t at = 0;
    while (at < again.size() && at < saved.size() && again[at] == saved[at])
        ++at;
    EXPECT_EQ(at, saved.size()) << "the loaded level saves to other bytes from byte " << at;
    EXPECT_EQ(again.size(), saved.size());
}

} // namespace
