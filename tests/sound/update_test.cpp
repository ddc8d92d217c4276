/*
 * Tests what happens to voices and sound sources from frame to frame: occlusion traces and fades,
 * starting and halting by range, storing and restoring around a pause, the listener environment,
 * emitters and buffer properties. A voice is an index: GetSoundSample gives its state and Buf the
 * recording buffer that shows what reached the device. The tests set GameTime, the camera and the
 * global switches by hand and then call either UpdateSound or a single step of it, so the order of
 * these assignments and calls is part of each test.
 */
#include "sound_fixture.h"

namespace {

const float kOrigin[3] = { 0, 0, 0 };

// An occluder box across the z axis between z = 40 and z = 60.
SoundOccluder Wall(uint8_t material)
{
    SoundOccluder o;
    const float mn[3] = { -100, -100, 40 };
    const float mx[3] = { 100, 100, 60 };
    MakeBoxOccluder(o, mn, mx);
    o.material = material;
    // The trace copies this value to the voice, where it is read back as occluderKind.
    o.kind = 3;
    return o;
}

} // namespace

using SoundUpdate = SoundTest;

TEST_F(SoundUpdate, OcclusionFadesInOverOneSecondAndOutAgain)
{
    WriteWav("a.wav");
    // The fifth argument asks for a 3D voice and the seventh for a looping one; the tests below
    // vary these two.
    const int v = LoadSample("a.wav", 100, 1000, 0, 1, kOrigin, 1, 0, 0, 0, 0);
    ASSERT_GE(v, 0);
    SoundSample& s = *GetSoundSample(v);
    SoundOccluders.push_back(Wall(4)); // wood wall, -4000
    const float behind[3] = { 0, 0, 100 };
    // The voice moves to z = 100 with the listener at the origin, so the wall between 40 and 60
    // cuts the line between them.
    PlayVoice3D(v, 1, 0, behind); // a forced trace
    EXPECT_EQ(s.occluderClass, 4);
    EXPECT_EQ(s.occluderKind, 3);
    EXPECT_EQ(s.occlusionTarget, -4000);
    struct Step {
        float time;
        int current;
    };
    // The fade is linear over one second from GameTime 0: 0.25 x -4000 = -1000. The step at 1.5
    // checks that it stops at the target instead of running past it.
    for (const Step& st : { Step { 0.25f, -1000 }, Step { 0.5f, -2000 }, Step { 1.0f, -4000 }, Step { 1.5f, -4000 } }) {
        GameTime = st.time;
        UpdateSampleOcclusionFade(v);
        EXPECT_EQ(s.occlusionCurrent, st.current) << st.time;
    }
    EXPECT_EQ(s.occlusionFading, 0);

    // The wall opens up (material 9): back to 0 over one second, from where it was.
    SoundOccluders[0].material = 9;
    // The fade back starts at the current GameTime of 1.5, left by the last step above. At 2.0 it
    // is therefore halfway, at -2000, and at 3.0 it is over.
    TraceSampleOcclusion(v, 1);
    EXPECT_EQ(s.occluderClass, 9);
    GameTime = 2.0f;
    UpdateSampleOcclusionFade(v);
    EXPECT_EQ(s.occlusionCurrent, -2000);
    GameTime = 3.0f;
    UpdateSampleOcclusionFade(v);
    EXPECT_EQ(s.occlusionCurrent, 0);

    // Material 8 takes the volume's own values; a switched-off volume or one not between occludes nothing.
    SoundOccluders[0].material = 8;
    SoundOccluders[0].level = -700;
    TraceSampleOcclusion(v, 1);
    EXPECT_EQ(s.occlusionTarget, -700);
    // The trace writes the volume's level into the shared preset table, so entry 8 holds the
    // values of the volume traced last.
    EXPECT_EQ(EaxMaterialPresets[8].level, -700);
    SoundOccluders[0].off = 1;
    TraceSampleOcclusion(v, 1);
    EXPECT_EQ(s.occlusionTarget, 0);
    SoundOccluders[0].off = 0;
    // At z = 30 the voice is nearer than the wall, so the line to the listener ends before the
    // box.
    const float inFront[3] = { 0, 0, 30 };
    std::copy(inFront, inFront + 3, s.position);
    TraceSampleOcclusion(v, 1);
    EXPECT_EQ(s.occlusionTarget, 0);
}

TEST_F(SoundUpdate, WaveTraceOffAndNoTraceLeaveOcclusionAlone)
{
    WriteWav("a.wav");
    const int v = LoadSample("a.wav", 100, 1000, 0, 1, kOrigin, 0, 0, 0, 0, 0);
    SoundOccluders.push_back(Wall(6));
    const float behind[3] = { 0, 0, 100 };
    WaveTrace = 0;
    // The trace is skipped, but the voice now stands at z = 100 behind the wall, and the traces
    // below depend on that position.
    PlayVoice3D(v, 0, 0, behind);
    EXPECT_EQ(GetSoundSample(v)->occlusionTarget, 0);
    WaveTrace = 1;
    // This flag belongs to one voice and holds back even a forced trace.
    GetSoundSample(v)->noTrace = 1;
    TraceSampleOcclusion(v, 1);
    EXPECT_EQ(GetSoundSample(v)->occlusionTarget, 0);
    GetSoundSample(v)->noTrace = 0;
    // Unforced traces run once per frame: the second voice waits for the next frame.
    const int w = LoadSample("a.wav", 100, 1000, 0, 1, behind, 0, 0, 0, 0, 0);
    // Both conditions for an unforced trace are opened by hand, as no frame update runs here: the
    // mark shared by all voices and the voice's own traced flag. The trace of v sets the shared
    // mark again, so w is passed over.
    OcclusionTraceDone = 0;
    GetSoundSample(v)->traced = 0;
    TraceSampleOcclusion(v, 0);
    TraceSampleOcclusion(w, 0);
    EXPECT_EQ(GetSoundSample(v)->occlusionTarget, -6000);
    EXPECT_EQ(GetSoundSample(w)->occlusionTarget, 0);

    // Sources trace the same way and add the level to their volume unless their occlusion is off.
    WriteWav("src.wav");
    SoundSource* src = CreateSoundSource("src.wav", 1, 0, 0);
    ASSERT_NE(src, nullptr);
    src->SetPositionAndRange(behind, 200, 1000, 1);
    src->Play(1, 1, 0, 1);
    EXPECT_EQ(src->occlusionTarget, -6000);
    // Long past the one-second fade, so the full -6000 is in effect.
    GameTime = 5.0f;
    src->UpdateOcclusionFade();
    EXPECT_EQ(src->ComputeVolume(0, 100), -6000);
    // The last argument switches occlusion for this playback: with 0 the volume is no longer
    // lowered, though the wall is still there.
    src->Play(1, 1, 0, 0);
    EXPECT_EQ(src->ComputeVolume(0, 100), 0);
}

TEST_F(SoundUpdate, LoopingVoicesHaltOutOfRangeAndOneShotsLoseTheirRequest)
{
    WriteWav("a.wav");
    const float at[3] = { 0, 0, 500 };
    const int looping = LoadSample("a.wav", 100, 1000, 0, 1, at, 1, 0, 0, 0, 0);
    const int oneShot = LoadSample("a.wav", 100, 1000, 0, 1, at, 0, 0, 0, 0, 0);
    GetSoundSample(looping)->playRequested = 1;
    GetSoundSample(oneShot)->playRequested = 1;
    UpdateSound();
    EXPECT_TRUE(Buf(looping)->Playing());
    EXPECT_TRUE(Buf(oneShot)->Playing());
    // Ends the one-shot as if it had played to its end, so its buffer is idle when the range check
    // below runs.
    Buf(oneShot)->Finish();
    // The voices at z = 500 are now 1500 away, past their maximum of 1000.
    SetCamera(0, 0, 2000);
    UpdateSound();
    EXPECT_FALSE(Buf(looping)->Playing());
    EXPECT_EQ(GetSoundSample(looping)->playRequested, 1); // halted, still wanted
    // Simulates a new request made while out of range, as the earlier one has already been played.
    GetSoundSample(oneShot)->playRequested = 1;
    GetSoundSample(oneShot)->started = 0;
    UpdateSound();
    EXPECT_EQ(GetSoundSample(oneShot)->playRequested, 0); // out of range: the request is dropped
    // Both voices are 100 away and audible again. Only the looping one starts, because its request
    // survived.
    SetCamera(0, 0, 400);
    UpdateSound();
    EXPECT_TRUE(Buf(looping)->Playing());
    EXPECT_FALSE(Buf(oneShot)->Playing());
    // A held voice is stopped and not started.
    GetSoundSample(looping)->held = 1;
    UpdateSound();
    EXPECT_FALSE(Buf(looping)->Playing());
}

TEST_F(SoundUpdate, StoredStatesComeBackAfterThePause)
{
    WriteWav("a.wav", 22050);
    const int looping = LoadSample("a.wav", 0, -1, 0, 0, kOrigin, 1, 0, 0, 0, 0);
    const int stopped = LoadSample("a.wav", 0, -1, 0, 0, kOrigin, 0, 0, 0, 0, 0);
    WriteWav("src.wav");
    SoundSource* src = CreateSoundSource("src.wav", 0, 0, 0);
    src->SetPositionAndRange(kOrigin, 0, 1000, 1);
    GetSoundSample(looping)->playRequested = 1;
    UpdateSound();
    src->Play(0, 1, 0, 0);
    // Position and volume are moved off their defaults so that a restored value cannot be mistaken
    // for a fresh one.
    Buf(looping)->SetCurrentPosition(4000);
    Buf(looping)->SetVolume(-300);
    src->buffer->SetCurrentPosition(120);
    // The states must be stored before the volumes are lowered, otherwise -10000 would be stored
    // and come back after the pause.
    StoreSoundStates();
    SetAllSoundsVolume(-10000);
    EXPECT_EQ(Buf(looping)->GetVolume(), -10000);
    EXPECT_EQ(Buf(src)->GetVolume(), -10000);
    // Stopping and rewinding by hand leaves nothing to survive on its own, so what the checks find
    // comes from the restore.
    Buf(looping)->Stop();
    Buf(src)->Stop();
    Buf(looping)->SetCurrentPosition(0);
    RestoreSoundStates();
    EXPECT_TRUE(Buf(looping)->Playing());
    EXPECT_TRUE(Buf(looping)->Looping());
    EXPECT_EQ(Buf(looping)->GetCurrentPosition(), 4000u);
    EXPECT_EQ(Buf(looping)->GetVolume(), -300);
    EXPECT_EQ(GetSoundSample(looping)->playRequested, 1);
    EXPECT_FALSE(Buf(stopped)->Playing());
    EXPECT_TRUE(Buf(src)->Playing());
    EXPECT_EQ(Buf(src)->GetCurrentPosition(), 120u);
    // A second restore without a store restores the same states again.
    RestoreSoundStates();
    EXPECT_EQ(Buf(looping)->GetCurrentPosition(), 4000u);
}

TEST_F(SoundUpdate, TheMenuSendsEnvironmentZeroOnceAndTheZoneAfterwards)
{
    EaxZone z;
    z.active = 1;
    z.halfSize[0] = z.halfSize[1] = z.halfSize[2] = 50;
    z.environment = 12;
    EaxZones.push_back(z);
    InitEaxZones();
    // Filters the device log down to the environment calls, so a repeated send shows up as an
    // extra entry.
    const auto envCalls = [&] {
        std::vector<std::string> out;
        for (const std::string& line : device_->CallLog())
            if (line.rfind("SetEnvironment", 0) == 0)
                out.push_back(line);
        return out;
    };
    UpdateSound();
    MenuState = 1;
    UpdateSound();
    UpdateSound();
    MenuState = 0;
    UpdateSound();
    UpdateSound();
    // Five updates give three calls: the second update in the menu and the second after it send
    // nothing, as the environment did not change.
    EXPECT_EQ(envCalls(), (std::vector<std::string> { "SetEnvironment 12", "SetEnvironment 0", "SetEnvironment 12" }));
    CubeMapRenderFlag = 1;
    // This position is outside the zone, so an update that was not skipped would send another
    // environment and make a fourth entry.
    SetCamera(500, 0, 0);
    UpdateSound(); // skipped entirely while a cube map renders
    CubeMapRenderFlag = 0;
    EXPECT_EQ(envCalls().size(), 3u);
}

TEST_F(SoundUpdate, EmittersWaitARandomDelayBeforeTheyRestart)
{
    WriteWav("drip.wav");
    SoundEmitter e;
    e.voice = LoadSample("drip.wav", 0, -1, 0, 0, kOrigin, 0, 0, 0, 0, 0);
    e.maxDelay = 4;
    // push_back copies the emitter: its later state has to be read from the list, while e.voice
    // remains usable as the index.
    SoundEmitters.push_back(e);
    GetSoundSample(e.voice)->restart = 0;
    // The first update with a finished voice draws the delay and notes the time; the voice is not
    // restarted yet.
    GameTime = 10.0f;
    UpdateSoundEmitters();
    const float delay = SoundEmitters[0].delay;
    EXPECT_GE(delay, 0.0f);
    EXPECT_LE(delay, 4.0f);
    EXPECT_EQ(SoundEmitters[0].delayStart, 10.0f);
    // Just past the drawn delay. The update then clears the delay, so that a new one can be drawn,
    // and sets restart.
    GameTime = 10.0f + delay + 0.01f;
    UpdateSoundEmitters();
    EXPECT_EQ(SoundEmitters[0].delay, 0.0f);
    EXPECT_EQ(GetSoundSample(e.voice)->restart, 1);
    // Switching an emitter off also withdraws a play request its voice already has.
    SoundEmitters[0].enable = 0;
    GetSoundSample(e.voice)->playRequested = 1;
    UpdateSoundEmitters();
    EXPECT_EQ(GetSoundSample(e.voice)->playRequested, 0);
}

TEST_F(SoundUpdate, BufferPropertiesFollowThePresetsOnlyWithTheEnvironment)
{
    WriteWav("a.wav");
    const int v = LoadSample("a.wav", 0, 1000, 0, 1, kOrigin, 0, 0, 0, 0, 0);
    ASSERT_GE(v, 0);
    EXPECT_EQ(Buf(v)->properties.at(audio::kPropOcclusionLFRatio), 0.25f); // reset at load
    SetSampleOcclusionPreset(v, 6);
    EXPECT_EQ(Buf(v)->properties.at(audio::kPropOcclusion), -6000.0f);
    EXPECT_EQ(Buf(v)->properties.at(audio::kPropOcclusionRoomRatio), 0.20f);
    EXPECT_EQ(Buf(v)->properties.at(audio::kPropObstruction), 0.0f);
    // Occlusion and obstruction replace each other: setting a preset of one puts the level of the
    // other back to 0, as the checks on both show.
    SetSampleObstructionPreset(v, 7);
    EXPECT_EQ(Buf(v)->properties.at(audio::kPropObstruction), -1200.0f);
    EXPECT_EQ(Buf(v)->properties.at(audio::kPropOcclusion), 0.0f);
    SetSampleObstructionPreset(v, 9); // not a preset
    EXPECT_EQ(Buf(v)->properties.at(audio::kPropObstruction), -1200.0f);

    EaxEnabled = 0; // without the environment nothing is touched
    SetSampleOcclusionPreset(v, 0);
    EXPECT_EQ(Buf(v)->properties.at(audio::kPropOcclusion), 0.0f);
}
