#include "core/game_rand.h"
#include "sound_fixture.h"

class StepSounds : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // Global steps for every class, metal steps in their own folder; "wood" has a folder without files.
        for (const char* folder : { "global", "metal" }) {
            for (int i = 1; i <= 4; ++i)
                WriteWav(std::string("sounds/persons/hero/steps/") + folder + "/step_0" + std::to_string(i) + ".wav");
            WriteWav(std::string("sounds/persons/hero/steps/") + folder + "/jump.wav");
        }
        for (int i = 1; i <= 3; ++i)
            WriteWav("sounds/persons/hero/death" + std::to_string(i) + ".wav");
        // A material without step sounds silences its class: the unused ones share class 63.
        for (StepMaterial& m : StepMaterials) {
            m = StepMaterial();
            m.stepClass = 63;
        }
        const auto material = [](int index, int stepClass, const char* folder) {
            StepMaterials[index].hasSteps = 1;
            StepMaterials[index].stepClass = stepClass;
            std::snprintf(StepMaterials[index].folder, sizeof(StepMaterials[index].folder), "%s", folder);
        };
        material(0, 0, "global");
        material(1, 1, "metal");
        material(2, 2, "wood");
        material(5, 5, "metal");
        material(7, 7, "global");
        StepMaterials[3].stepClass = 3; // no step sounds
        HeroSteps = HeroStepInfo();
        HeroSteps.person = 0;
        HeroSteps.moveMode = 1;
        HeroSteps.stepVolume = -500.0f;
        PersonSoundTable[0] = PersonSounds();
        LoadHeroSounds(0, 0, "sounds\\persons\\hero\\steps\\global", 1);
        GameTime = 10.0f;
    }

    // The voice the last step asked to play, or -1.
    static int RequestedVoice()
    {
        for (size_t i = 0; i < SoundSamples.size(); ++i)
            if (SoundSamples[i]->playRequested && SoundSamples[i]->restart)
                return int(i);
        return -1;
    }
    static void ClearRequests()
    {
        for (auto& s : SoundSamples)
            s->playRequested = 0;
    }
};

TEST_F(StepSounds, EachSurfacePlaysItsOwnFolderAndFallsBackToGlobal)
{
    const PersonSounds& p = PersonSoundTable[0];
    const std::string global = "sounds/persons/hero/steps/global/";
    struct Case {
        int material;
        std::string folder; // "" for silence
    };
    const Case cases[] = {
        { 0, global },
        { 1, "sounds/persons/hero/steps/metal/" },
        { 2, global }, // no first step file in "wood": the global folder
        { 3, "" }, // no step sounds
        { 64, "" }, // no material below
        { 255, "" },
    };
    for (const Case& c : cases) {
        ClearRequests();
        GameTime += 1.0f;
        HeroSteps.materialBelow = c.material;
        PlayHeroStepSound(0);
        const int voice = RequestedVoice();
        if (c.folder.empty()) {
            EXPECT_EQ(voice, -1) << c.material;
            continue;
        }
        ASSERT_GE(voice, 0) << c.material;
        const int stepClass = StepMaterials[c.material].stepClass;
        EXPECT_EQ(voice, p.steps[stepClass][p.lastStepVariant]);
        // Voices without a name are duplicates of the first file of that folder.
        bool fromFolder = false;
        for (int n = 0; n < 4; ++n) {
            const SoundSample* s = GetSoundSample(p.steps[stepClass][n]);
            fromFolder = fromFolder || (s && std::string(s->name).rfind(c.folder, 0) == 0);
        }
        EXPECT_TRUE(fromFolder) << c.material;
        EXPECT_EQ(GetSoundSample(voice)->keepVolume, 1);
        EXPECT_EQ(Buf(voice)->GetVolume(), -500);
    }
    // Water and kind 1 choose their own materials whatever lies below.
    HeroSteps.materialBelow = 3;
    HeroSteps.waterStep = 1;
    GameTime += 1.0f;
    ClearRequests();
    PlayHeroStepSound(0);
    EXPECT_EQ(p.lastStepClass, 7);
    HeroSteps.waterStep = 0;
    GameTime += 1.0f;
    PlayHeroStepSound(1);
    EXPECT_EQ(p.lastStepClass, 5);
}

TEST_F(StepSounds, IntervalVariantsAndTheJump)
{
    PersonSounds& p = PersonSoundTable[0];
    HeroSteps.materialBelow = 0;
    GameSrand(3);
    int last = -1;
    for (int i = 0; i < 30; ++i) {
        GameTime += 0.56f;
        PlayHeroStepSound(0);
        EXPECT_NE(int(p.lastStepVariant), last); // never the same variant twice in a row
        last = p.lastStepVariant;
    }
    ClearRequests();
    GameTime += 0.5f; // within 0.55 s of walking: ignored
    PlayHeroStepSound(0);
    EXPECT_EQ(RequestedVoice(), -1);
    HeroSteps.moveMode = 2; // running: 0.3 s
    PlayHeroStepSound(0);
    EXPECT_NE(RequestedVoice(), -1);
    ClearRequests();
    PlayHeroStepSound(2); // the jump ignores the interval
    EXPECT_EQ(RequestedVoice(), p.steps[0][7]);
    HeroSteps.moveMode = 0; // standing still: nothing
    ClearRequests();
    GameTime += 5.0f;
    PlayHeroStepSound(0);
    EXPECT_EQ(RequestedVoice(), -1);
}

TEST_F(StepSounds, CrySetsCountTheFilesPresent)
{
    const PersonSounds& p = PersonSoundTable[0];
    EXPECT_EQ(p.death.count, 3);
    EXPECT_EQ(p.death.voices[3], -1);
    EXPECT_EQ(p.jump.count, 0);
    // Path helpers work on strings: a long folder name cannot overflow anything.
    std::string path = "sounds/persons/hero/steps/global/";
    ASSERT_TRUE(ReplaceStepFolder(path, std::string(300, 'f').c_str()));
    EXPECT_EQ(path, "sounds/persons/hero/steps/" + std::string(300, 'f') + "/");
    ASSERT_TRUE(ReplaceFromSteps(path, "fall1.wav"));
    EXPECT_EQ(path, "sounds/persons/hero/fall1.wav");
    std::string none = "sounds/persons/hero";
    EXPECT_FALSE(ReplaceStepFolder(none, "x"));
}
