#include "sound_fixture.h"

namespace {

const float kOrigin[3] = { 0, 0, 0 };

int Load3D(const char* name, float minD = 100.0f, float maxD = 1000.0f, uint8_t noDuplicate = 0)
{
    return LoadSample(name, minD, maxD, 0, 1, kOrigin, 0, 0, noDuplicate, 0, 0);
}

} // namespace

using SampleVoices = SoundTest;

TEST_F(SampleVoices, VolumeLawScalesByPercentWithTruncation)
{
    struct Case {
        int volume, percent, expected;
    };
    const Case cases[] = {
        { 0, 100, 0 },
        { 0, 50, -3000 },
        { 0, 0, -6000 },
        { -4000, 100, -4000 },
        { -4000, 50, -5000 },
        { -1, 33, -4021 }, // 5999 x 33 / 100 truncates to 1979
        { -8000, 100, -8000 }, // beyond 6000 the floor follows the volume
        { -8000, 50, -8000 },
        { -12000, 100, -10000 }, // never below silence
        { 0, 101, 60 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleSampleVolume(c.volume, c.percent, -1), c.expected) << c.volume << " at " << c.percent << "%";
    // The occlusion level of the voice is added after the scaling.
    WriteWav("a.wav");
    const int v = Load3D("a.wav");
    ASSERT_GE(v, 0);
    GetSoundSample(v)->occlusionCurrent = -1500;
    EXPECT_EQ(ScaleSampleVolume(-4000, 100, v), -5500);
}

TEST_F(SampleVoices, DistanceAttenuationAndTheMaximumDistanceCutOff)
{
    WriteWav("step.wav");
    struct Case {
        float distance;
        bool plays;
        int volume;
    };
    const Case cases[] = {
        { 50.0f, true, 0 }, // inside the full-volume radius
        { 100.0f, true, 0 }, // at the minimum distance
        { 550.0f, true, -2000 }, { 999.0f, true, -3995 }, // 899 / 900 x -4000 = -3995.5, truncated
        { 1000.0f, true, -4000 }, // exactly at the maximum still plays
        { 1000.5f, false, -10000 }, // beyond: nothing changes, not even the volume
    };
    for (const Case& c : cases) {
        const int v = Load3D("step.wav");
        ASSERT_GE(v, 0);
        const float at[3] = { 0, 0, c.distance };
        PlayVoice3D(v, 0, 1, at);
        EXPECT_EQ(Buf(v)->Playing(), c.plays) << c.distance;
        EXPECT_EQ(Buf(v)->GetVolume(), c.volume) << c.distance;
    }
    // At volume 0 the full-volume voice sits at -6000 and PlayVoice stops it, but it counts as started.
    SoundVolume = 0;
    const int quiet = LoadSample("step.wav", 0, -1, 0, 0, kOrigin, 0, 0, 0, 0, 0);
    ASSERT_GE(quiet, 0);
    SoundSample& q = *GetSoundSample(quiet);
    q.playRequested = 1;
    PlayVoice(quiet, 0, 1, -1.0f);
    EXPECT_EQ(Buf(quiet)->GetVolume(), -6000);
    EXPECT_FALSE(Buf(quiet)->Playing());
    EXPECT_EQ(q.started, 1);
    PlayVoice(quiet, 0, 0, -1.0f); // found stopped: a one-shot voice drops its request
    EXPECT_EQ(q.playRequested, 0);
    EXPECT_EQ(q.started, 0);
}

TEST_F(SampleVoices, CacheSharesOneFileBetweenVoicesByTheRules)
{
    WriteWav("sounds/shot.wav");
    WriteWav("sounds/shot2.wav", 2205, 2); // stereo
    const int first = Load3D("sounds/shot.wav");
    ASSERT_EQ(first, 0);
    EXPECT_EQ(device_->BlocksCreated(), 1);

    // In use: a duplicate sharing the sample data, or the same voice with noDuplicate.
    const int second = Load3D("sounds/shot.wav");
    EXPECT_EQ(second, 1);
    EXPECT_EQ(GetSoundSample(second)->name[0], 0); // a duplicate never matches later
    EXPECT_EQ(SoundDuplicateCount, 1);
    EXPECT_EQ(Load3D("sounds/shot.wav", 100, 1000, 1), first);
    EXPECT_EQ(device_->BlocksCreated(), 1);

    // Released by its owner: the next request reuses it in place with the new arguments.
    GetSoundSample(first)->released = 1;
    EXPECT_EQ(Load3D("sounds/shot.wav", 5, 500), first);
    EXPECT_EQ(GetSoundSample(first)->maxDistance, 500.0f);
    EXPECT_EQ(GetSoundSample(first)->released, 0);

    // Case: "S" (83) and "s" (115) differ in the byte sum: a separate load. The 2D request is another voice.
    EXPECT_EQ(Load3D("Sounds/shot.wav"), 2);
    EXPECT_EQ(LoadSample("sounds/shot.wav", 0, 1000, 0, 0, kOrigin, 0, 0, 0, 0, 0), 3);
    EXPECT_EQ(device_->BlocksCreated(), 3);

    // A stereo file asked as 3D loads as 2D, so a later 3D request does not find it.
    const int stereo = Load3D("sounds/shot2.wav");
    ASSERT_GE(stereo, 0);
    EXPECT_EQ(GetSoundSample(stereo)->is3D, 0);
    EXPECT_FALSE(Buf(stereo)->Is3D());
    EXPECT_NE(Load3D("sounds/shot2.wav"), stereo);
    EXPECT_EQ(device_->BlocksCreated(), 5);
}

TEST_F(SampleVoices, NamesOutsideTheFieldAndDamagedFilesGiveNoVoice)
{
    WriteWav("a.wav");
    const size_t before = SoundSamples.size();
    EXPECT_EQ(Load3D("a.w"), -1); // three characters
    const std::string longName = std::string(124, 'x') + ".wav"; // 128 characters: does not fit the 127 of the field
    WriteWav(longName);
    EXPECT_EQ(Load3D(longName.c_str()), -1);
    const std::string fits = std::string(123, 'y') + ".wav"; // 127 characters
    WriteWav(fits);
    EXPECT_GE(Load3D(fits.c_str()), 0);
    EXPECT_EQ(SoundSamples.size(), before + 1);

    std::vector<uint8_t> good = audio::EncodeWav(Samples(100, 1), 1, 22050, 16);
    std::vector<uint8_t> notRiff = good;
    notRiff[0] = 'X';
    std::vector<uint8_t> compressed = good;
    compressed[20] = 2;
    std::vector<uint8_t> bits24 = good;
    bits24[34] = 24;
    const std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
    WriteBytes("notriff.wav", notRiff);
    WriteBytes("compressed.wav", compressed);
    WriteBytes("bits24.wav", bits24);
    WriteBytes("cut.wav", cut);
    for (const char* name : { "notriff.wav", "compressed.wav", "bits24.wav", "cut.wav", "missing.wav" })
        EXPECT_EQ(Load3D(name), -1) << name;
    EXPECT_EQ(SoundSamples.size(), before + 1);

    // A data size past the end of the file is clamped to the bytes present.
    std::vector<uint8_t> longer = good;
    longer[42] = 0x10; // claims about a megabyte more
    WriteBytes("longer.wav", longer);
    const int v = Load3D("longer.wav");
    ASSERT_GE(v, 0);
    EXPECT_EQ(Buf(v)->Desc().bytes, 200u);
    EXPECT_EQ(Buf(v)->Data()->size(), 200u);
}

TEST_F(SampleVoices, SilenceGapsLongerThan75SamplesAreListed)
{
    // 16-bit mono: loud, 76 quiet, loud, 75 quiet, loud, quiet to the end.
    std::vector<int16_t> s;
    const auto add = [&](int n, int16_t v) { s.insert(s.end(), size_t(n), v); };
    add(10, 5000);
    add(76, 100);
    add(5, -5000);
    add(75, -1499);
    add(5, 1500);
    add(200, 0);
    WriteBytes("gaps.wav", audio::EncodeWav(s, 1, 22050, 16));
    WriteBytes("gaps8.wav", audio::EncodeWav(s, 1, 22050, 8));
    const int v = LoadSample("gaps.wav", 0, 1000, 0, 0, kOrigin, 0, 0, 0, 0, 1);
    ASSERT_GE(v, 0);
    const auto& gaps = GetSoundSample(v)->gaps;
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0], std::make_pair(10, 86));
    const int v8 = LoadSample("gaps8.wav", 0, 1000, 0, 0, kOrigin, 0, 0, 0, 0, 1);
    ASSERT_GE(v8, 0);
    EXPECT_TRUE(GetSoundSample(v8)->gaps.empty());
}

TEST_F(SampleVoices, SoundOffAndBadIndicesAreIgnored)
{
    WriteWav("a.wav");
    const int v = Load3D("a.wav");
    for (int bad : { -1, 99, -7 }) {
        EXPECT_EQ(GetSampleStatus(bad), 0u);
        PlayVoice3D(bad, 0, 1, nullptr);
        StopSample(bad);
        EXPECT_EQ(GetVoiceIfSoundOn(bad), bad);
    }
    SoundOn = 0;
    EXPECT_EQ(Load3D("a.wav"), -1);
    EXPECT_EQ(GetVoiceIfSoundOn(v), -1);
    EXPECT_EQ(GetSampleStatus(v), 0u);
}

TEST_F(SampleVoices, StartUpFallsBackWithoutTheEnvironmentAndWithoutADevice)
{
    ReleaseAllSamples();
    ReleaseDirectSound();
    m_environment = false;
    EaxEnabled = 1;
    InitDSound();
    EXPECT_EQ(EaxEnabled, 0); // the environment was not available: created again without it
    EXPECT_EQ(SoundActive, 1);
    ASSERT_NE(device_, nullptr);
    const auto log = device_->CallLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "SetRolloffFactor 2"), log.end());

    ReleaseDirectSound();
    audio::SetDeviceFactory([](bool) { return std::unique_ptr<audio::SoundDevice>(); });
    InitDSound();
    EXPECT_EQ(SoundOn, 0);
    EXPECT_EQ(SoundActive, 0);
    EXPECT_EQ(LoadSample("a.wav", 0, 1, 0, 0, kOrigin, 0, 0, 0, 0, 0), -1);
}

TEST_F(SampleVoices, MenuSoundsLoadShareAndRestart)
{
    for (const char* name : { "cancel2", "Bott1", "Bott2", "galka_on", "galka_off", "line1", "line2", "click1",
             "08x_Base_Panel_off", "08x_Map_on", "08x_Map_off", "scream" })
        WriteWav(std::string("sounds/menu/") + name + ".wav");
    LoadMenuSounds();
    for (int i = 0; i < 13; ++i)
        ASSERT_GE(MenuSoundTable[i], 0) << i;
    EXPECT_EQ(MenuSoundTable[13], -1);
    EXPECT_NE(MenuSoundTable[2], MenuSoundTable[3]);
    EXPECT_EQ(Buf(MenuSoundTable[2])->Data(), Buf(MenuSoundTable[3])->Data()); // one sample block
    EXPECT_EQ(GetSoundSample(MenuSoundTable[11])->noSlowMotion, 1);
    EXPECT_EQ(GetSoundSample(MenuSoundTable[12])->noSlowMotion, 0);

    SoundActive = 1;
    PlayMenuSound(1);
    audio::RecordingBuffer* b = Buf(MenuSoundTable[1]);
    EXPECT_TRUE(b->Playing());
    EXPECT_EQ(b->playCalls, 1);
    b->SetCurrentPosition(80);
    const size_t voices = SoundSamples.size();
    PlayMenuSound(1); // already playing: rewound, no second voice
    EXPECT_EQ(b->GetCurrentPosition(), 0u);
    EXPECT_EQ(b->playCalls, 1);
    EXPECT_EQ(SoundSamples.size(), voices);
    PlayMenuSound(64);
    PlayMenuSound(-1);
}
