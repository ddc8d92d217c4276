// The weapons' sound banks on the recording sound device: which voices a bank holds, which one a sound takes,
// when a sound is skipped, and the boom effects' emitters.
#include "person_fixture.h"
#include "platform/audio/encode.h"
#include "platform/audio/recording.h"
#include "sound/sound.h"
#include "test_emitters.h"
#include "weapons/weapon_sounds.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// The name ends in variant 00. The variant loaders count on from it, so a test decides how many
// voices a bank gets by which numbered files it writes first.
constexpr const char* kFlight = "sounds/predmet/zar_rocket/bfly/bfly_00.wav";
constexpr const char* kBoom = "sounds/predmet/explosion/explosion_01.wav";

// Runs each test against a recording device instead of real sound output. The banks, the emitter
// tables and the sound settings are globals, so SetUp saves or sets what the tests rely on and
// TearDown puts it back for the next test.
class WeaponSoundsTest : public PersonFixture {
protected:
    void SetUp() override
    {
        PersonFixture::SetUp();
        // The factory has to be in place before InitDSound, which opens the device through it.
        audio::SetDeviceFactory(
            [](bool) -> std::unique_ptr<audio::SoundDevice> { return std::make_unique<audio::RecordingDevice>(); });
        SoundOn = 1;
        m_volume = SoundVolume;
        SoundVolume = 100;
        InitDSound();
    }
    void TearDown() override
    {
        // The banks hold voice numbers that mean nothing once the samples are released, so they
        // are emptied before the next test can read them.
        for (auto& g : WeaponSoundBanks)
            g = WeaponSoundGroup();
        // -1 marks an entry without an emitter.
        for (auto& table : BoomEmitterTables)
            for (int32_t& slot : table)
                slot = -1;
        SoundOn = 1; // a test that turned sound off still has its voices released before their device goes
        ReleaseAllSamples();
        ReleaseDirectSound();
        // The factory is removed only after the device it made has been released.
        audio::SetDeviceFactory(nullptr);
        SoundVolume = m_volume;
        PersonFixture::TearDown();
    }
    // 2205 mono samples at 22050 Hz make a tenth of a second of constant level.
    void Wav(const std::string& name) { Write(name, audio::EncodeWav(std::vector<int16_t>(2205, 3000), 1, 22050, 16)); }
    static bool Playing(int voice) { return (GetSampleStatus(voice) & audio::kStatusPlaying) != 0; }
    // The voices of copy bank 0 now playing.
    static std::set<int32_t> PlayingCopies()
    {
        // Being a set, it counts a voice once even if two banks named it, so its size is the
        // number of different voices sounding.
        std::set<int32_t> playing;
        for (const WeaponSoundGroup& g : WeaponSoundBanks)
            for (int32_t v : g.copy[0].voices)
                if (v != -1 && Playing(v))
                    playing.insert(v);
        return playing;
    }
    int32_t m_volume = 0;
};

TEST_F(WeaponSoundsTest, BanksHoldTheVariantsThatExistAndRefuseBadRequests)
{
    Wav("sounds/predmet/zar_rocket/bfly/bfly_00.wav");
    Wav("sounds/predmet/zar_rocket/bfly/bfly_01.wav");
    Wav("sounds/predmet/zar_rocket/bfly/bfly_03.wav"); // after a gap: never tried
    Wav(kBoom);
    struct Case {
        const char* what;
        void (*load)(const char*, int, int, int);
        const char* file;
        int group, bank, count;
        uint32_t expected;
    };
    // The rows run in order on the same banks. The second reloads the first's bank and must bring
    // it from 2 voices down to 1; the "no extension" and "a missing file" rows reload a bank that
    // held 8 and must leave it with 0.
    const Case cases[] = {
        { "variants 00 and 01", LoadVariantBank, kFlight, 2, 0, 8, 2 },
        { "fewer asked for", LoadVariantBank, kFlight, 2, 0, 1, 1 },
        { "copies of one file", LoadCopyBank, "sounds/predmet/explosion/explosion_01.xyz", 3, 1, 8, 8 },
        { "no extension", LoadCopyBank, "sounds/predmet/explosion/explosion_01", 3, 1, 8, 0 },
        { "a missing file", LoadCopyBank, "sounds/nothing.wav", 3, 1, 8, 0 },
        { "plasma variants", LoadPlasmaVariantBank, kFlight, 7, 7, 8, 2 },
        { "grenade variants", LoadGrenadeVariantBank, kFlight, 0, 0, 8, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.load(c.file, c.group, c.bank, c.count);
        // The loader decides which table was filled, so its pointer picks the bank to check.
        const WeaponSoundBank& b = c.load == LoadPlasmaVariantBank ? PlasmaSoundBanks[c.group][c.bank]
            : c.load == LoadGrenadeVariantBank                     ? GrenadeSoundBanks[c.group][c.bank]
            : c.load == LoadCopyBank                               ? WeaponSoundBanks[c.group].copy[c.bank]
                                                                   : WeaponSoundBanks[c.group].variant[c.bank];
        EXPECT_EQ(b.count, c.expected);
        std::set<int32_t> voices;
        for (int i = 0; i < kSoundBankEntries; ++i) {
            // Voices fill a bank from the front: with 2 expected, entries 0 and 1 hold one and the
            // rest are -1.
            EXPECT_EQ(b.voices[i] != -1, uint32_t(i) < c.expected) << i;
            if (b.voices[i] != -1) {
                voices.insert(b.voices[i]);
                EXPECT_EQ(GetSoundSample(b.voices[i])->held, 1) << "idle for the bank";
            }
        }
        EXPECT_EQ(voices.size(), c.expected) << "every entry a voice of its own";
    }
    EXPECT_FLOAT_EQ(GetSoundSample(GrenadeSoundBanks[0][0].voices[0])->minDistance, 80.0f);
    LoadCopyBank(kBoom, 4, 1, 1);
    EXPECT_FLOAT_EQ(GetSoundSample(WeaponSoundBanks[4].copy[1].voices[0])->maxDistance, 5000.0f);

    // Out of range: refused and logged, nothing changes.
    const int refused[][3] = { { 8, 0, 1 }, { -1, 0, 1 }, { 0, 8, 1 }, { 0, 0, 9 } };
    // Each request breaks one limit: group 8, group -1, bank 8, then count 9 for a bank of eight
    // entries. The last names group 0, bank 0, which is why that bank is checked for still being
    // empty.
    for (const auto& r : refused)
        LoadCopyBank(kBoom, r[0], r[1], r[2]);
    EXPECT_EQ(WeaponSoundBanks[0].copy[0].count, 0u);
    EXPECT_NE(LogText().find("LoadCopyBank: group 8, bank 0, count 1 refused"), std::string::npos);
    SoundOn = 0;
    // The same request gave 2 voices in the table's first row; the 1 left by its second row must
    // survive.
    LoadVariantBank(kFlight, 2, 0, 8);
    EXPECT_EQ(WeaponSoundBanks[2].variant[0].count, 1u) << "sound off: the bank stays as it was";
}

TEST_F(WeaponSoundsTest, EightExplosionsOfOneEntrySoundAtOnceAndTheNinthIsSilent)
{
    Wav(kBoom);
    // One voice in each of the eight groups gives entry 0 eight voices in all.
    for (int g = 0; g < kSoundBankGroups; ++g)
        LoadCopyBank(kBoom, g, 0, 1);
    // The x coordinate numbers the sounds 0 to 7, so a voice's position tells which sound took it.
    for (int i = 0; i < 8; ++i)
        PlayBankSound(0, vector3(float(i), 2, 3));
    const std::set<int32_t> playing = PlayingCopies();
    ASSERT_EQ(playing.size(), 8u);
    const SoundSample& first = *GetSoundSample(WeaponSoundBanks[0].copy[0].voices[0]);
    EXPECT_EQ(first.position[0], 0.0f);
    EXPECT_EQ(first.holdWhenStopped, 1) << "given back when it ends";
    EXPECT_EQ(first.occluderClass, -2);

    PlayBankSound(0, vector3(9, 9, 9));
    EXPECT_EQ(PlayingCopies(), playing) << "the ninth is skipped, not queued";
    // An unchanged set of playing voices would not reveal one that was restarted for the ninth
    // sound; its position would.
    for (const WeaponSoundGroup& g : WeaponSoundBanks)
        EXPECT_NE(GetSoundSample(g.copy[0].voices[0])->position[0], 9.0f);

    // A copy that ended is free again.
    const int32_t ended = WeaponSoundBanks[5].copy[0].voices[0];
    // With the other seven still busy, this is the one voice the next sound can take.
    StopSample(ended);
    PlayBankSound(0, vector3(9, 9, 9));
    EXPECT_TRUE(Playing(ended));
    EXPECT_EQ(GetSoundSample(ended)->position[0], 9.0f);

    PlayBankSound(-1, vector3()); // out of range: nothing
    PlayBankSound(8, vector3());
}

TEST_F(WeaponSoundsTest, AFlightLoopIsTakenMovedAndGivenBack)
{
    Wav("sounds/predmet/zar_rocket/bfly/bfly_00.wav");
    // Eight variants are asked for but only 00 exists, so each group has a single flight voice.
    for (int g = 0; g < kSoundBankGroups; ++g)
        LoadVariantBank(kFlight, g, 0, 8);
    const float at[3] = { 1, 2, 3 }, velocity[3] = { 4, 5, 6 };
    std::set<int32_t> taken;
    for (int i = 0; i < kSoundBankGroups; ++i)
        taken.insert(StartFlightSound(at));
    // Eight different values without -1 among them mean that every start got a voice of its own.
    EXPECT_EQ(taken.size(), 8u);
    EXPECT_FALSE(taken.count(-1));
    EXPECT_EQ(StartFlightSound(at), -1) << "every group's voice is busy";
    const int32_t v = *taken.begin();
    const SoundSample& s = *GetSoundSample(v);
    EXPECT_EQ(s.held, 0);
    EXPECT_EQ(s.holdWhenStopped, 0) << "a loop stays with its shot";
    EXPECT_EQ(s.playRequested, 1);
    EXPECT_EQ(s.loop, 1);

    // The arrays are passed crosswise on purpose: the second argument is the position, so x
    // becomes 4, and the third the velocity, whose z becomes 3.
    UpdateFlightSound(v, velocity, at);
    EXPECT_EQ(s.position[0], 4.0f);
    EXPECT_EQ(s.velocity[2], 3.0f);
    // -1 is what a shot holds when no voice was free, so updating and stopping must accept it.
    UpdateFlightSound(-1, at, velocity);
    StopBankVoice(-1);
    StopBankVoice(v);
    EXPECT_EQ(s.held, 1);
    EXPECT_EQ(s.playRequested, 0);
    EXPECT_EQ(StartFlightSound(at), v) << "given back";

    SoundOn = 0;
    EXPECT_EQ(StartFlightSound(at), -1);
}

TEST_F(WeaponSoundsTest, BoomsUseFreeEmittersOfEachTableAndStillSoundWhenAllAreBusy)
{
    Wav(kBoom);
    for (int g = 0; g < kSoundBankGroups; ++g)
        LoadCopyBank(kBoom, g, 0, 1);
    TestEmitters emitters(64);
    for (int t = 0; t < kBoomEffectTables; ++t)
        for (int i = 0; i < 16; ++i)
            BoomEmitterTables[t][i] = t * 16 + i;
    PlayBoomEffect(vector3(1, 2, 3));
    PlayBoomEffect(vector3(4, 5, 6));
    for (int t = 0; t < kBoomEffectTables; ++t) {
        const SmokeEmitter& a = TestEmitters::At(t * 16);
        const SmokeEmitter& b = TestEmitters::At(t * 16 + 1);
        EXPECT_EQ(a.active, 1) << t;
        EXPECT_EQ(a.position, gfx::Vector3(1, 2, 3)) << t;
        EXPECT_EQ(b.position, gfx::Vector3(4, 5, 6)) << "the second boom takes the next copy";
        EXPECT_EQ(a.oneShot, 1);
        EXPECT_EQ(a.noAutoSpawn, 1);
        EXPECT_EQ(TestEmitters::At(t * 16 + 8).active, 0) << "the bow copies wait for bow booms";
    }
    PlayBowBoomEffect(vector3(7, 8, 9));
    // Bow booms start at copy 8, ordinary ones at copy 0, so neither takes the other's emitters.
    EXPECT_EQ(TestEmitters::At(8).position, gfx::Vector3(7, 8, 9));

    // With the two booms above, these six occupy copies 0 to 7 of each table.
    for (int i = 0; i < 6; ++i)
        PlayBoomEffect(vector3(0, 0, 0));
    // Wiping the positions of table 0 lets a reused emitter show itself by the next boom's 5, 5,
    // 5.
    for (int i = 0; i < 8; ++i)
        TestEmitters::At(i).position = gfx::Vector3(0, 0, 0);
    PlayBoomEffect(vector3(5, 5, 5)); // every copy busy: sound only
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(TestEmitters::At(i).position, gfx::Vector3(5, 5, 5));
    // Ten booms have been asked for by now (two, one bow, six and one), against eight voices.
    EXPECT_EQ(PlayingCopies().size(), 8u) << "every boom asked for a sound; the eight copies play";
}

} // namespace
