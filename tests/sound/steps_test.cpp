/*
 * Checks which voice a footstep or an animation frame starts, by calling the sound code and then
 * reading the voice table and the recorded buffers. The first fixture writes sound files, fills
 * the material table and only then loads person 0, whose tests call PlayHeroStepSound and look for
 * the voice with a pending request. The second builds on it with person 2, whose frame codes,
 * weapon voices and speech sets go through PlayFrameSounds. Game time, the material table and the
 * person table are globals, so each setup rewrites the entries it uses, and requests left from one
 * step must be cleared before the next is examined.
 */
#include "core/game_rand.h"
#include "sound/anim_frame_sounds.h"
#include "sound_fixture.h"

class StepSounds : public SoundTest {
protected:
    void SetUp() override
    {
        // Must come first: it enters the temporary folder and creates the device that the files
        // and voices below need.
        SoundTest::SetUp();
        // Global steps for every class, metal steps in their own folder; "wood" has a folder without files.
        for (const char* folder : { "global", "metal" }) {
            for (int i = 1; i <= 4; ++i)
                WriteWav(std::string("sounds/persons/hero/steps/") + folder + "/step_0" + std::to_string(i) + ".wav");
            WriteWav(std::string("sounds/persons/hero/steps/") + folder + "/jump.wav");
        }
        // Three files for a set with at least four slots, so the count test can see one slot left
        // at -1.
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
        // Index and class are equal for each material set here, so a class number in a check also
        // names its material. Materials 5 and 7 are the ones that step kind 1 and water choose by
        // themselves.
        material(0, 0, "global");
        material(1, 1, "metal");
        material(2, 2, "wood");
        material(5, 5, "metal");
        material(7, 7, "global");
        // Only the class changes; hasSteps keeps its default. A class of its own means its silence
        // cannot affect the classes that do have sounds.
        StepMaterials[3].stepClass = 3; // no step sounds
        HeroSteps = HeroStepInfo();
        HeroSteps.person = 0;
        HeroSteps.moveMode = 1;
        HeroSteps.stepVolume = -500.0f;
        PersonSoundTable[0] = PersonSounds();
        // Loads after the files and materials are in place. The path has backslashes, yet the
        // tests expect voice names with forward slashes.
        LoadHeroSounds(0, 0, "sounds\\persons\\hero\\steps\\global", 1);
        GameTime = 10.0f;
    }

    // The voice the last step asked to play, or -1.
    static int RequestedVoice()
    {
        // Returns the lowest matching index, so a request left from an earlier step could hide the
        // new one. Call ClearRequests before the step under test.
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
        // One second is longer than the 0.55 s walking interval, so a silent case is due to its
        // material and not to the timing.
        GameTime += 1.0f;
        HeroSteps.materialBelow = c.material;
        PlayHeroStepSound(0);
        const int voice = RequestedVoice();
        if (c.folder.empty()) {
            EXPECT_EQ(voice, -1) << c.material;
            continue;
        }
        ASSERT_GE(voice, 0) << c.material;
        // Reached only by the cases that sound; 64 and 255 stand for no material and have already
        // left through the continue.
        const int stepClass = StepMaterials[c.material].stepClass;
        EXPECT_EQ(voice, p.steps[stepClass][p.lastStepVariant]);
        // Voices without a name are duplicates of the first file of that folder.
        bool fromFolder = false;
        // One named voice from the folder is enough. The rfind call with position 0 is a prefix
        // test, so a folder name further inside the path does not count.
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
    // Material 3 is silent, so class 7 can only have come from the water flag. The flag is cleared
    // again before kind 1 is tried.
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
    // A fixed seed makes the sequence of variants the same on each run.
    GameSrand(3);
    int last = -1;
    for (int i = 0; i < 30; ++i) {
        // Just over the 0.55 s interval, so each of the 30 calls plays and picks a variant.
        GameTime += 0.56f;
        PlayHeroStepSound(0);
        EXPECT_NE(int(p.lastStepVariant), last); // never the same variant twice in a row
        last = p.lastStepVariant;
    }
    ClearRequests();
    GameTime += 0.5f; // within 0.55 s of walking: ignored
    PlayHeroStepSound(0);
    EXPECT_EQ(RequestedVoice(), -1);
    // No time passes here: the same 0.5 s that was too short for walking is long enough for
    // running.
    HeroSteps.moveMode = 2; // running: 0.3 s
    PlayHeroStepSound(0);
    EXPECT_NE(RequestedVoice(), -1);
    ClearRequests();
    // Called at the very time of the running step, so it would be refused if the interval applied.
    // Slot 7 of a class holds its jump sound.
    PlayHeroStepSound(2); // the jump ignores the interval
    EXPECT_EQ(RequestedVoice(), p.steps[0][7]);
    HeroSteps.moveMode = 0; // standing still: nothing
    ClearRequests();
    // Long past either interval, which leaves the move mode as the only reason for silence.
    GameTime += 5.0f;
    PlayHeroStepSound(0);
    EXPECT_EQ(RequestedVoice(), -1);
}

TEST_F(StepSounds, CrySetsCountTheFilesPresent)
{
    const PersonSounds& p = PersonSoundTable[0];
    EXPECT_EQ(p.death.count, 3);
    EXPECT_EQ(p.death.voices[3], -1);
    // The jump.wav files in the step folders fill slot 7 of the step table and do not count
    // towards this cry set.
    EXPECT_EQ(p.jump.count, 0);
    // Path helpers work on strings: a long folder name cannot overflow anything.
    std::string path = "sounds/persons/hero/steps/global/";
    ASSERT_TRUE(ReplaceStepFolder(path, std::string(300, 'f').c_str()));
    EXPECT_EQ(path, "sounds/persons/hero/steps/" + std::string(300, 'f') + "/");
    // Everything from the "steps" part on is replaced, the long folder included, while the call
    // above swaps only the folder after it.
    ASSERT_TRUE(ReplaceFromSteps(path, "fall1.wav"));
    EXPECT_EQ(path, "sounds/persons/hero/fall1.wav");
    std::string none = "sounds/persons/hero";
    EXPECT_FALSE(ReplaceStepFolder(none, "x"));
}

namespace {

// A person (not the hero) whose animation frames carry sound codes: its step table from the fixture's
// folders, 19 weapon-handling voices, a stop_idle set and two speech sets of its own.
class FrameSounds : public StepSounds {
protected:
    static constexpr int kPerson = 2;

    void SetUp() override
    {
        StepSounds::SetUp();
        PersonSoundTable[kPerson] = PersonSounds();
        LoadHeroSounds(kPerson, 0, "sounds/persons/hero/steps/global", 1);
        // Slot i answers to frame code 6 + i: code 6 plays slot 0, code 11 slot 5 and code 24 slot
        // 18.
        for (int i = 0; i < 19; ++i)
            m_slots[i] = Voice("weapon/slot" + std::to_string(i) + ".wav");
        for (int i = 0; i < 4; ++i)
            m_stopIdle.voices[i] = Voice("voice/stop_idle_" + std::to_string(i) + ".wav");
        m_stopIdle.count = 4;
        for (int set = 0; set < 2; ++set) {
            for (int i = 0; i < 2; ++i)
                PersonSoundTable[kPerson].speech[set].voices[i]
                    = Voice("voice/speech" + std::to_string(set) + std::to_string(i) + ".wav");
            PersonSoundTable[kPerson].speech[set].count = 2;
        }
        m_who.frameCount = 8;
        // Points at the fixture's own array, so refilling m_events changes what the next call
        // reads.
        m_who.events = m_events;
        m_who.weaponSlots = m_slots;
        m_who.stopIdle = &m_stopIdle;
        // Evaluated when called, so a test changes the ground just by assigning m_material.
        m_who.materialBelow = [this] { return m_material; };
        const float at[3] = { 300.0f, 0.0f, 400.0f };
        std::copy(at, at + 3, m_who.position);
        // Differs from the position above only in height, which lets a test tell speech (y 170)
        // from a frame sound (y 0).
        const float mouth[3] = { 300.0f, 170.0f, 400.0f };
        std::copy(mouth, mouth + 3, m_who.speechPosition);
    }

    int Voice(const std::string& name)
    {
        WriteWav(name);
        const float origin[3] = {};
        return LoadSample(name.c_str(), 1000.0f, 2500.0f, 0, 1, origin, 0, 1, 1, 0, 0);
    }

    // Plays the frames from..to with these frame codes; the voice that started, or -1.
    int Play(std::initializer_list<uint8_t> codes, int from, int to, int speak = 0, int altSpeech = 0)
    {
        // Clears codes left by the previous call. The list may hold at most eight codes, the size
        // of the array.
        std::fill(std::begin(m_events), std::end(m_events), 0);
        std::copy(codes.begin(), codes.end(), m_events);
        // With every buffer stopped and the current voice forgotten, a voice found playing below
        // was started by this call.
        for (auto& s : SoundSamples)
            if (s->buffer)
                s->buffer->Stop();
        PersonSoundTable[kPerson].currentVoice = -1;
        PlayFrameSounds(kPerson, m_who, from, to, speak, altSpeech);
        const int voice = PersonSoundTable[kPerson].currentVoice;
        return Buf(voice) && Buf(voice)->Playing() ? voice : -1;
    }

    uint8_t m_events[8] = {};
    int32_t m_slots[19] = {};
    PersonSoundSet m_stopIdle;
    FrameSoundPerson m_who;
    int m_material = 0;
};

} // namespace

TEST_F(FrameSounds, EachCodeOfTheFramesPassedOverPlaysItsVoiceAtThePerson)
{
    const PersonSounds& p = PersonSoundTable[kPerson];
    struct Case {
        std::initializer_list<uint8_t> codes;
        int from, to;
        int expected; // -2: a step of the ground's class
        const char* what;
    };
    // The range includes `from` but not `to`: with 0 to 4, frames 0 to 3 are read, and of codes 6
    // and 24 the later one gives slot 24 - 6 = 18. A `to` of 40 is cut to the 8 frames of the set,
    // and its last frame, 7, stays unread.
    const Case cases[] = {
        { { 0, 1 }, 0, 4, -2, "a step" },
        { { 0, 6, 0, 24 }, 0, 4, m_slots[18], "the last code of the range counts: afire_end" },
        { { 6 }, 0, 4, m_slots[0], "stop1" },
        { { 11 }, 0, 4, m_slots[5], "reld1" },
        { { 25, 0, 28 }, 0, 4, m_stopIdle.voices[3], "stop_idle 4" },
        { { 6, 3, 24 }, 0, 4, -1, "code 3 silences the whole range" },
        { { 0, 0, 0, 6 }, 0, 3, -1, "the frame `to` itself is not passed over" },
        { { 0, 0, 0, 0, 0, 0, 0, 6 }, 5, 40, -1, "nor the set's last frame" },
        { { 0, 6 }, 1, 2, m_slots[0], "a range of one frame" },
        { { 2, 29, 5 }, 0, 4, -1, "other codes play nothing" },
    };
    for (const Case& c : cases) {
        const int voice = Play(c.codes, c.from, c.to);
        // The step variant is random, so the expected voice can be looked up only after the call
        // has stored its choice.
        if (c.expected == -2) {
            ASSERT_NE(voice, -1) << c.what;
            EXPECT_EQ(voice, p.steps[StepMaterials[0].stepClass][p.lastStepVariant]) << c.what;
        } else {
            EXPECT_EQ(voice, c.expected) << c.what;
        }
        if (voice != -1) {
            const SoundSample* s = GetSoundSample(voice);
            EXPECT_EQ(s->position[0], 300.0f) << c.what;
            EXPECT_EQ(s->position[2], 400.0f) << c.what;
            EXPECT_EQ(s->playRequested, 1) << c.what;
            EXPECT_EQ(s->holdWhenStopped, 1) << c.what;
        }
    }
    // Steps: never for the hero nor a person without step sounds, and not over ground without a material.
    m_who.isHero = true;
    EXPECT_EQ(Play({ 0, 1 }, 0, 4), -1);
    m_who.isHero = false;
    m_material = 64;
    EXPECT_EQ(Play({ 6, 1 }, 0, 4), -1) << "no ground ends the call";
    m_material = 0;
    // The ground is valid again by now, so only the cleared flag can silence the step.
    PersonSoundTable[kPerson].stepFlag = 0;
    EXPECT_EQ(Play({ 0, 1 }, 0, 4), -1);
    // Code 6 needs neither ground nor step sounds, so this silence comes from the person alone.
    PersonSoundTable[kPerson].silent = 1;
    EXPECT_EQ(Play({ 6 }, 0, 4), -1) << "a silent person";
}

TEST_F(FrameSounds, SpeechReplacesTheFrameSoundAtTheMouthAndTakesOverTheOcclusion)
{
    PersonSounds& p = PersonSoundTable[kPerson];
    GameSrand(5);
    const int first = Play({ 6 }, 0, 4, 1);
    EXPECT_TRUE(first == p.speech[0].voices[0] || first == p.speech[0].voices[1]);
    EXPECT_EQ(GetSoundSample(first)->position[1], 170.0f);
    // The set has two lines, so refusing a repeat forces the other one.
    const int second = Play({ 6 }, 0, 4, 1);
    EXPECT_NE(second, first) << "never the same line twice in a row";
    EXPECT_EQ(GetSoundSample(first)->held, 1) << "the line before is held";
    m_who.weapon = 9999;
    const int alt = Play({}, 0, 4, 1, 1);
    EXPECT_TRUE(alt == p.speech[1].voices[0] || alt == p.speech[1].voices[1]) << "the second set";
    // From 3 to 3 reads no frame, so speech does not depend on a frame code being there.
    EXPECT_NE(Play({}, 3, 3, 1), -1) << "a line without frames passed over";
    EXPECT_EQ(Play({}, 3, 3, 10), -1) << "speak 10 says nothing";
    for (const int speak : { 2, 3, 10 })
        EXPECT_EQ(Play({ 6 }, 0, 4, speak), m_slots[0]) << "speak " << speak << " ends with the first frame read";
    m_who.baseIdle = true;
    EXPECT_EQ(Play({ 6 }, 0, 4, 1), m_slots[0]) << "no speech in the base idle";
    m_who.baseIdle = false;

    // The person's voice before was occluded (class 2): the new voice starts occluded the same way.
    SoundSample* before = GetSoundSample(m_slots[0]);
    // Sets the occlusion by hand on the voice that is about to be replaced, so no trace has to
    // produce it.
    before->occluderClass = 2;
    before->occluderKind = 0;
    before->occlusionTarget = EaxMaterialPresets[2].level;
    std::fill(std::begin(m_events), std::end(m_events), 0);
    m_events[0] = 7;
    p.currentVoice = m_slots[0];
    // Called directly because Play would reset currentVoice to -1 and lose the voice whose
    // occlusion is to be taken over. Code 7 gives slot 1, a different voice from the one before.
    PlayFrameSounds(kPerson, m_who, 0, 4, 0, 0);
    ASSERT_EQ(p.currentVoice, m_slots[1]);
    const SoundSample* after = GetSoundSample(m_slots[1]);
    EXPECT_EQ(after->occluderClass, 2);
    EXPECT_EQ(after->occlusionTarget, EaxMaterialPresets[2].level);
    // The level must have reached the buffer within the same call, not just been stored as a
    // target for later updates.
    EXPECT_EQ(Buf(m_slots[1])->properties[audio::kPropOcclusion], float(EaxMaterialPresets[2].level));
}
