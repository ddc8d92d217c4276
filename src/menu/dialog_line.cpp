/*
 * Shows two timed texts over the game: a spoken dialogue line with its subtitle band, and a help
 * line near the top. Starting a text copies it into shared state and stamps it with the game time;
 * the per-frame drawing then also decides when it ends. A dialogue line with a loaded voice lasts
 * as long as the voice plays, otherwise as long as its text length gives. Music is faded down for
 * a dialogue line and brought back at its end, so whatever ends a line has to go through the end
 * or stop function.
 */
#include "menu/dialog_line.h"

#include "core/app_window.h"
#include "core/config.h"
#include "core/frame_timing.h"
#include "core/render_frames.h"
#include "core/text_tables.h"
#include "menu/frame_layer.h"
#include "menu/level_start.h"
#include "menu/menu_state.h"
#include "menu/trigger_screens.h"
#include "persons/console_vars.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "platform/gfx/device.h"
#include "render/game_font.h"
#include "sound/music.h"
#include "sound/person_voices.h"
#include "sound/sound.h"

#include <cstdio>
#include <vector>

TimedText HelpLine;
DialogLineState DialogLine;

namespace {

constexpr float kHelpTableFactor = 0.05f;
constexpr float kTextFactor = 0.1f;
constexpr float kMusicFadeSpeed = 0.1f;
constexpr float kBandTop = 0.8333333f;
constexpr uint32_t kBandColour = 0x80000000u;
constexpr uint32_t kSubtitleWhite = 0xFFFFFFFFu;

size_t TextLength(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// Copies at most kTimedTextCapacity - 1 units and the terminator.
void CopyText(char16_t* out, const char16_t* text)
{
    size_t n = 0;
    for (; text && text[n] && n < size_t(kTimedTextCapacity - 1); ++n)
        out[n] = text[n];
    out[n] = 0;
}

// An empty text hides whatever was shown before and leaves the old start and duration, which are
// not read while nothing is shown.
void StartText(TimedText& t, float factor)
{
    t.shown = 0;
    if (!t.text[0])
        return;
    t.shown = 1;
    t.start = GameTime;
    t.duration = TimedTextDuration(t.text, factor);
}

// The index is set to -1 after the release, so a second call does nothing and cannot stop another
// sound that has since taken the same index.
void ReleaseDialogVoice()
{
    if (DialogLine.voice == -1)
        return;
    StopSample(DialogLine.voice);
    SetVoiceReleased(DialogLine.voice);
    DialogLine.voice = -1;
}

// The end of a line: the subtitle goes, the fire key waits for its release and the music comes back.
void EndDialogLine()
{
    DialogLine.shown = 0;
    DialogLine.radioLock = -1;
    FireKeyBlocked = 1;
    StartMusicFade(1, kMusicFadeSpeed);
}

bool SpeakerCanSpeak(const Person& p)
{
    return p.inUse && p.enabled && p.draw && !p.excluded && !p.isDead;
}

float LineHeight()
{
    return MainFont ? float(MainFont->size) : 16.0f;
}

// The vertices are already in screen coordinates, so no vertex shader is needed. The depth test is
// off while the band is drawn, which keeps the scene from hiding it, and is switched on again for
// later drawing.
void DrawBand(gfx::Device* d, float top, float height)
{
    using namespace gfx;
    struct BandVertex {
        float x, y, z, rhw;
        uint32_t colour;
    };
    const float w = ScreenWidth, bottom = top + height;
    const BandVertex band[4] = { { 0, top, 0, 1, kBandColour }, { w, top, 0, 1, kBandColour },
        { w, bottom, 0, 1, kBandColour }, { 0, bottom, 0, 1, kBandColour } };
    d->SetTexture(0, nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetRenderState(RS_ZENABLE, 0);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    d->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    d->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
    d->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
    d->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, band, sizeof(BandVertex));
    d->SetRenderState(RS_ALPHABLENDENABLE, 0);
    d->SetRenderState(RS_ZENABLE, 1);
    d->SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
}

void DrawDialogLine()
{
    const float lineHeight = LineHeight();
    const float sy = ScreenHeight / 768.0f;
    const float top = ScreenHeight * kBandTop;
    // The band is drawn before the text, when the number of wrapped lines is not yet known, so it
    // uses the height measured at the last drawing. The first time it assumes two lines: 32 pixels
    // for a 16-pixel font at a height of 768.
    if (DialogLine.bandHeight <= 0)
        DialogLine.bandHeight = 2 * lineHeight * sy;
    if (DialogSubtitles) {
        if (gfx::Device* d = D3DDevice)
            DrawBand(d, top, DialogLine.bandHeight);
        if (MainFont) {
            float y = top;
            DialogLine.lineCount = MainFont->DrawTextWrapped(
                0, &y, kSubtitleWhite, DialogLine.text, ScreenWidth, lineHeight, 128, nullptr, 0);
            // Three lines of a 16-pixel font give 3 x 16 + 2 = 50 pixels for the next frame.
            DialogLine.bandHeight = float(DialogLine.lineCount) * lineHeight + 2;
        }
    }
    // This runs with subtitles off as well, since it is what ends the line.
    const SoundSample* voice = SoundEnabled ? GetSoundSample(DialogLine.voice) : nullptr;
    if (voice) {
        if (!IsVoicePlaying(DialogLine.voice)) {
            ReleaseDialogVoice();
            EndDialogLine();
            return;
        }
        // The voice follows the speaker's head in each frame; without a speaker it stays at the
        // camera.
        const Person* speaker = GetPerson(DialogLine.speaker);
        const float* at = speaker ? &speaker->headPosition.x : CameraPosition;
        SetSamplePosition(DialogLine.voice, at);
    } else if (GameTime - DialogLine.start > DialogLine.duration) {
        EndDialogLine();
    }
}

void DrawHelpLine()
{
    // The layout is in 1024 x 768 units: on a screen 2048 wide the text is centred between 824 and
    // 1306.
    const float sx = ScreenWidth / 1024.0f, sy = ScreenHeight / 768.0f;
    CGameFont* font = GameFonts[0];
    if (font && D3DDevice) {
        const float top = 60 * sy;
        const gfx::Rect span { int32_t(412 * sx), int32_t(top), int32_t(653 * sx), int32_t(top + LineHeight()) };
        font->DrawTextCentered(font, kSubtitleWhite, HelpLine.text, 128, span);
    }
    // The time is checked even when there is no font or device, so the line still runs out.
    if (GameTime - HelpLine.start > HelpLine.duration)
        HelpLine.shown = 0;
}

} // namespace

// Short texts get a fixed time of 4: with factor 0.1, 45 characters give 4.5 and so 4, while 60
// characters give 6. A null text counts as empty.
float TimedTextDuration(const char16_t* text, float factor)
{
    const float d = float(text ? TextLength(text) : 0) * factor;
    return d < 5.0f ? 4.0f : d;
}

bool ShowLevelHelpTextLine(int32_t line)
{
    // The buffer starts zeroed, so a line for which nothing is written counts as empty and the
    // result is false.
    std::vector<char16_t> text(kUniTextLength, u'\0');
    textFromUniFile("txt/levels_help.txt", line, text.data());
    CopyText(HelpLine.text, text.data());
    StartText(HelpLine, kHelpTableFactor);
    return HelpLine.shown != 0;
}

void ShowLevelHelpText(const char16_t* text)
{
    CopyText(HelpLine.text, text);
    StartText(HelpLine, kTextFactor);
}

// Starts a line in place of the running one. A named speaker who cannot speak gives false before
// anything has changed, so the running line goes on. With the radio lock set, or a person of -1 or
// past the table, the line has no speaker and sounds at the camera.
bool PlayDialogLine(int32_t line, int32_t person)
{
    float at[3] = { CameraPosition[0], CameraPosition[1], CameraPosition[2] };
    int32_t speaker = -1;
    if (DialogLine.radioLock == -1 && person != -1 && person < PersonCount) {
        const Person* p = GetPerson(person);
        if (!p || !SpeakerCanSpeak(*p))
            return false;
        speaker = person;
        at[0] = p->headPosition.x;
        at[1] = p->headPosition.y;
        at[2] = p->headPosition.z;
    }
    DialogLine.speaker = speaker;
    DialogLine.line = line;
    std::vector<char16_t> text(kUniTextLength, u'\0');
    textFromUniFile("txt/dialogs.txt", line, text.data());
    CopyText(DialogLine.text, text.data());
    StartText(DialogLine, kTextFactor);
    if (DialogLine.shown)
        StartMusicFade(0, kMusicFadeSpeed);
    // The old voice has to go before the new index is stored, or nothing would be left to stop it
    // by.
    ReleaseDialogVoice();
    // Without sound, or when the sample does not load, the subtitle runs alone on its duration and
    // the call still succeeds.
    if (!SoundEnabled)
        return true;
    char file[64];
    std::snprintf(file, sizeof file, "sounds/persons/dialogs/%4.4d.wav", line);
    const int voice = LoadSample(file, 1000.0f, 5000.0f, 0, speaker != -1 ? 1 : 0, at, 0, 1, 0, 0, 1);
    SoundSample* s = GetSoundSample(voice);
    if (!s)
        return true;
    DialogLine.voice = voice;
    s->noTrace = 1;
    s->velocity[0] = s->velocity[1] = s->velocity[2] = 0;
    s->loop = 0;
    SetSamplePosition(voice, at);
    const float dx = at[0] - CameraPosition[0], dy = at[1] - CameraPosition[1], dz = at[2] - CameraPosition[2];
    // The distance to the camera is passed squared: an offset of 300, 0, 400 gives 250000.
    PlayVoice(voice, 0, 1, dx * dx + dy * dy + dz * dz);
    return true;
}

void StopDialogLine()
{
    ReleaseDialogVoice();
    DialogLine.shown = 0;
    DialogLine.radioLock = -1;
    FireKeyBlocked = 1;
    StartMusicFade(1, kMusicFadeSpeed);
}

// Unlike the stop function, this only resets the state: no sound is stopped, and the music and the
// fire key are left as they are.
void ClearDialogState()
{
    // The level load has emptied the voice table already: the index may name another sound by now.
    DialogLine.voice = -1;
    DialogLine.shown = 0;
    DialogLine.radioLock = -1;
    DialogLine.speaker = -1;
    HelpLine.shown = 0;
}

bool IsDialogPlaying()
{
    return DialogLine.shown != 0;
}

// The voice index is written only on success and may be -1 for a line without a voice. Negative
// persons are refused because -1 marks a line without a speaker.
bool GetDialogLineOfSpeaker(int person, int* voice)
{
    if (!DialogLine.shown || person < 0 || DialogLine.speaker != person)
        return false;
    if (voice)
        *voice = DialogLine.voice;
    return true;
}

void DrawHudTexts()
{
    // While a menu is open the texts are neither drawn nor checked for their end.
    if (MenuState != 0)
        return;
    if (DialogLine.shown)
        DrawDialogLine();
    if (HelpLine.shown)
        DrawHelpLine();
}
