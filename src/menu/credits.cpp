#include "menu/credits.h"

#include "core/config.h"
#include "core/file_system.h"
#include "core/frame_timing.h"
#include "gui/ScripInterfaceManager.h"
#include "sound/music.h"

std::vector<CreditsLine> CreditsLines;

namespace {
FsFile* g_file = nullptr;
size_t g_nextSlot = 0;
float g_spawnTimer = 0;

constexpr float kScrollSpeed = 1.5f; // pixels per 1/30 s
constexpr float kLineGap = 32.0f;

char16_t UnitAt(const FsFile* f, uint32_t position)
{
    return char16_t(f->data[position] | f->data[position + 1] << 8);
}
} // namespace

void StopCredits()
{
    if (g_file)
        GetFileSystem()->Close(g_file);
    SetCurrentMusicName("music//menu.ogg");
}

void StartCredits()
{
    int count = int(ScreenHeight * 0.033333335f);
    if (count >= 100)
        count = 100;
    CreditsLines.assign(size_t(std::max(count, 0)), CreditsLine { false, ScreenHeight, {} });
    g_nextSlot = 0;
    g_spawnTimer = 0;
    StopCredits();
    g_file = GetFileSystem()->Open("txt/credits.txt");
    if (g_file)
        g_file->position = std::min<uint32_t>(2, g_file->size);
    SetCurrentMusicName("sounds//Tracks//final_titres.ogg");
}

bool ReadCreditsLine(std::u16string& line)
{
    line.clear();
    if (!g_file || g_file->size < 4)
        return false;
    if (g_file->position + 2 > g_file->size)
        g_file->position = 2; // the roll starts again after the byte-order sign
    while (g_file->position + 2 <= g_file->size && line.size() < 255) {
        const char16_t c = UnitAt(g_file, g_file->position);
        g_file->position += 2;
        if (c == u'\n')
            break;
        if (c != u'\r')
            line += c;
    }
    return true;
}

void DrawCredits()
{
    if (CreditsLines.empty())
        return;
    g_spawnTimer -= kScrollSpeed * FrameTiming.speedFactor;
    if (g_spawnTimer <= 0) {
        CreditsLine& slot = CreditsLines[g_nextSlot];
        ReadCreditsLine(slot.text);
        slot.active = true;
        slot.y = ScreenHeight;
        g_nextSlot = (g_nextSlot + 1) % CreditsLines.size();
        g_spawnTimer = kLineGap;
    }
    ScripInterfaceManager* gui = GetScripInterfaceManager();
    for (CreditsLine& slot : CreditsLines) {
        if (!slot.active)
            continue;
        if (gui && !slot.text.empty())
            gui->queueTextInRect(0, 0, slot.y, slot.text, 0xFFC0C0C0, ScreenWidth, kLineGap, 128);
        slot.y -= kScrollSpeed * FrameTiming.speedFactor;
    }
}
