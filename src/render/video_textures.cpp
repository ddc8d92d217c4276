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
#include "platform/audio/audio.h"
#include "platform/audio/stream.h"
#include "platform/audio/wav.h"
#include "platform/os/paths.h"
#include "platform/video/clip.h"
#include "render/level_start.h"
#include "render/map_scene.h"
#include "render/sprites.h"
#include "render/start_up.h"
#include "render/trigger_media.h"
#include "render/video.h"
#include "sound/music.h"
#include "sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

uint8_t VideoPlaying = 0;
int32_t VideoPlayCount = 0;
std::vector<std::unique_ptr<AviTexture>> AviTextures;

namespace {

int32_t PowerOfTwoAtLeast(int32_t n)
{
    int32_t p = 2;
    while (p < n)
        p *= 2;
    return p;
}

struct VideoPlayback {
    std::unique_ptr<video::Clip> clip;
    std::shared_ptr<audio::OutputStream> sound;
    gfx::Texture* texture = nullptr;
    std::vector<uint32_t> frameBuffer; // videoTexWidth x videoTexHeight, rows bottom-up
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    int32_t videoPitch = 0;
    int32_t videoTexWidth = 0;
    int32_t videoTexHeight = 0;
    bool frameReady = false;
    bool frameDirty = false; // a frame reached the buffer since the last copy into the texture
    bool ended = false; // the clip has no more frames
    double startMs = 0;
    FILE* subtitleFile = nullptr;
    bool readNextSubtitle = false;
    bool subtitlePending = false;
    bool subtitleShowing = false;
    float subtitleStart = 0;
    float subtitleEnd = 0;
    int32_t subtitleDialog = -1;
};

VideoPlayback g_video;
// The list of AVI textures grows on the load thread while the main thread draws.
std::recursive_mutex g_aviLock;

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
    uint8_t* lastRow = reinterpret_cast<uint8_t*>(v.frameBuffer.data() + size_t(v.videoHeight - 1) * v.videoTexWidth);
    const int32_t pitch = -v.videoTexWidth * 4;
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
    char line[1024];
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, format, value) == 1)
            return true;
    return false;
}

void ReadNextSubtitle()
{
    VideoPlayback& v = g_video;
    if (ReadDirective(v.subtitleFile, "START_TIME %f", &v.subtitleStart)
        && ReadDirective(v.subtitleFile, "END_TIME %f", &v.subtitleEnd)
        && ReadDirective(v.subtitleFile, "DIALOG %d", &v.subtitleDialog))
        v.subtitlePending = true;
}

void ReleaseVideoGraph()
{
    VideoPlayback& v = g_video;
    if (v.subtitleFile) {
        std::fclose(v.subtitleFile);
        v.subtitleFile = nullptr;
    }
    v.subtitleDialog = -1;
    if (v.sound)
        v.sound->stop();
    v.sound.reset();
    v.clip.reset();
    if (v.texture)
        v.texture->Release();
    v.texture = nullptr;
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
    const uint32_t dataBytes = uint32_t(pcm.samples.size() * sizeof(int16_t));
    std::vector<uint8_t> wav(44 + dataBytes);
    audio::WriteWavHeader(wav.data(), pcm.channels, pcm.sampleRate, 16, dataBytes);
    std::memcpy(wav.data() + 44, pcm.samples.data(), dataBytes);
    return StreamDevice->OpenSound(std::move(wav), audio::StreamFormat::kWav, fileName);
}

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

int32_t StartPlayVideo(const char* fileName)
{
    VideoPlayback& v = g_video;
    LOG_INFO("StartPlayVideo(%s)", fileName ? fileName : "");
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
    v.frameBuffer.assign(size_t(v.videoTexWidth) * size_t(v.videoTexHeight), 0xFF000000u);
    v.startMs = FrameTiming.realTimeSum;
    DecodeDueFrames();
    if (!v.frameReady) {
        StartupLog("StartPlayVideo Could not render source output pin");
        ReleaseVideoGraph();
        return 0;
    }
    v.sound = OpenClipSound(*v.clip, fileName);
    if (v.sound) {
        const int32_t millibels = std::max(SoundVolume * 5000 / 100 - 5000, audio::kVolumeMin);
        v.sound->setRepeat(false);
        v.sound->setVolume(audio::MillibelsToGain(millibels));
        v.sound->play();
    }
    SetAllSoundsVolume(audio::kVolumeMin);
    VideoPlaying = 1;
    SaveMusicPosition();
    SaveAmbientPosition();
    SetMusicVolume(0);
    SetAmbientVolume(0);
    return 1;
}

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
    if (v.ended && position >= double(v.clip->NextIndex()) * info.scale / info.rate)
        StopVideo();
}

void DrawVideoFrame()
{
    VideoPlayback& v = g_video;
    if (LoadThreadControl.loadPending || !v.frameReady || !v.texture)
        return;
    DecodeDueFrames();
    if (v.frameDirty) {
        gfx::LockedRect locked {};
        if (v.texture->LockRect(0, &locked, nullptr, 0) != gfx::GFX_OK)
            return;
        for (int32_t y = 0; y < v.videoHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                v.frameBuffer.data() + size_t(y) * size_t(v.videoTexWidth), size_t(v.videoWidth) * 4);
        if (v.texture->UnlockRect(0) != gfx::GFX_OK)
            return;
        v.frameDirty = false;
    }
    D3DDevice->SetRenderState(
        gfx::RS_COLORWRITEENABLE, gfx::COLORWRITE_RED | gfx::COLORWRITE_GREEN | gfx::COLORWRITE_BLUE);
    const int32_t rect[4] = { 0, 0, v.videoTexWidth, v.videoTexHeight };
    DrawSprite(v.texture, 0, ScreenHeight, rect, 0, 0, 0xFFFFFFFFu, ScreenWidth / float(std::max(v.videoWidth - 1, 1)),
        -(ScreenHeight / float(std::max(v.videoHeight - 1, 1))), 0, 0, false);
    D3DDevice->SetRenderState(gfx::RS_COLORWRITEENABLE,
        gfx::COLORWRITE_RED | gfx::COLORWRITE_GREEN | gfx::COLORWRITE_BLUE | gfx::COLORWRITE_ALPHA);
    UpdateVideo();
}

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
    v.subtitleFile = IsVideoPlaying() ? os::OpenFile(name, "rb") : nullptr;
    v.readNextSubtitle = true;
    v.subtitleShowing = false;
    v.subtitlePending = true;
    v.subtitleStart = 0;
    v.subtitleDialog = -1;
    return false;
}

gfx::Texture* CurrentVideoTexture()
{
    return g_video.texture;
}

// ---- AVI textures ----

AviTexture::~AviTexture()
{
    Close();
}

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
    lastDecodedFrame = -1;
    framePosition = 0;
    elapsedMs = 0;
    inUpdate = 0;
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
        if (mode)
            framePosition = float(elapsedMs) / msPerFrame;
        else if (FrameTiming.fps > 0)
            framePosition += std::floor(float(rate) / float(scale)) / FrameTiming.fps;
        if (framePosition < 0)
            framePosition = 0;
        if (int32_t(framePosition) >= frameCount) {
            startTimeMs = int32_t(now);
            framePosition = 0;
            elapsedMs = 0;
        }
        if (int32_t(framePosition) == int32_t(lastDecodedFrame))
            return;
        lastDecodedFrame = std::trunc(framePosition);
        clip->FrameAt(int32_t(framePosition), reinterpret_cast<uint8_t*>(pixels.data()), width * 4);
        if (decodeOnly) {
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
    size_t index = 0;
    while (index < AviTextures.size() && AviTextures[index]->active)
        ++index;
    if (index == AviTextures.size())
        AviTextures.push_back(nullptr);
    AviTextures[index] = std::make_unique<AviTexture>();
    AviTexture& t = *AviTextures[index];
    std::memcpy(t.fileName, fileName, length);
    t.nameLength = int32_t(length);
    t.Open(fileName);
    t.mode = uint8_t(mode);
    t.flag = pinned ? 1 : 0;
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

void DecodeUsedAviTextures()
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    for (auto& t : AviTextures)
        if (t->active && t->mode && t->used)
            t->Update(true);
}

void ResetAviTexturesFrame()
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    for (auto& t : AviTextures)
        t->inUpdate = 0;
}

void ClearAviTextureFrameFlags()
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    for (auto& t : AviTextures) {
        t->decoded = 0;
        t->copied = 0;
    }
}

void ReleaseAviTextures()
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    AviTextures.clear();
}

void RestartAviTexture(int32_t index)
{
    const std::lock_guard<std::recursive_mutex> guard(g_aviLock);
    if (index >= 0 && size_t(index) < AviTextures.size() && AviTextures[size_t(index)]->active)
        AviTextures[size_t(index)]->restartClock = 1;
}
