// Full-screen videos played into a texture with their sound, and the animated AVI textures of mesh materials.
// Videos: the clip is decoded on the main thread as its media time (the real-time clock since the start)
// passes each frame's time; its sound track plays as a stream on the music stream device. AVI textures: one
// record per file and mode, decoded and copied at most once per frame.
#include "render/video_textures.h"

#include "core/LogMgr.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "core/load_thread.h"
#include "menu/dialog_line.h"
#include "menu/trigger_screens.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/audio/audio.h"
#include "platform/audio/stream.h"
#include "platform/audio/wav.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/gfx/image.h"
#include "platform/os/paths.h"
#include "platform/video/clip.h"
#include "render/console_vars.h"
#include "render/level_start.h"
#include "render/map_scene.h"
#include "render/mesh.h"
#include "render/resource_loaders.h"
#include "render/sprites.h"
#include "render/start_up.h"
#include "render/texture_tables.h"
#include "render/trigger_media.h"
#include "render/video.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "weapons/hero_weapons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

using gfx::Device;

uint8_t VideoPlaying = 0;
int32_t VideoPlayCount = 0;
// An index into this list is the handle that callers keep. A closed record therefore stays in its
// slot until CreateAviTexture reuses it, and erasing from the middle would shift the handles
// behind it.
std::vector<std::unique_ptr<AviTexture>> AviTextures;

namespace {

// Doubles from 2 upwards, so the result is at least 2: 1 gives 2, 640 gives 1024, and 1024 stays
// 1024.
int32_t PowerOfTwoAtLeast(int32_t n)
{
    int32_t p = 2;
    while (p < n)
        p *= 2;
    return p;
}

// State of the one full-screen video. StartPlayVideo fills it, DrawVideoFrame and UpdateVideo
// advance it, and ReleaseVideoGraph frees what it owns but leaves the timing and most subtitle
// flags to the next start.
struct VideoPlayback {
    std::unique_ptr<video::Clip> clip;
    std::shared_ptr<audio::OutputStream> sound;
    // Holds one reference, given back in ReleaseVideoGraph.
    gfx::Texture* texture = nullptr;
    std::vector<uint32_t> frameBuffer; // videoTexWidth x videoTexHeight, rows bottom-up
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    int32_t videoPitch = 0;
    // The texture size is the clip size rounded up to powers of two, so a 640x480 picture fills
    // only part of a 1024x512 texture. Loops over the picture use videoWidth and videoHeight,
    // while row steps in frameBuffer use videoTexWidth.
    int32_t videoTexWidth = 0;
    int32_t videoTexHeight = 0;
    // Set once the first frame is decoded and cleared on release; DrawVideoFrame draws nothing
    // while it is false.
    bool frameReady = false;
    bool frameDirty = false; // a frame reached the buffer since the last copy into the texture
    bool ended = false; // the clip has no more frames
    // FrameTiming.realTimeSum at the start, the zero point of the media time.
    double startMs = 0;
    FILE* subtitleFile = nullptr;
    bool readNextSubtitle = false;
    bool subtitlePending = false;
    // Set when the start time has passed. The line itself is played by the next UpdateVideo call,
    // which clears the flag again.
    bool subtitleShowing = false;
    float subtitleStart = 0;
    float subtitleEnd = 0;
    // -1 means that no subtitle is loaded, which also holds back the start and end checks in
    // UpdateVideo.
    int32_t subtitleDialog = -1;
};

VideoPlayback g_video;
// The list of AVI textures grows on the load thread while the main thread draws.
std::recursive_mutex g_aviLock;

// Both terms are in milliseconds: a sum of 12500 with a start of 10000 gives 2.5 seconds.
double MediaSeconds()
{
    return (FrameTiming.realTimeSum - g_video.startMs) / 1000.0;
}

// Decodes the frames whose time has come into the frame buffer (bottom-up rows, as the draw expects them).
void DecodeDueFrames()
{
    VideoPlayback& v = g_video;
    if (!v.clip)
        return;
    const video::ClipInfo& info = v.clip->Info();
    const double now = MediaSeconds();
    // The decoder gets the address of the picture's last row and a negative pitch, so each
    // following row it writes lands one row lower in memory. That is what turns the picture
    // bottom-up. The pitch counts texture width, not clip width, because the buffer rows include
    // the padding.
    uint8_t* lastRow = reinterpret_cast<uint8_t*>(v.frameBuffer.data() + size_t(v.videoHeight - 1) * v.videoTexWidth);
    const int32_t pitch = -v.videoTexWidth * 4;
    // Frame n is due at n * scale / rate seconds: with rate 25 and scale 1, frame 3 is due at
    // 0.12. Frame 0 is due at once, which StartPlayVideo relies on. After a slow draw several
    // frames are decoded in one go, and just the last one is left in the buffer to be copied.
    while (!v.ended && double(v.clip->NextIndex()) * info.scale / info.rate <= now) {
        if (!v.clip->NextFrame(lastRow, pitch, nullptr)) {
            v.ended = true;
            break;
        }
        v.frameReady = true;
        v.frameDirty = true;
    }
}

// One "NAME %f" / "NAME %d" line of the subtitle file; false at the end of the file.
template <typename T> bool ReadDirective(FILE* file, const char* format, T* value)
{
    // Lines that do not match the format are skipped, so blank lines and remarks between
    // directives do no harm. T must be the type that the format's conversion stores, since sscanf
    // writes through the pointer unchecked.
    char line[1024];
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, format, value) == 1)
            return true;
    return false;
}

// The three directives are consumed in the order START_TIME, END_TIME, DIALOG. The subtitle
// becomes pending only when all of them were found; at the end of the file subtitleDialog keeps
// its -1 and nothing more is shown.
void ReadNextSubtitle()
{
    VideoPlayback& v = g_video;
    if (ReadDirective(v.subtitleFile, "START_TIME %f", &v.subtitleStart)
        && ReadDirective(v.subtitleFile, "END_TIME %f", &v.subtitleEnd)
        && ReadDirective(v.subtitleFile, "DIALOG %d", &v.subtitleDialog))
        v.subtitlePending = true;
}

// Can be called with nothing open, as each resource is tested or can be reset when empty. Clearing
// frameReady matters as much as the releases, because it stops DrawVideoFrame from using the
// texture. VideoPlaying and the music are left alone; EndVideo handles those.
void ReleaseVideoGraph()
{
    VideoPlayback& v = g_video;
    if (v.subtitleFile) {
        std::fclose(v.subtitleFile);
        v.subtitleFile = nullptr;
    }
    v.subtitleDialog = -1;
    // The stream is shared, so dropping this reference alone need not silence it; it is stopped
    // first.
    if (v.sound)
        v.sound->stop();
    v.sound.reset();
    v.clip.reset();
    if (v.texture)
        v.texture->Release();
    v.texture = nullptr;
    // clear() keeps the capacity, so shrink_to_fit asks for the memory of a full-screen picture to
    // be given back as well.
    v.frameBuffer.clear();
    v.frameBuffer.shrink_to_fit();
    v.frameReady = false;
}

// The clip's sound track as a WAV stream on the music stream device; null without sound or device.
std::shared_ptr<audio::OutputStream> OpenClipSound(const video::Clip& clip, const char* fileName)
{
    if (!StreamDevice || !clip.Info().hasAudio)
        return nullptr;
    video::ClipAudio pcm;
    if (!clip.DecodeAudio(pcm))
        return nullptr;
    // The whole track is decoded before playback starts. The size counts 16-bit samples: 1000
    // samples make 2000 data bytes, and with the 44-byte header a buffer of 2044.
    const uint32_t dataBytes = uint32_t(pcm.samples.size() * sizeof(int16_t));
    std::vector<uint8_t> wav(44 + dataBytes);
    audio::WriteWavHeader(wav.data(), pcm.channels, pcm.sampleRate, 16, dataBytes);
    std::memcpy(wav.data() + 44, pcm.samples.data(), dataBytes);
    return StreamDevice->OpenSound(std::move(wav), audio::StreamFormat::kWav, fileName);
}

// Copies the file's contents so that the file can be closed at once while the clip takes ownership
// of the bytes. On failure the vector is left as it was.
bool ReadDataFile(const char* fileName, std::vector<uint8_t>& bytes)
{
    FileSystem* fs = GetFileSystem();
    FsFile* file = fs ? fs->Open(fileName) : nullptr;
    if (!file)
        return false;
    bytes.assign(file->Data(), file->Data() + file->size);
    fs->Close(file);
    return true;
}

// The video ends: the sound and music come back.
void EndVideo()
{
    ReleaseVideoGraph();
    VideoPlaying = 0;
    RestoreMusicPosition();
    RestoreAmbientPosition();
    SetMusicVolume(MusicVolume);
    SetAmbientVolume(MusicVolume);
}

} // namespace

bool IsVideoPlaying()
{
    return VideoPlaying != 0;
}

// Returns 1 when the video plays and 0 otherwise. VideoPlaying is set only after the clip, the
// texture and the first frame are there, so the early returns leave IsVideoPlaying() false.
int32_t StartPlayVideo(const char* fileName)
{
    VideoPlayback& v = g_video;
    LOG_INFO("StartPlayVideo(%s)", fileName ? fileName : "");
    // Counted before the enabled check and before anything can fail, so attempts count too;
    // StopVideo uses the number to recognise the first video.
    VideoPlayCount += 1;
    if (!VideoEnabled)
        return 0;
    ZoomActive = 0;
    v.frameReady = false;
    // A video started over a playing one ends it first, so that a failed start does not leave a video
    // "playing" that has nothing to show.
    if (VideoPlaying)
        EndVideo();
    else
        ReleaseVideoGraph();
    v.ended = false;
    v.frameDirty = false;

    std::vector<uint8_t> bytes;
    if (!fileName || !fileName[0] || !ReadDataFile(fileName, bytes)) {
        StartupLog("StartPlayVideo Could not add source filter to graph Video file missing?");
        return 0;
    }
    v.clip = video::Clip::Open(std::move(bytes), fileName);
    if (!v.clip) {
        StartupLog("StartPlayVideo Could not add source filter to graph");
        return 0;
    }
    const video::ClipInfo& info = v.clip->Info();
    v.videoWidth = info.width;
    v.videoHeight = info.height;
    v.videoPitch = (info.width * 3 + 3) & ~3;
    v.videoTexWidth = PowerOfTwoAtLeast(info.width);
    v.videoTexHeight = PowerOfTwoAtLeast(info.height);
    if (!D3DDevice
        || D3DDevice->CreateTexture(uint32_t(v.videoTexWidth), uint32_t(v.videoTexHeight), 1, 0, gfx::FMT_X8R8G8B8,
               gfx::POOL_MANAGED, &v.texture, nullptr)
            != gfx::GFX_OK) {
        v.texture = nullptr;
        StartupLog("StartPlayVideo FAILED CTextureRenderer");
        ReleaseVideoGraph();
        return 0;
    }
    // Opaque black, so the padding around the picture has a defined colour.
    v.frameBuffer.assign(size_t(v.videoTexWidth) * size_t(v.videoTexHeight), 0xFF000000u);
    // The clock must be set before the first decode: the media time is then 0, which makes exactly
    // the frame at time 0 due. No frame at this point means the clip cannot be shown, and the
    // start is given up before any sound is touched.
    v.startMs = FrameTiming.realTimeSum;
    DecodeDueFrames();
    if (!v.frameReady) {
        StartupLog("StartPlayVideo Could not render source output pin");
        ReleaseVideoGraph();
        return 0;
    }
    v.sound = OpenClipSound(*v.clip, fileName);
    if (v.sound) {
        // Maps the 0 to 100 setting onto -5000 to 0 hundredths of a decibel: 100 gives 0, and 60
        // gives 3000 - 5000 = -2000, which is -20 dB.
        const int32_t millibels = std::max(SoundVolume * 5000 / 100 - 5000, audio::kVolumeMin);
        v.sound->setRepeat(false);
        v.sound->setVolume(audio::MillibelsToGain(millibels));
        v.sound->play();
    }
    SetAllSoundsVolume(audio::kVolumeMin);
    VideoPlaying = 1;
    // The positions are saved before the volumes go to 0, and EndVideo undoes this in the same
    // order: positions first, then volumes. A start over a playing video runs EndVideo earlier on,
    // so each save here is matched by a restore.
    SaveMusicPosition();
    SaveAmbientPosition();
    SetMusicVolume(0);
    SetAmbientVolume(0);
    return 1;
}

// When the first video of the run ends, the second logo follows. StartPlayVideo raises
// VideoPlayCount to 2, so the chain stops after that one. The call may thus leave a new video
// playing.
void StopVideo()
{
    EndVideo();
    if (VideoPlayCount == 1)
        StartPlayVideo("video/logo2.avi");
}

void UpdateVideo()
{
    VideoPlayback& v = g_video;
    if (!v.clip)
        return;
    if (v.readNextSubtitle && v.subtitleFile)
        ReadNextSubtitle();
    v.readNextSubtitle = false;
    const double position = MediaSeconds();
    if (v.subtitleShowing && v.subtitleDialog != -1) {
        v.subtitleShowing = false;
        PlayDialogLine(v.subtitleDialog, -1);
        // Overwrites the line's own duration with a very long one, so that END_TIME decides when
        // it disappears; the block below sets the duration to 0 at that moment.
        DialogLine.duration = 100000;
    }
    if (v.subtitleDialog != -1 && position > v.subtitleEnd) {
        DialogLine.duration = 0;
        v.subtitleDialog = -1;
        v.readNextSubtitle = true;
        v.subtitleShowing = false;
    }
    if (v.subtitlePending && !v.readNextSubtitle && v.subtitleDialog != -1 && position > v.subtitleStart) {
        v.subtitleShowing = true;
        v.subtitlePending = false;
    }
    // The end of the media: the last frame decoded has been shown for its time (a clip cut short ends there).
    const video::ClipInfo& info = v.clip->Info();
    // NextIndex is the number of frames decoded so far, so this is the end time of the last one.
    // With 100 frames at 25 per second the video stops at 4.0 seconds and not at 3.96, when the
    // last frame first appears. StopVideo may replace g_video's clip, so info must not be used
    // after it.
    if (v.ended && position >= double(v.clip->NextIndex()) * info.scale / info.rate)
        StopVideo();
}

void DrawVideoFrame()
{
    VideoPlayback& v = g_video;
    if (LoadThreadControl.loadPending || !v.frameReady || !v.texture)
        return;
    DecodeDueFrames();
    // A draw with no new frame reuses the texture as it is. The flag is cleared only after a
    // successful unlock, so a failed copy is tried again at the next draw.
    if (v.frameDirty) {
        gfx::LockedRect locked {};
        if (v.texture->LockRect(0, &locked, nullptr, 0) != gfx::GFX_OK)
            return;
        // Copied row by row because the texture's pitch and the buffer's row length can differ.
        // Only the picture area is copied, not the padding.
        for (int32_t y = 0; y < v.videoHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                v.frameBuffer.data() + size_t(y) * size_t(v.videoTexWidth), size_t(v.videoWidth) * 4);
        if (v.texture->UnlockRect(0) != gfx::GFX_OK)
            return;
        v.frameDirty = false;
    }
    // Alpha writes are off for the sprite so that the video leaves the target's alpha as it is;
    // the full mask is put back right after.
    D3DDevice->SetRenderState(
        gfx::RS_COLORWRITEENABLE, gfx::COLORWRITE_RED | gfx::COLORWRITE_GREEN | gfx::COLORWRITE_BLUE);
    const int32_t rect[4] = { 0, 0, v.videoTexWidth, v.videoTexHeight };
    // The sprite starts at the bottom of the screen with a negative vertical scale, which sets the
    // bottom-up rows upright. Dividing by the size minus one stretches the picture slightly: at
    // 640 wide on a 1280 screen the scale is 1280 / 639, so column 639 begins right at the screen
    // edge and the padding lies outside. The max keeps a one-pixel clip from dividing by zero.
    DrawSprite(v.texture, 0, ScreenHeight, rect, 0, 0, 0xFFFFFFFFu, ScreenWidth / float(std::max(v.videoWidth - 1, 1)),
        -(ScreenHeight / float(std::max(v.videoHeight - 1, 1))), 0, 0, false);
    D3DDevice->SetRenderState(gfx::RS_COLORWRITEENABLE,
        gfx::COLORWRITE_RED | gfx::COLORWRITE_GREEN | gfx::COLORWRITE_BLUE | gfx::COLORWRITE_ALPHA);
    // Comes last because it can end the video and release the texture that was just drawn.
    UpdateVideo();
}

// The number picks both files: 7 gives video/07.avi and video/07.txt. Both paths return false, so
// a caller learns from IsVideoPlaying() whether the video started.
bool PlayVideoWithSubtitles(int32_t number)
{
    if (!VideoEnabled)
        return false;
    ZoomActive = 0;
    char name[32];
    std::snprintf(name, sizeof name, "video/%2.2d.avi", number);
    StartPlayVideo(name);
    std::snprintf(name, sizeof name, "video/%2.2d.txt", number);
    VideoPlayback& v = g_video;
    if (v.subtitleFile)
        std::fclose(v.subtitleFile);
    // Opened after StartPlayVideo, which closes any subtitle file through ReleaseVideoGraph.
    // Without a video no file is opened, and a missing file just means no subtitles.
    v.subtitleFile = IsVideoPlaying() ? os::OpenFile(name, "rb") : nullptr;
    v.readNextSubtitle = true;
    v.subtitleShowing = false;
    v.subtitlePending = true;
    // Together with readNextSubtitle this makes the first UpdateVideo call read the first entry; a
    // dialog of -1 keeps the initial pending flag from showing anything before that.
    v.subtitleStart = 0;
    v.subtitleDialog = -1;
    return false;
}

// Null when no video is loaded. No reference is added, so the pointer is good only until the video
// ends or another one starts.
gfx::Texture* CurrentVideoTexture()
{
    return g_video.texture;
}

// ---- AVI textures ----

AviTexture::~AviTexture()
{
    Close();
}

// Success shows in active, which is set only after the clip and the texture both exist. The
// texture has the clip's exact size, unlike that of the full-screen video.
bool AviTexture::Open(const char* name)
{
    std::vector<uint8_t> bytes;
    if (!ReadDataFile(name, bytes)) {
        LOG_ERROR("AVI texture \"%s\": file not found", name);
        return false;
    }
    clip = video::Clip::Open(std::move(bytes), name);
    if (!clip) {
        LOG_ERROR("AVI texture \"%s\": the file cannot be decoded", name);
        return false;
    }
    const video::ClipInfo& info = clip->Info();
    rate = info.rate;
    scale = info.scale;
    width = info.width;
    height = info.height;
    frameCount = info.frameCount;
    lengthMs = float(info.lengthMs);
    // For example, 2000 ms with 50 frames gives 40 ms per frame.
    msPerFrame = lengthMs / float(frameCount);
    if (!D3DDevice
        || D3DDevice->CreateTexture(
               uint32_t(width), uint32_t(height), 1, 0, gfx::FMT_X8R8G8B8, gfx::POOL_MANAGED, &texture, nullptr)
            != gfx::GFX_OK) {
        LOG_ERROR("AVI texture \"%s\": no texture of %dx%d", name, width, height);
        texture = nullptr;
        clip.reset();
        return false;
    }
    pixels.assign(size_t(width) * size_t(height), 0);
    active = 1;
    // -1 differs from every valid frame number, so the first Update decodes frame 0 instead of
    // taking it as already shown.
    lastDecodedFrame = -1;
    framePosition = 0;
    elapsedMs = 0;
    inUpdate = 0;
    // The first Update sets the start time anew, so time between loading and first use does not
    // skip frames.
    restartClock = 1;
    startTimeMs = int32_t(FrameTiming.realTimeSum);
    decoded = 0;
    return true;
}

void AviTexture::Close()
{
    clip.reset();
    if (texture)
        texture->Release();
    texture = nullptr;
    pixels.clear();
    active = 0;
}

// Works in two steps, each done at most once between calls of ClearAviTextureFrameFlags: choose
// and decode the frame (decoded), then copy it into the texture (copied). With decodeOnly the
// first step ends the call, and a later Update(false) in the same frame goes straight to the copy.
void AviTexture::Update(bool decodeOnly)
{
    used = 1;
    if (inUpdate || !active)
        return;
    if (!decoded) {
        decoded = 1;
        inUpdate = 1;
        const double now = FrameTiming.realTimeSum;
        if (restartClock) {
            startTimeMs = int32_t(now);
            restartClock = 0;
        }
        elapsedMs = int32_t(now - startTimeMs);
        // With a mode other than 0 the frame follows the clock: 1000 ms at 40 ms per frame is
        // frame 25, whatever the frame rate. Mode 0 adds a step per update instead: a clip of 30
        // frames per second in a game at 60 advances by 0.5. The floor drops fractions, so 30000 /
        // 1001 counts as 29.
        if (mode)
            framePosition = float(elapsedMs) / msPerFrame;
        else if (FrameTiming.fps > 0)
            framePosition += std::floor(float(rate) / float(scale)) / FrameTiming.fps;
        if (framePosition < 0)
            framePosition = 0;
        // Loops to the first frame and restarts the clock there. The overshoot is dropped: 2010 ms
        // in a 2000 ms clip continues from 0, not from 10.
        if (int32_t(framePosition) >= frameCount) {
            startTimeMs = int32_t(now);
            framePosition = 0;
            elapsedMs = 0;
        }
        // The texture already holds this frame. inUpdate stays set on this path, so further calls
        // return at the top until ResetAviTexturesFrame clears it.
        if (int32_t(framePosition) == int32_t(lastDecodedFrame))
            return;
        lastDecodedFrame = std::trunc(framePosition);
        clip->FrameAt(int32_t(framePosition), reinterpret_cast<uint8_t*>(pixels.data()), width * 4);
        if (decodeOnly) {
            // Must be cleared here, or the later call that copies the pixels would return at the
            // top.
            inUpdate = 0;
            return;
        }
    } else if (copied) {
        return;
    }
    copied = 1;
    gfx::LockedRect locked {};
    if (texture->LockRect(0, &locked, nullptr, 0) != gfx::GFX_OK)
        return;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
            pixels.data() + size_t(y) * size_t(width), size_t(width) * 4);
    if (texture->UnlockRect(0) == gfx::GFX_OK)
        inUpdate = 0;
}

// Requests with the same name, ignoring case, and the same mode share one record and one index.
// The name must be shorter than the record's name array, leaving room for the terminator.
int32_t CreateAviTexture(const char* fileName, int32_t mode, bool pinned)
{
    if (!fileName || !fileName[0])
        return -1;
    const size_t length = std::strlen(fileName);
    if (length >= sizeof(AviTexture::fileName)) {
        LOG_ERROR("AVI texture name too long: \"%.60s...\"", fileName);
        return -1;
    }
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    for (size_t i = 0; i < AviTextures.size(); ++i) {
        const AviTexture& t = *AviTextures[i];
        if (t.active && t.nameLength == int32_t(length) && t.mode == uint8_t(mode)
            && strcasecmp(t.fileName, fileName) == 0)
            return int32_t(i);
    }
    // Takes the first closed slot before growing the list, so the indices of open textures stay
    // unchanged.
    size_t index = 0;
    while (index < AviTextures.size() && AviTextures[index]->active)
        ++index;
    if (index == AviTextures.size())
        AviTextures.push_back(nullptr);
    AviTextures[index] = std::make_unique<AviTexture>();
    AviTexture& t = *AviTextures[index];
    // The terminator is not copied, so the comparison above relies on the name array of a new
    // record starting out zeroed.
    std::memcpy(t.fileName, fileName, length);
    t.nameLength = int32_t(length);
    t.Open(fileName);
    t.mode = uint8_t(mode);
    t.flag = pinned ? 1 : 0;
    // After a failed open the record stays in the list as inactive, and a later call can reuse its
    // slot.
    return t.active ? int32_t(index) : -1;
}

gfx::Texture* UpdateAviTexture(int32_t index)
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    if (index < 0 || size_t(index) >= AviTextures.size() || !AviTextures[size_t(index)]->active)
        return nullptr;
    AviTexture& t = *AviTextures[size_t(index)];
    t.Update(false);
    return t.texture;
}

// Mode 0 is left out here; those textures advance only when UpdateAviTexture is called for them.
// Decoding ahead leaves decoded set, so the draw's own update has just the copy left to do.
void DecodeUsedAviTextures()
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    for (auto& t : AviTextures)
        if (t->active && t->mode && t->used)
            t->Update(true);
}

// Reopens the records whose last Update left inUpdate set, as happens when the frame had not
// changed.
void ResetAviTexturesFrame()
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    for (auto& t : AviTextures)
        t->inUpdate = 0;
}

// Until these flags are cleared, Update does not advance the animation again, however many meshes
// share the texture.
void ClearAviTextureFrameFlags()
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    for (auto& t : AviTextures) {
        t->decoded = 0;
        t->copied = 0;
    }
}

// Destroying the records closes their clips and textures. Every index handed out before becomes
// invalid, so users must call CreateAviTexture again.
void ReleaseAviTextures()
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    AviTextures.clear();
}

// Affects the clock only: a texture whose mode is not 0 returns to frame 0, while one in mode 0
// keeps its framePosition.
void RestartAviTexture(int32_t index)
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    if (index >= 0 && size_t(index) < AviTextures.size() && AviTextures[size_t(index)]->active)
        AviTextures[size_t(index)]->restartClock = 1;
}

// ---- AVI textures in saved games ----

namespace {

// The record layout of a saved AVI texture (little-endian; the handle fields are written as zero).
namespace avirec {
// Offsets and size are the file format of saved games, so changing one breaks existing saves. The
// name field covers bytes 1 to 259, which limits the size of AviTexture::fileName.
constexpr size_t kSize = 524;
constexpr size_t kActive = 0, kName = 1, kNameLength = 260, kFramePosition = 264, kLastDecoded = 268, kStreamInfo = 272,
                 kFrameCount = 464, kLengthMs = 468, kWidth = 472, kHeight = 476, kElapsed = 480, kStartTime = 484,
                 kMsPerFrame = 492, kInUpdate = 516, kRestartClock = 517, kDecoded = 518, kCopied = 519, kMode = 520,
                 kUsed = 521, kFlag = 522;
// Fields of the stream information block (relative to kStreamInfo).
constexpr size_t kInfoType = 0, kInfoScale = 20, kInfoRate = 24, kInfoLength = 32, kInfoFrame = 56;
} // namespace avirec

// Written byte by byte, lowest first, so neither the machine's byte order nor the alignment of the
// address matters: 524 becomes 0C 02 00 00.
void Put32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}
void PutF(uint8_t* at, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(at, v);
}
uint32_t Get32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
float GetF(const uint8_t* at)
{
    const uint32_t v = Get32(at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void WriteAviRecord(const AviTexture& t, uint8_t* r)
{
    using namespace avirec;
    // Zeroing first gives the gaps between the fields a defined value in the file.
    std::memset(r, 0, kSize);
    r[kActive] = t.active;
    std::memcpy(r + kName, t.fileName, sizeof t.fileName);
    Put32(r + kNameLength, uint32_t(t.nameLength));
    PutF(r + kFramePosition, t.framePosition);
    PutF(r + kLastDecoded, t.lastDecodedFrame);
    std::memcpy(r + kStreamInfo + kInfoType, "vids", 4);
    Put32(r + kStreamInfo + kInfoScale, uint32_t(t.scale));
    Put32(r + kStreamInfo + kInfoRate, uint32_t(t.rate));
    Put32(r + kStreamInfo + kInfoLength, uint32_t(t.frameCount));
    Put32(r + kStreamInfo + kInfoFrame + 8, uint32_t(t.width));
    Put32(r + kStreamInfo + kInfoFrame + 12, uint32_t(t.height));
    Put32(r + kFrameCount, uint32_t(t.frameCount));
    PutF(r + kLengthMs, t.lengthMs);
    Put32(r + kWidth, uint32_t(t.width));
    Put32(r + kHeight, uint32_t(t.height));
    Put32(r + kElapsed, uint32_t(t.elapsedMs));
    Put32(r + kStartTime, uint32_t(t.startTimeMs));
    PutF(r + kMsPerFrame, t.msPerFrame);
    r[kInUpdate] = t.inUpdate;
    r[kRestartClock] = t.restartClock;
    r[kDecoded] = t.decoded;
    r[kCopied] = t.copied;
    r[kMode] = t.mode;
    r[kUsed] = t.used;
    r[kFlag] = t.flag;
}

} // namespace

bool SaveAviTextures(std::FILE* file)
{
    if (!file)
        return false;
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    uint8_t header[8];
    Put32(header, uint32_t(AviTextures.size()));
    Put32(header + 4, uint32_t(avirec::kSize));
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header)
        return false;
    uint8_t record[avirec::kSize];
    // Inactive records are written too, so that the count in the header matches; the loader skips
    // them. Three records take 8 + 3 * 524 = 1580 bytes.
    for (const auto& t : AviTextures) {
        WriteAviRecord(*t, record);
        if (std::fwrite(record, 1, sizeof record, file) != sizeof record)
            return false;
    }
    return true;
}

bool LoadAviTextures(std::FILE* file)
{
    using namespace avirec;
    if (!file)
        return false;
    uint8_t header[8];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) {
        LOG_ERROR("LoadAviTextures: the section is cut short");
        return false;
    }
    const int32_t count = int32_t(Get32(header));
    const int32_t size = int32_t(Get32(header + 4));
    // A record must reach at least through kFlag, so 523 bytes is the smallest size accepted. The
    // upper bounds reject a damaged header before its numbers are used.
    if (count < 0 || size <= int32_t(kFlag) || size > 1 << 20) {
        LOG_ERROR("LoadAviTextures: %d records of %d bytes is not an AVI texture section", count, size);
        return false;
    }
    // Read everything first: a section cut short changes nothing.
    std::vector<std::array<uint8_t, kSize>> records;
    for (int32_t i = 0; i < count; ++i) {
        std::array<uint8_t, kSize>& r = records.emplace_back();
        r.fill(0);
        // Records of another size are tolerated: of 600 bytes the first 524 are kept and 76
        // skipped, while a missing last byte stays 0 from the fill.
        const size_t kept = std::min(size_t(size), kSize);
        if (std::fread(r.data(), 1, kept, file) != kept
            || (size_t(size) > kSize && std::fseek(file, long(size_t(size) - kSize), SEEK_CUR) != 0)) {
            LOG_ERROR("LoadAviTextures: the section is cut short");
            return false;
        }
    }
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    const int32_t now = int32_t(FrameTiming.realTimeSum);
    for (const auto& r : records) {
        if (!r[kActive])
            continue;
        const int32_t length = int32_t(Get32(r.data() + kNameLength));
        // The length comes from the file and sets how many bytes are read from the name field, so
        // it is checked before the string is built.
        if (length <= 0 || length >= int32_t(sizeof(AviTexture::fileName)))
            continue;
        const std::string name(reinterpret_cast<const char*>(r.data() + kName), size_t(length));
        for (auto& t : AviTextures) {
            if (!t->active || t->nameLength != length || t->mode != r[kMode]
                || strcasecmp(t->fileName, name.c_str()) != 0)
                continue;
            // If the saved flag is 1, the next Update starts the clock anew and the start time set
            // below has no effect.
            t->restartClock = r[kRestartClock];
            // The clock counts from this run's start: the saved start time is moved so that the elapsed time
            // of the save goes on from now.
            t->startTimeMs = now - int32_t(Get32(r.data() + kElapsed));
            t->framePosition = GetF(r.data() + kFramePosition);
            t->lastDecodedFrame = GetF(r.data() + kLastDecoded);
            // CreateAviTexture keeps one open record per name and mode, so there is no second
            // match to look for.
            break;
        }
    }
    return true;
}

void ReopenHeroModelAviTextures()
{
    for (int g = 0; g < kHeroWeaponGroups; ++g)
        for (int s = 0; s < 10; ++s) {
            const int32_t person = HeroWeaponSlots.slots[g][s].person;
            if (person < 0 || person >= kMaxPersons || !Models[person])
                continue;
            const int32_t meshIndex = Models[person]->meshIndex;
            if (meshIndex < 0 || meshIndex >= kMeshSlots || !Meshes[meshIndex])
                continue;
            Mesh& mesh = *Meshes[meshIndex];
            for (uint32_t i = 0; i < mesh.subsetCount; ++i) {
                MeshSubset& sub = mesh.subsets[i];
                // The selector is the mode plus one, with 0 for a subset without an AVI texture: 1
                // opens mode 0 and 2 opens mode 1. Subsets with the same material and mode get the
                // same index, and a failed open stores -1, for which UpdateAviTexture returns
                // null.
                if (sub.aviSelector)
                    sub.texture = CreateAviTexture(sub.materialName, sub.aviSelector - 1, false);
            }
        }
}

// ---- the bump-fire texture ----

gfx::Texture* BumpFireTexture = nullptr;

// Can be called again: the old texture is released first, and BumpFireTexture stays null when
// there is no device or creation fails.
void CreateBumpFire()
{
    Device* d = D3DDevice;
    if (BumpFireTexture) {
        BumpFireTexture->Release();
        BumpFireTexture = nullptr;
    }
    if (!d)
        return;
    CreateDepthSpritePrograms();
    if (PixelShaderLevel >= 20) {
        ResD3DXCreateTextureFromFileExA(d, "textures/eff/shader_02.dds", 128, 128, 1, 0, gfx::FMT_A8R8G8B8,
            gfx::POOL_MANAGED, gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr, &BumpFireTexture);
        return;
    }
    // Without pixel shaders the fires distort through the bump-environment stage: the heights become slopes.
    gfx::Texture* source = nullptr;
    ResD3DXCreateTextureFromFileExA(d, "textures/eff/shader_02.bmp", 128, 128, 1, 0, gfx::FMT_A8R8G8B8,
        gfx::POOL_MANAGED, gfx::kTexDefault, gfx::kTexDefault, 0, nullptr, nullptr, &source);
    if (!source)
        return;
    gfx::Image image, argb;
    uint32_t width = 0, height = 0;
    gfx::SurfaceDesc desc {};
    // The size is checked because the target below is fixed at 128x128 and the encoder is given
    // the source's dimensions.
    bool ok = gfx::Succeeded(source->GetLevelDesc(0, &desc)) && desc.width == 128 && desc.height == 128
        && gfx::ReadTextureImage(source, image) && gfx::ConvertImage(image, gfx::ImageFormat::A8R8G8B8, argb);
    width = desc.width;
    height = desc.height;
    // The pixels are in argb by now, so the source can go whether or not the checks passed.
    source->Release();
    gfx::Texture* bump = nullptr;
    // Eight levels are the full chain from 128 down to 1. Only level 0 is encoded; FilterTexture
    // derives the others from it after the unlock. If an earlier check failed, the creation is
    // skipped and bump stays null.
    ok = ok && gfx::Succeeded(d->CreateTexture(128, 128, 8, 0, gfx::FMT_V8U8, gfx::POOL_MANAGED, &bump, nullptr));
    gfx::LockedRect locked {};
    if (ok && gfx::Succeeded(bump->LockRect(0, &locked, nullptr, 0))) {
        EncodeBumpDifference(argb.Data(0, 0), argb.RowPitchOf(0), width, height, true,
            static_cast<uint8_t*>(locked.bits), size_t(locked.pitch));
        bump->UnlockRect(0);
        gfx::FilterTexture(bump, 0, gfx::kFilterDefault);
        // Ownership passes to the global here, so this path must not release bump, unlike the
        // failure path below.
        BumpFireTexture = bump;
        return;
    }
    LOG_ERROR("CreateBumpFire: textures/eff/shader_02.bmp gives no bump texture");
    if (bump)
        bump->Release();
}
