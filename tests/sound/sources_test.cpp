#include "gui/ScripInterfaceManager.h"
#include "render/debug_draw.h"
#include "sound_fixture.h"

#include <chrono>
#include <thread>

namespace {

const float kNear[3] = { 0, 0, 10 };

// Runs the loader thread for the test's lifetime.
class LoaderThread {
public:
    LoaderThread()
        : m_thread(SoundLoaderThread)
    { }
    ~LoaderThread()
    {
        StopSoundLoaderThread();
        m_thread.join();
    }

private:
    std::thread m_thread;
};

// Hands over until the source is ready (the loader thread may stall for seconds on a busy machine).
bool WaitReady(SoundSource* s)
{
    return testing_support::WaitUntil([s] {
        UpdateSoundSources();
        return s->Ready() && s->buffer;
    });
}

} // namespace

class SoundSourceTable : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        WriteWav("door.wav");
        WriteWav("door2.wav", 2205, 2);
    }
};

TEST_F(SoundSourceTable, LookUpSharesIdleSourcesAndDuplicatesBusyOnes)
{
    EXPECT_EQ(CreateSoundSource("", 1, 0, 0), nullptr);
    EXPECT_EQ(AddSoundSource("a.w", 1, 0, 0), -1);
    SoundSource* a = CreateSoundSource("door.wav", 1, 0, 0);
    ASSERT_NE(a, nullptr);
    a->SetPositionAndRange(kNear, 0, 1000, 1);
    EXPECT_FLOAT_EQ(a->minDistance, 300.0f); // 0 means 0.3 x the maximum
    SoundSource* upper = CreateSoundSource("DOOR.WAV", 1, 0, 0); // another byte sum: a load of its own
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper, a);
    EXPECT_NE(Buf(upper)->Data(), Buf(a)->Data());
    EXPECT_EQ(CreateSoundSource("door.wav", 1, 0, 0), a); // idle and not exclusive: the same source

    a->Play(0, 1, 0, 1);
    ASSERT_TRUE(Buf(a)->Playing());
    SoundSource* dup = CreateSoundSource("door.wav", 1, 0, 0);
    ASSERT_NE(dup, nullptr);
    EXPECT_NE(dup, a);
    EXPECT_EQ(dup->releaseWhenDone, 1);
    EXPECT_EQ(Buf(dup)->Data(), Buf(a)->Data());
    SoundSource* kept = CreateSoundSource("door.wav", 1, 0, 1); // persistent: always its own duplicate
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, dup);
    EXPECT_EQ(kept->releaseWhenDone, 0);

    // The duplicate finishes: its buffers go back at the next frame; the persistent one keeps them.
    dup->Play(0, 1, 0, 1);
    kept->Play(0, 1, 0, 1);
    Buf(dup)->Finish();
    Buf(kept)->Finish();
    UpdateSoundSourcePlayback(false);
    EXPECT_EQ(dup->buffer, nullptr);
    EXPECT_NE(kept->buffer, nullptr);

    // The finished duplicate still belongs to its caller: another caller does not get its slot ...
    SoundSource* other = CreateSoundSource("door.wav", 1, 0, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, dup);
    // ... and its own caller's next play takes a fresh duplicate instead of staying silent.
    dup->Play(0, 1, 0, 1);
    ASSERT_NE(Buf(dup), nullptr);
    EXPECT_TRUE(Buf(dup)->Playing());
    EXPECT_FALSE(Buf(other)->Playing());
}

TEST_F(SoundSourceTable, LoaderThreadHandsOverDeferredSourcesWithTheirPendingPlay)
{
    LoaderThread loader;
    const int blocks = device_->BlocksCreated();
    SoundSource* s = CreateSoundSource("door.wav", 1, 1, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buffer, nullptr);
    EXPECT_EQ(SoundLoader.pending.load(), 1);
    s->SetPositionAndRange(kNear, 100, 1000, 1);
    s->Play(1, 1, 0, 1); // remembered until the hand-over
    EXPECT_EQ(s->playPending, 1);
    ASSERT_TRUE(WaitReady(s));
    UpdateSoundSources();
    EXPECT_TRUE(Buf(s)->Playing());
    EXPECT_TRUE(Buf(s)->Looping());
    EXPECT_EQ(device_->BlocksCreated(), blocks + 1);

    // A second deferred source of the same file duplicates the loaded one; a stop cancels its pending play.
    SoundSource* t = CreateSoundSource("door.wav", 1, 1, 1);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t, s);
    t->SetPositionAndRange(kNear, 100, 1000, 1);
    t->Play(0, 1, 0, 1);
    t->Stop();
    ASSERT_TRUE(WaitReady(t));
    UpdateSoundSources();
    EXPECT_FALSE(Buf(t)->Playing());
    EXPECT_EQ(Buf(t)->Data(), Buf(s)->Data());
    EXPECT_EQ(device_->BlocksCreated(), blocks + 1);

    // A deferred load of a missing file leaves a ready source without a buffer.
    SoundSource* missing = CreateSoundSource("nowhere.wav", 1, 1, 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(testing_support::WaitUntil([missing] {
        UpdateSoundSources();
        return missing->Ready();
    }));
    EXPECT_EQ(missing->buffer, nullptr);

    // Released while the loader may run: waits for it, then frees everything.
    CreateSoundSource("door2.wav", 1, 1, 0);
    UpdateSoundSources();
    ReleaseSoundSources();
    EXPECT_TRUE(SoundSources.empty());
    EXPECT_EQ(device_->LiveBuffers(), 0);
}

TEST_F(SoundSourceTable, RangeStopsSourcesAndExclusiveOnesComeBack)
{
    SoundSource* s = CreateSoundSource("door.wav", 1, 0, 0);
    ASSERT_NE(s, nullptr);
    const float far[3] = { 0, 0, 1500 };
    s->SetPositionAndRange(far, 100, 1000, 1);
    s->Play(1, 1, 1, 1);
    EXPECT_FALSE(Buf(s)->Playing()); // beyond the maximum: stopped at once
    SetCamera(0, 0, 600);
    UpdateSoundSourcePlayback(false); // exclusive and back in range: plays again
    EXPECT_TRUE(Buf(s)->Playing());
    EXPECT_EQ(Buf(s)->GetVolume(), -3555); // 900 units away: 800 / 900 x -4000, truncated
    SetCamera(0, 0, -100);
    UpdateSoundSourcePlayback(false);
    EXPECT_FALSE(Buf(s)->Playing());
}

TEST_F(SoundSourceTable, ClearCacheSilencesAndEmptiesNamesButKeepsSlots)
{
    SoundSource* s = CreateSoundSource("door.wav", 1, 0, 0);
    ASSERT_NE(s, nullptr);
    s->SetPositionAndRange(kNear, 100, 1000, 1);
    s->Play(1, 1, 0, 1);
    const size_t count = SoundSources.size();
    EXPECT_EQ(clear_snd_cashe("clear_snd_cashe", ""), 1.0f);
    EXPECT_EQ(s->buffer, nullptr);
    EXPECT_EQ(s->name[0], 0);
    EXPECT_EQ(SoundSources.size(), count);
    SoundSource* again = CreateSoundSource("door.wav", 1, 0, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->buffer, nullptr);
}

TEST_F(SoundSourceTable, DebugDisplayQueuesPlayingSourcesOnly)
{
    SoundSource* s = CreateSoundSource("door.wav", 1, 0, 0);
    SoundSource* idle = CreateSoundSource("door2.wav", 0, 0, 0);
    ASSERT_TRUE(s && idle);
    s->SetPositionAndRange(kNear, 100, 1000, 1);
    idle->SetPositionAndRange(kNear, 100, 1000, 1);
    s->Play(1, 1, 0, 1);
    DebugTextQueue.clear();
    UpdateSoundSourcePlayback(false);
    EXPECT_TRUE(DebugTextQueue.empty()); // "sdebug" is off
    EXPECT_EQ(SdebugCommand("sdebug", "1"), 1.0f);
    UpdateSoundSourcePlayback(false);
    ASSERT_EQ(DebugTextQueue.size(), 1u);
    EXPECT_EQ(DebugTextQueue[0].text, "door.wav [1000.0][1.0]");
    EXPECT_EQ(DebugTextQueue[0].position.z, 10.0f);
    DebugTextQueue.clear();
    SdebugCommand("sdebug", "");
}

// The script GUI keeps one interface source per file; a level load frees every source, after which the
// GUI must make new ones instead of handing out the freed ones.
TEST_F(SoundSourceTable, InterfaceSoundsAreMadeAgainAfterTheSourcesAreReleased)
{
    ScripInterfaceManager gui;
    SoundSource* first = gui.interfaceSound("door.wav");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gui.interfaceSound("door.wav"), first);
    gui.addSound(first);

    ReleaseSoundSources();
    gui.stopSounds(); // would stop the freed source

    SoundSource* again = gui.interfaceSound("door.wav");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(SoundSources.size(), 1u);
    EXPECT_EQ(SoundSources.front().get(), again);
}

namespace {

// Person 4 walks along x; its bone 2 is 150 above its feet; it has no bone 3.
float g_ownerX = 0.0f;
bool FakeBones(int person, int bone, float out[3])
{
    if (person != 4 || bone < 0 || bone > 2)
        return false;
    out[0] = g_ownerX;
    out[1] = bone == 2 ? 150.0f : 0.0f;
    out[2] = 500.0f;
    return true;
}

} // namespace

TEST_F(SoundSourceTable, APlayingSourceFollowsItsOwnersBoneAndStaysWhereTheBoneIsMissing)
{
    const PersonBoneLocator saved = LocatePersonBone;
    LocatePersonBone = &FakeBones;
    SoundSource* voice = CreateSoundSource("door.wav", 1, 0, 0);
    ASSERT_NE(voice, nullptr);
    const float start[3] = { 0, 150, 500 };
    voice->SetPositionAndRange(start, 100.0f, 2000.0f, 1.0f);
    voice->SetOwner(4, 2);
    voice->Play(1, 1, 0, 1);
    for (const float x : { 100.0f, 250.0f, -300.0f }) {
        g_ownerX = x;
        UpdateSoundSourcePlayback(false);
        EXPECT_EQ(voice->position[0], x);
        EXPECT_EQ(voice->position[1], 150.0f);
        EXPECT_EQ(voice->position[2], 500.0f);
        EXPECT_EQ(Buf(voice)->Position()[0], x) << "the buffer is placed where the owner is";
    }
    voice->SetOwner(4, 3); // a bone the person does not have
    g_ownerX = 700.0f;
    UpdateSoundSourcePlayback(false);
    EXPECT_EQ(voice->position[0], -300.0f);
    LocatePersonBone = saved;
}
