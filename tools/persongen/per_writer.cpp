/*
 * Fills zeroed blocks with a person's fields at fixed offsets and joins them into one byte string
 * with their lengths in front. The Put helpers check every write against the end of the block, so
 * a block made shorter loses the fields past its end and the call still succeeds. WritePer builds
 * the description block first, then the attachment records. The sample functions only fill in a
 * PerFile, and whatever they leave unset keeps that structure's defaults.
 */
#include "per_writer.h"

#include <algorithm>
#include <cstring>

namespace persongen {

namespace {

// Copies the value in the machine's own byte order. A value that doesn't fit whole is left out: in
// a block of 4292 bytes headCameraAngles, ending at 4292, is stored and headCameraOffset, starting
// there, is not.
template <typename T> void Put(std::vector<uint8_t>& block, size_t offset, T value)
{
    if (offset + sizeof value <= block.size())
        std::memcpy(block.data() + offset, &value, sizeof value);
}

// Writes the whole field, text first and zeros after it, with the last byte zero however long the
// text is: a 128-byte field keeps at most 127 characters. If the block ends inside the field,
// writing stops there.
void PutText(std::vector<uint8_t>& block, size_t offset, const std::string& text, size_t size)
{
    for (size_t i = 0; i < size && offset + i < block.size(); ++i)
        block[offset + i] = i < text.size() && i + 1 < size ? uint8_t(text[i]) : 0;
}

void PutVec(std::vector<uint8_t>& block, size_t offset, const std::array<float, 3>& v)
{
    for (int i = 0; i < 3; ++i)
        Put(block, offset + size_t(i) * 4, v[size_t(i)]);
}

} // namespace

std::vector<uint8_t> WritePer(const PerFile& f)
{
    std::vector<uint8_t> d(f.descriptionLength, 0);
    PutText(d, 0, f.meshPath, 512);
    PutVec(d, 516, f.eyeOffset);
    PutVec(d, 528, f.viewAngles);
    Put(d, 544, f.relationClass);
    Put(d, 560, f.initialHealth);
    Put(d, 568, f.sightRange);
    Put(d, 572, f.sightRange2);
    Put(d, 576, f.fieldOfView);
    Put(d, 580, f.aiDistanceA);
    Put(d, 700, f.attitudeToHero);
    Put(d, 708, f.aiDistanceB);
    // Nine fields of 128 bytes cover 1024 to 2175; entry 1, which the samples use, starts at 1152.
    for (size_t k = 0; k < f.boneToolFiles.size(); ++k)
        PutText(d, 1024 + k * 128, f.boneToolFiles[k], 128);
    PutText(d, 3192, f.voicePath, 256);
    Put(d, 4220, f.soundRange);
    Put(d, 4272, f.headCamera);
    Put(d, 4276, f.headCameraBone);
    PutVec(d, 4280, f.headCameraAngles);
    PutVec(d, 4292, f.headCameraOffset);

    std::vector<uint8_t> out;
    auto append = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    // With the default lengths the file comes to 4 + 4316 + 4 + 2 * 616 = 5556 bytes. The
    // attachment length is written once and holds for both records.
    append(&f.descriptionLength, 4);
    append(d.data(), d.size());
    append(&f.attachmentLength, 4);
    // Both records are written even when nothing was set in them; they are then all zeros.
    for (const PerAttachment& a : f.attachments) {
        std::vector<uint8_t> r(f.attachmentLength, 0);
        PutText(r, 5, a.meshName, 128);
        const size_t offsets[5] = { 392, 468, 480, 516, 528 };
        for (int v = 0; v < 5; ++v)
            PutVec(r, offsets[v], a.vectors[size_t(v)]);
        append(r.data(), r.size());
    }
    return out;
}

PerFile SampleHero()
{
    PerFile f;
    f.meshPath = "models/persons/hero/hero.msh";
    f.initialHealth = 100;
    f.eyeOffset = { 0.0f, 155.0f, 0.0f };
    f.voicePath = "sounds/persons/voices_hero/voice.wav";
    // The view comes from the head bone (bone 3, 160 up the figure, 25 above the neck): the eye 5 below it, at
    // 155, so that the hero turns all the way round and looks up and down with the neck, the eye never more
    // than 20 from the neck.
    f.headCamera = 1;
    f.headCameraBone = 3;
    f.headCameraAngles = { 0.0f, -90.0f, 0.0f };
    f.headCameraOffset = { 0.0f, -5.0f, 0.0f };
    return f;
}

// Starts from SampleHero so that mesh, eye and head camera stay the same in each weapon slot; only
// the tool entry differs.
PerFile SampleHeroWeaponModel(const std::string& toolFile)
{
    PerFile f = SampleHero();
    f.boneToolFiles[1] = toolFile;
    return f;
}

PerFile SampleSoldier()
{
    PerFile f;
    f.meshPath = "models/persons/soldier/soldier.msh";
    f.relationClass = 10;
    f.initialHealth = 80;
    f.sightRange = 30;
    f.sightRange2 = 40;
    f.fieldOfView = 120;
    f.aiDistanceA = 5;
    f.attitudeToHero = -2;
    f.aiDistanceB = 15;
    f.voicePath = "sounds/persons/soldier/voice.wav";
    f.soundRange = 40;
    f.boneToolFiles[1] = "tools/tool_0025.tol"; // the rifle in the right hand
    return f;
}

// Equal to SampleSoldier in every field but attitudeToHero, 2 here and -2 there, so a change to
// the soldier's figures needs repeating here.
PerFile SampleTeamMate()
{
    PerFile f;
    f.meshPath = "models/persons/soldier/soldier.msh";
    f.relationClass = 10;
    f.initialHealth = 80;
    f.sightRange = 30;
    f.sightRange2 = 40;
    f.fieldOfView = 120;
    f.aiDistanceA = 5;
    f.attitudeToHero = 2; // the hero's friend
    f.aiDistanceB = 15;
    f.voicePath = "sounds/persons/soldier/voice.wav";
    f.soundRange = 40;
    f.boneToolFiles[1] = "tools/tool_0025.tol"; // the rifle in the right hand
    return f;
}

// Has no tool, and leaves both AI distances and the sound range at zero.
PerFile SampleWorker()
{
    PerFile f;
    f.meshPath = "models/persons/worker/worker.msh";
    f.relationClass = 10;
    f.initialHealth = 50;
    f.sightRange = 20;
    f.sightRange2 = 25;
    f.fieldOfView = 90;
    f.attitudeToHero = 1;
    f.voicePath = "sounds/persons/worker/voice.wav";
    return f;
}

} // namespace persongen
