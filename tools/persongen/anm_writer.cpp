#include "anm_writer.h"

#include <cmath>
#include <cstring>

namespace persongen {

namespace {

class Out {
public:
    void U8(uint8_t v) { bytes.push_back(v); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void I32(int32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void Vec(const Vec3& v)
    {
        for (float f : v)
            F32(f);
    }
    void Text(const std::string& s, size_t size)
    {
        std::vector<uint8_t> field(size, 0);
        std::memcpy(field.data(), s.data(), std::min(s.size(), size - 1));
        Raw(field.data(), size);
    }
    void Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    std::vector<uint8_t> bytes;
};

void Clips(Out& out, const AnmFile& f, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        Out rec;
        const auto it = f.clips.find(i);
        if (it != f.clips.end()) {
            const AnmClip& c = it->second;
            rec.F32(c.start);
            rec.F32(c.end);
            rec.F32(c.loop);
            rec.F32(c.speed);
            rec.I32(c.next);
            rec.U8(c.exists);
            rec.U8(c.walksAhead);
        }
        rec.bytes.resize(f.clipRecordLength, 0);
        out.Raw(rec.bytes.data(), rec.bytes.size());
    }
}

template <typename T> void Table(Out& out, const std::vector<T>& v, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        const T x = i < v.size() ? v[i] : T();
        out.Raw(&x, sizeof x);
    }
}

constexpr uint32_t kNoKey = 0xFFFFFFFFu; // a frame without a key of the track

Quat RotationX(float degrees)
{
    const float h = degrees * 3.14159265f / 360.0f;
    return { std::sin(h), 0.0f, 0.0f, std::cos(h) };
}

Quat RotationY(float degrees)
{
    const float h = degrees * 3.14159265f / 360.0f;
    return { 0.0f, std::sin(h), 0.0f, std::cos(h) };
}

} // namespace

std::vector<uint8_t> WriteAnm(const AnmFile& f)
{
    Out out;
    out.U32(uint32_t(f.tracks.size()));
    out.U32(f.frameCount);
    out.U32(uint32_t(f.rotationKeys.size()));
    out.U32(uint32_t(f.positionKeys.size()));
    for (const Quat& q : f.rotationKeys)
        for (float v : q)
            out.F32(v);
    for (const Vec3& p : f.positionKeys)
        out.Vec(p);
    out.U32(f.clipRecordLength);
    Clips(out, f, 0, 256);
    for (const AnmTrack& t : f.tracks) {
        out.Text(t.name, 64);
        out.Text(t.secondName, 64);
        Table(out, t.positionKeys, f.frameCount);
        Table(out, t.rotationKeys, f.frameCount);
        for (const Vec3& v : t.vectors)
            out.Vec(v);
        out.U8(t.flag);
        out.Vec(t.lastVector);
        out.Vec(t.fourthVector);
    }
    Table(out, f.moveKeyFlags, f.frameCount);
    Table(out, f.moveKeySpeed, f.frameCount);
    Table(out, f.frameTags, f.frameCount);
    Table(out, f.frameSounds, f.frameCount);
    Table(out, f.moveKeyValue, f.frameCount);
    Clips(out, f, 256, 256);
    out.Text("", 256);
    Clips(out, f, 512, 1536);
    for (uint32_t i = 0; i < f.frameCount; ++i)
        out.U8(f.frameTexts.count(i) ? 1 : 0);
    for (const auto& [frame, text] : f.frameTexts)
        if (frame < f.frameCount) {
            out.U32(uint32_t(text.size()));
            out.Raw(text.data(), text.size());
        }
    return out.bytes;
}

AnmFile SampleBaseSet()
{
    AnmFile f;
    // Frames: idle 0..9, walk 10..29, run 30..39, upper-body layer 40..49, going down into the crouch 50..59,
    // crouched idle 60..69, crouched walk 70..89, getting up 90..99, a burst of fire 100..109, and the walks that
    // keep the body's facing: back 110..129, aside to -z of the body's frame 130..149 and to +z 150..169.
    f.frameCount = 170;
    // The walk and the run twist the pelvis and the spine against each other about the upright chain, so that
    // the head stays level above the feet (a hero that views from its head bone sees the world steady).
    f.rotationKeys
        = { { 0, 0, 0, 1 }, RotationY(8.0f), RotationY(-8.0f), RotationY(20.0f), RotationY(-20.0f), RotationX(35.0f) };
    f.positionKeys = { { 0, 0, 0 }, { 0, 25, 0 }, { 0, 1, 0 } };
    // The walk's root motion: "tag_origin" moves forward (+x) 3 units a frame, keys 3.. for frames 10..29.
    constexpr float kWalkStep = 3.0f;
    for (int fr = 10; fr < 30; ++fr)
        f.positionKeys.push_back({ kWalkStep * float(fr - 10), 0, 0 });
    // The crouch: the root goes down by kCrouchDrop over frames 50..59 and comes up again over 90..99; keys
    // 23..32 hold its heights from the top (0) down to the bottom, in ten steps.
    constexpr float kCrouchDrop = 60.0f;
    const uint32_t crouchKeys = uint32_t(f.positionKeys.size());
    for (int k = 0; k < 10; ++k)
        f.positionKeys.push_back({ 0, -kCrouchDrop * float(k) / 9.0f, 0 });
    const uint32_t crouchBottom = crouchKeys + 9;
    // The walks back and aside move "tag_origin" 2 units a frame along -x, -z and +z of the body's frame (its
    // forward is +x; -z lies a quarter turn on from it the way the person's yaw grows).
    constexpr float kSideStep = 2.0f;
    constexpr int kBackFirst = 110, kSideAFirst = 130, kSideBFirst = 150, kStepFrames = 20;
    const uint32_t stepKeys = uint32_t(f.positionKeys.size());
    for (int k = 0; k < kStepFrames; ++k)
        f.positionKeys.push_back({ -kSideStep * float(k), 0, 0 });
    for (int k = 0; k < kStepFrames; ++k)
        f.positionKeys.push_back({ 0, 0, -kSideStep * float(k) });
    for (int k = 0; k < kStepFrames; ++k)
        f.positionKeys.push_back({ 0, 0, kSideStep * float(k) });
    const auto stepping
        = [](uint32_t fr) { return fr >= uint32_t(kBackFirst) && fr < uint32_t(kSideBFirst + kStepFrames); };
    const char* names[5] = { "Bip01", "Bip01 Pelvis", "Bip01 Spine", "Bip01 Head", "tag_origin" };
    for (int b = 0; b < 5; ++b) {
        AnmTrack t;
        t.name = names[b];
        t.vectors[2] = { 100, 100, 100 };
        for (uint32_t fr = 0; fr < f.frameCount; ++fr) {
            uint32_t rot = 0, pos = (b == 0 || b == 4) ? 0 : 1;
            const bool crouchWalk = fr >= 70 && fr < 90;
            const bool against = b == 2; // the spine turns back what the pelvis turned
            if (((fr >= 10 && fr < 30) || crouchWalk || stepping(fr)) && (b == 1 || b == 2)) // walks: the chain swings
                rot = (((fr / 5) % 2) != 0) != against ? 1 : 2;
            else if (fr >= 30 && fr < 40 && (b == 1 || b == 2)) // run: wider swings
                rot = (((fr / 3) % 2) != 0) != against ? 3 : 4;
            else if (fr >= 40 && fr < 50 && b == 2) // upper-body layer: the spine bends
                rot = 5;
            if (b == 0 && fr < 10 && (fr % 5) == 2) // idle: a small breath
                pos = 2;
            if (b == 4 && fr >= 10 && fr < 30) // walk: the root moves on
                pos = 3 + (fr - 10);
            if (b == 4 && stepping(fr)) // back and aside: likewise
                pos = stepKeys + (fr - uint32_t(kBackFirst));
            if (b == 0 && fr >= 50 && fr < 100) { // the crouch clips move the root down and up
                if (fr < 60)
                    pos = crouchKeys + (fr - 50);
                else if (fr < 90)
                    pos = crouchBottom;
                else
                    pos = crouchBottom - (fr - 90);
            }
            t.positionKeys.push_back(pos);
            t.rotationKeys.push_back(rot);
        }
        f.tracks.push_back(t);
    }
    // The right hand carries the held tool: a track of its name (attachment scale 100 percent) lets the tool
    // hang there, and, having no keys (-1 at every frame), leaves the hand in each mesh's own pose.
    AnmTrack hand;
    hand.name = "Bip01 R Hand";
    hand.vectors[2] = { 100, 100, 100 };
    hand.positionKeys.assign(f.frameCount, kNoKey);
    hand.rotationKeys.assign(f.frameCount, kNoKey);
    f.tracks.push_back(hand);
    f.clips[0] = { 0.0f, 9.0f, 0.0f, 0.5f, 0, 1, 0 };
    f.clips[9] = { 10.0f, 29.0f, 10.0f, 1.0f, 9, 1, 1 };
    f.clips[13] = { 30.0f, 39.0f, 30.0f, 1.5f, 13, 1, 1 };
    f.clips[20] = { 40.0f, 49.0f, -1.0f, 1.0f, 0, 1, 0 };
    // The crouch: down (21), crouched idle (256), crouched walk and steps (265, 272, 273), up again (276).
    f.clips[21] = { 50.0f, 59.0f, -1.0f, 1.0f, 0, 1, 0 };
    f.clips[256] = { 60.0f, 69.0f, 60.0f, 0.5f, 256, 1, 0 };
    for (int clip : { 265, 272, 273 })
        f.clips[clip] = { 70.0f, 89.0f, 70.0f, 1.0f, clip, 1, 0 };
    f.clips[276] = { 90.0f, 99.0f, -1.0f, 1.0f, 0, 1, 0 };
    // Stepping back (14 and 15) and aside (16 towards -z, 17 towards +z), each looping.
    for (int clip : { 14, 15 })
        f.clips[clip] = { float(kBackFirst), float(kBackFirst + kStepFrames - 1), float(kBackFirst), 1.0f, clip, 1, 0 };
    f.clips[16] = { float(kSideAFirst), float(kSideAFirst + kStepFrames - 1), float(kSideAFirst), 1.0f, 16, 1, 0 };
    f.clips[17] = { float(kSideBFirst), float(kSideBFirst + kStepFrames - 1), float(kSideBFirst), 1.0f, 17, 1, 0 };
    // The primary attack of an armed person (100): three rounds in the idle pose, a shot marker (1) on frames
    // 101, 104 and 107, back to the idle after it.
    f.clips[100] = { 100.0f, 109.0f, -1.0f, 1.0f, 0, 1, 0 };
    f.frameTags.assign(f.frameCount, 0);
    for (const uint32_t shot : { 101u, 104u, 107u })
        f.frameTags[shot] = 1;
    f.frameSounds.assign(f.frameCount, 0);
    f.frameSounds[15] = f.frameSounds[25] = 1; // footsteps of the walk
    for (int first : { kBackFirst, kSideAFirst, kSideBFirst })
        f.frameSounds[first + 5] = f.frameSounds[first + 15] = 1;
    f.frameTexts[40] = "upper";
    return f;
}

namespace {

// Where the right hand stands from its parent bone and how far it is turned about its z axis, in degrees: a
// positive turn raises the point of what it holds, a negative one lowers it.
struct HandPose {
    Vec3 at;
    float pitch;
};

constexpr HandPose kHandAtRest { { 30.0f, 5.0f, -12.0f }, 0.0f }; // the hero mesh's own grip

Quat RotationZ(float degrees)
{
    const float h = degrees * 3.14159265f / 360.0f;
    return { 0.0f, 0.0f, std::sin(h), std::cos(h) };
}

// Keys the right hand's track at frames first, first + 1, ... with the poses, one a frame.
void KeyHand(AnmFile& f, uint32_t first, const std::vector<HandPose>& poses)
{
    for (AnmTrack& t : f.tracks) {
        if (t.name != "Bip01 R Hand")
            continue;
        for (size_t i = 0; i < poses.size(); ++i) {
            t.positionKeys[first + i] = uint32_t(f.positionKeys.size());
            f.positionKeys.push_back(poses[i].at);
            t.rotationKeys[first + i] = uint32_t(f.rotationKeys.size());
            f.rotationKeys.push_back(RotationZ(poses[i].pitch));
        }
    }
}

// Makes room for `frames` more frames: every track holds its first frame's keys there, and no frame carries a
// marker or a sound.
void AddFrames(AnmFile& f, uint32_t frames)
{
    f.frameCount += frames;
    for (AnmTrack& t : f.tracks) {
        t.positionKeys.resize(f.frameCount, t.positionKeys[0]);
        t.rotationKeys.resize(f.frameCount, t.rotationKeys[0]);
    }
    f.frameTags.resize(f.frameCount, 0);
    f.frameSounds.resize(f.frameCount, 0);
}

} // namespace

AnmFile SampleHeroThrowSet()
{
    AnmFile f = SampleBaseSet();
    // The attack 98 over frames 100..109 in the idle pose, back to the idle after it (the hero's controller starts
    // it again while the fire button stays held); frame 101 carries the shot marker (1). The wind-up 99 of a held
    // attack over frames 110..121, back to the idle after it: the pose is held at its charge marker (3, frame 113)
    // while the attack is held, and frame 116 carries the blow (1).
    constexpr uint32_t kFirst = 100, kFrames = 22;
    f.frameCount = kFirst;
    for (AnmTrack& t : f.tracks) {
        t.positionKeys.resize(kFirst);
        t.rotationKeys.resize(kFirst);
    }
    f.frameTags.assign(kFirst, 0);
    f.frameSounds.resize(kFirst);
    AddFrames(f, kFrames);
    // The hero has attacks of his own in place of the burst and the steps back and aside.
    for (int clip : { 100, 14, 15, 16, 17 })
        f.clips.erase(clip);
    f.frameTags[kFirst + 1] = 1;
    f.clips[98] = { float(kFirst), float(kFirst + 9), -1.0f, 1.0f, 0, 1, 0 };
    constexpr uint32_t kWindUp = kFirst + 10;
    f.frameTags[kWindUp + 3] = 3;
    f.frameTags[kWindUp + 6] = 1;
    f.clips[99] = { float(kWindUp), float(kWindUp + 11), -1.0f, 1.0f, 0, 1, 0 };
    return f;
}

AnmFile SampleHeroWeaponSet()
{
    AnmFile f = SampleHeroThrowSet();
    // A firearm is not swung: no wind-up, so that the attack button fires (and an empty clip starts the reload)
    // on the whole body.
    f.clips.erase(99);
    f.frameTags[113] = f.frameTags[116] = 0;
    // The reload 124 over frames 122..141: the weapon goes down out of the view, the clip is refilled at its
    // marker (2, frame 136) and the weapon comes up again.
    constexpr uint32_t kReload = 122, kReloadFrames = 20;
    AddFrames(f, kReloadFrames);
    std::vector<HandPose> reload;
    for (uint32_t i = 0; i < kReloadFrames; ++i) {
        const float down = i < 5 ? float(i) / 5.0f : (i < 15 ? 1.0f : float(kReloadFrames - 1 - i) / 4.0f);
        reload.push_back({ { 30.0f - 8.0f * down, 5.0f - 25.0f * down, -12.0f + 4.0f * down }, -40.0f * down });
    }
    KeyHand(f, kReload, reload);
    f.frameTags[kReload + 14] = 2;
    f.clips[124] = { float(kReload), float(kReload + kReloadFrames - 1), -1.0f, 1.0f, 0, 1, 0 };
    return f;
}

AnmFile SampleHeroKnifeSet()
{
    AnmFile f = SampleHeroThrowSet();
    // The chop: from above the head the hand comes down and in before the middle of the body, turning the blade's
    // point from up to down, and goes back to rest: the point passes from some 95 before the hero at chest height
    // down to 50 before him at knee height, through a standing man and into a crate on the floor.
    const HandPose raised { { 22, 20, -10 }, 50 };
    const std::vector<HandPose> chop
        = { { { 30, 12, -6 }, 20 }, { { 38, 4, -1 }, -15 }, { { 44, -6, 0 }, -45 }, { { 46, -22, 0 }, -70 },
              { { 44, -36, -2 }, -85 }, { { 38, -20, -7 }, -50 }, { { 34, -4, -10 }, -25 }, { { 31, 4, -12 }, -8 } };
    // The swing 98 (frames 100..109): raised, the chop, at rest; each frame of the chop's way down (101..105)
    // carries the blow marker, so that the hero's melee sweep follows the blade all the way.
    std::vector<HandPose> swing = { raised };
    swing.insert(swing.end(), chop.begin(), chop.end());
    swing.push_back(kHandAtRest);
    KeyHand(f, 100, swing);
    for (uint32_t fr = 101; fr <= 105; ++fr)
        f.frameTags[fr] = 1;
    // The wind-up 99 (frames 110..121) raises the blade over the head up to its charge marker (113), where it is held
    // while the attack is held, and chops as the swing does (blows on 114..118).
    std::vector<HandPose> windUp = { kHandAtRest, { { 27, 11, -11 }, 20 }, { { 24, 17, -10 }, 40 }, raised };
    windUp.insert(windUp.end(), chop.begin(), chop.end());
    KeyHand(f, 110, windUp);
    f.frameTags[116] = 0;
    for (uint32_t fr = 114; fr <= 118; ++fr)
        f.frameTags[fr] = 1;
    return f;
}

} // namespace persongen
