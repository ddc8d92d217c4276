// Script functions of the level music: streamed tracks and positional level sounds, addressed by their music
// number (the index in the level's track list). A number outside the list writes one error row and changes
// nothing; an empty entry is left alone.
#include "LUA/api_entity.h"
#include "core/LogMgr.h"
#include "sound/music.h"

#include <string>

namespace entity_api {

namespace {

using phys::Vec3;

// The same value that Opened makes from an index of -1, so scripts see one failure number for both
// cases.
constexpr uint32_t kNoTrack = 0xFFFFFFFFu;

// The track stays owned by LevelMusicTracks; the pointer is only borrowed for the call. Null means
// a bad number or an empty entry, so callers must test it.
MusicTrack* Track(uint32_t number)
{
    const size_t count = LevelMusicTracks.size();
    if (number >= count) {
        LOG_ERROR("incorrect music number ( %i | %i )", int32_t(number), int32_t(count));
        return nullptr;
    }
    return LevelMusicTracks[number].get();
}

// A negative index is logged and still returned, cast to unsigned: -1 becomes 4294967295, which
// Track later refuses as out of range.
uint32_t Opened(int index, const char* function, const std::string& file)
{
    if (index < 0)
        LOG_WARNING("%s: the music \"%s\" could not be opened", function, file.c_str());
    return uint32_t(index);
}

uint32_t ScriptAddLevelMusic(const std::string& file)
{
    return Opened(AddLevelMusicTrack(file.c_str()), "ScriptAddLevelMusic", file);
}
uint32_t ScriptAdd3DLevelMusic(const std::string& file, const Vec3& position, float nearDistance, float farDistance)
{
    const float at[3] = { position.x, position.y, position.z };
    return Opened(Add3DLevelMusicTrack(file.c_str(), at, nearDistance, farDistance), "ScriptAdd3DLevelMusic", file);
}
// Chosen when a script passes nil as the position; the distances are ignored.
uint32_t ScriptAdd3DLevelMusicNil(const std::string& file, NilArg, float, float)
{
    LOG_WARNING("ScriptAdd3DLevelMusic: no position (nil) for \"%s\"; no track opened", file.c_str());
    return kNoTrack;
}

// A track operation by music number.
template <auto Operation, class... Args> void OnTrack(uint32_t number, Args... args)
{
    // Operation is fixed at compile time, so each instance is a plain function that can be
    // registered. Its result, if any, is dropped.
    if (MusicTrack* t = Track(number))
        (t->*Operation)(args...);
}

void Script3DLevelMusicPos(uint32_t number, const Vec3& position)
{
    if (MusicTrack* t = Track(number)) {
        // The coordinates are copied, so changing the script's vector later does not move the
        // track.
        t->position[0] = position.x;
        t->position[1] = position.y;
        t->position[2] = position.z;
    }
}
void Script3DLevelMusicPosNil(uint32_t number, NilArg)
{
    // Track is called only to check the number, so a bad one gets its error row and not this
    // warning.
    if (Track(number))
        LOG_WARNING("Script3DLevelMusicPos: no position (nil) for music %u; the track stays", number);
}

} // namespace

void RegisterMusicFunctions(luab::Module& m)
{
    // Names registered twice are overloads, told apart by a Vec3 or nil position. The argument
    // types of OnTrack are spelled out because they cannot be deduced from the operation.
    m.def("ScriptAddLevelMusic", ScriptAddLevelMusic)
        .def("ScriptAdd3DLevelMusic", ScriptAdd3DLevelMusic)
        .def("ScriptAdd3DLevelMusic", ScriptAdd3DLevelMusicNil)
        .def("MusicPlay", OnTrack<&MusicTrack::Play>)
        .def("MusicPause", OnTrack<&MusicTrack::Pause>)
        .def("MusicStop", OnTrack<&MusicTrack::Stop>)
        .def("MusicResetPos", OnTrack<&MusicTrack::Rewind>)
        .def("MusicSetRepeat", OnTrack<&MusicTrack::SetRepeat, bool>)
        .def("MusicSetVol", OnTrack<&MusicTrack::SetVolume, float>)
        .def("ScriptLevelMusicVol", OnTrack<&MusicTrack::SetVolume, float>)
        .def("MusicFadeUp", OnTrack<&MusicTrack::FadeUp, float>)
        .def("MusicFadeDown", OnTrack<&MusicTrack::FadeDown, float>)
        .def("Script3DLevelMusicPos", Script3DLevelMusicPos)
        .def("Script3DLevelMusicPos", Script3DLevelMusicPosNil);
}

} // namespace entity_api
