// Writes ".per" person files field by field at the offsets of the person file format: the sample persons
// of data/ and the fixtures of the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace persongen {

struct PerAttachment {
    std::string meshName;
    std::array<std::array<float, 3>, 5> vectors {}; // stored as given (in tenths)
};

struct PerFile {
    uint32_t descriptionLength = 4316;
    std::string meshPath;
    std::array<float, 3> eyeOffset {}, viewAngles {};
    int32_t relationClass = 0;
    int32_t initialHealth = 100;
    uint32_t sightRange = 0, sightRange2 = 0, fieldOfView = 90;
    int32_t aiDistanceA = 0, attitudeToHero = 0, aiDistanceB = 0;
    std::array<std::string, 9> boneToolFiles; // in the order of the bone-tool table
    std::string voicePath;
    uint32_t soundRange = 0;
    int32_t headCamera = 0, headCameraBone = 0;
    std::array<float, 3> headCameraAngles {}, headCameraOffset {}; // degrees; units in the camera's frame
    uint32_t attachmentLength = 616;
    PerAttachment attachments[2];
};

// The file bytes.
std::vector<uint8_t> WritePer(const PerFile& file);

// The sample persons of data/: the hero and three others.
PerFile SampleHero();
// The hero's model for one weapon slot: the hero, with the tool file in his right hand.
PerFile SampleHeroWeaponModel(const std::string& toolFile);
PerFile SampleSoldier();
PerFile SampleWorker();
PerFile SampleTeamMate();

} // namespace persongen
