// The modal loop: an SDL window drawn with Dear ImGui through SDL's 2D renderer (the software renderer where
// no accelerated one exists, so that the offscreen driver draws too), and the queue of scripted user actions.
#include "platform/dialog/dialog.h"
#include "platform/os/log_sink.h"
#include "platform/os/os.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <deque>
#include <imgui.h>
#include <utility>
#include <vector>

namespace dlg {

namespace {

// Scripted actions not yet done. RunModal takes one from the front in each pass, and what a dialog
// leaves over waits for the next one.
std::deque<UserAction> g_actions;
// RunModal appends an empty entry for each Capture action and Screen::Capture fills it, so the
// entry stays empty if the dialog was not drawn or its pixels could not be read.
std::vector<Picture> g_captures;

// Dialog units to pixels for the 13-pixel font the dialogs are drawn with.
float PixelsX(int units)
{
    // A unit is a quarter of a character's width, so 1.5 assumes 6-pixel characters: 200 units
    // make 300 pixels.
    return float(units) * 1.5f;
}

float PixelsY(int units)
{
    return float(units) * 13.0f / 8.0f;
}

using Event = std::pair<DialogEvent, int>;

const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Latin with its Central European letters, and Cyrillic.
const ImWchar kGlyphRanges[] = { 0x0020, 0x017F, 0x0400, 0x052F, 0 };

// Owns the window, renderer, font texture and ImGui context of one dialog. Frame may be called
// only after Open returned true; the destructor releases whatever Open got.
class Screen {
public:
    ~Screen() { Close(); }

    bool Open(const DialogDesc& desc)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            OS_LOG_WARNING(
                "Dialog \"%s\": no video (%s); it is run without being drawn", desc.title.c_str(), SDL_GetError());
            return false;
        }
        m_videoUp = true;
        m_window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
            int(PixelsX(desc.width)), int(PixelsY(desc.height)), 0);
        if (m_window)
            m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        if (m_window && !m_renderer)
            m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        // A failed window also ends here, since no renderer is then tried. The error is logged
        // before Close, whose SDL calls could replace it.
        if (!m_renderer) {
            OS_LOG_WARNING("Dialog \"%s\": no window can be drawn (%s); it is run without being drawn",
                desc.title.c_str(), SDL_GetError());
            Close();
            return false;
        }
        m_context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        if (!io.Fonts->AddFontFromFileTTF(kFontFile, 13.0f, nullptr, kGlyphRanges))
            io.Fonts->AddFontDefault();
        ImGui::StyleColorsLight();
        ImGui_ImplSDL2_InitForSDLRenderer(m_window);
        // Close checks this, because the backend may be shut down only after it was set up.
        m_platformUp = true;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // ImGui builds the glyph atlas here and keeps ownership of pixels; the texture gets its
        // own copy, with 4 bytes a pixel, so a row is w * 4 bytes long.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        m_font = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (m_font) {
            SDL_UpdateTexture(m_font, nullptr, pixels, w * 4);
            SDL_SetTextureBlendMode(m_font, SDL_BLENDMODE_BLEND);
        }
        // Draw commands carry this id back, and RenderDrawData casts it to the SDL texture.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(m_font));
        return true;
    }

    // Releases in reverse order of setup: the backend needs the context, the texture belongs to
    // the renderer, and the renderer draws to the window. Each handle or flag is cleared, so the
    // destructor may run this again after a failed Open.
    void Close()
    {
        if (m_platformUp)
            ImGui_ImplSDL2_Shutdown();
        m_platformUp = false;
        if (m_context)
            ImGui::DestroyContext(m_context);
        m_context = nullptr;
        if (m_font)
            SDL_DestroyTexture(m_font);
        m_font = nullptr;
        if (m_renderer)
            SDL_DestroyRenderer(m_renderer);
        m_renderer = nullptr;
        if (m_window)
            SDL_DestroyWindow(m_window);
        m_window = nullptr;
        if (m_videoUp)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_videoUp = false;
    }

    // Takes the pending system events, draws one frame and collects what the user changed; with `capture` the
    // frame's picture goes into the last entry of the captured pictures.
    void Frame(Dialog& dialog, std::vector<Event>& events, bool capture)
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            ImGui_ImplSDL2_ProcessEvent(&e); // closing the window is ignored: the dialog's buttons end it
        // Input must reach the backend before its NewFrame, and that must come before
        // ImGui::NewFrame, which works from the size and time it sets.
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##dialog", nullptr,
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings
                | ImGuiWindowFlags_NoBringToFrontOnFocus);
        for (Dialog::Control& c : dialog.Controls())
            if (!c.desc.hidden)
                DrawControl(c, events);
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(m_renderer, 240, 240, 240, 255);
        SDL_RenderClear(m_renderer);
        RenderDrawData(ImGui::GetDrawData());
        // The pixels must be read before the present, after which the back buffer's contents are
        // undefined.
        if (capture)
            Capture();
        SDL_RenderPresent(m_renderer);
    }

private:
    // Writes the user's change straight into the control, but only queues the event. RunModal
    // calls the procedure after the frame, so the procedure meets the new state and never changes
    // the controls while they are being drawn.
    static void DrawControl(Dialog::Control& c, std::vector<Event>& events)
    {
        const ControlDesc& d = c.desc;
        const ImVec2 at(PixelsX(d.x), PixelsY(d.y));
        const ImVec2 size(PixelsX(d.width), PixelsY(d.height));
        const std::string label = "##" + std::to_string(d.id);
        ImGui::SetCursorPos(at);
        ImGui::PushID(&c);
        ImGui::BeginDisabled(!c.enabled);
        switch (d.kind) {
        case ControlKind::Static:
            ImGui::TextUnformatted(c.text.c_str());
            break;
        case ControlKind::GroupBox: {
            const ImVec2 origin = ImGui::GetWindowPos();
            // Draw lists use screen coordinates, unlike SetCursorPos, hence the added origin. The
            // top edge lies 6 pixels down, about half the text height, so the caption sits across
            // it.
            ImGui::GetWindowDrawList()->AddRect(ImVec2(origin.x + at.x, origin.y + at.y + 6),
                ImVec2(origin.x + at.x + size.x, origin.y + at.y + size.y), ImGui::GetColorU32(ImGuiCol_Border));
            ImGui::SetCursorPos(ImVec2(at.x + 8, at.y));
            ImGui::TextUnformatted(c.text.c_str());
            break;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton:
            if (ImGui::Button(c.text.c_str(), size))
                events.emplace_back(DialogEvent::Command, d.id);
            break;
        case ControlKind::CheckBox: {
            bool checked = c.checked;
            if (ImGui::Checkbox((c.text + label).c_str(), &checked)) {
                c.checked = checked;
                events.emplace_back(DialogEvent::Command, d.id);
            }
            break;
        }
        case ControlKind::Combo: {
            ImGui::SetNextItemWidth(size.x);
            const char* shown = c.selection >= 0 ? c.items[size_t(c.selection)].c_str() : c.text.c_str();
            if (ImGui::BeginCombo(label.c_str(), shown)) {
                // Picking the item already selected sends no event.
                for (size_t i = 0; i < c.items.size(); ++i)
                    if (ImGui::Selectable(c.items[i].c_str(), int(i) == c.selection) && int(i) != c.selection) {
                        c.selection = int(i);
                        c.text = c.items[i];
                        events.emplace_back(DialogEvent::Command, d.id);
                    }
                ImGui::EndCombo();
            }
            break;
        }
        case ControlKind::Trackbar: {
            ImGui::SetNextItemWidth(size.x);
            int position = c.position;
            if (ImGui::SliderInt(label.c_str(), &position, c.low, c.high)) {
                c.position = position;
                events.emplace_back(DialogEvent::Notify, d.id);
            }
            break;
        }
        case ControlKind::Edit: {
            ImGui::SetNextItemWidth(size.x);
            // Room for 255 bytes and the terminator; InputText edits this copy, and c.text changes
            // only when an edit is reported.
            char buffer[256];
            std::snprintf(buffer, sizeof buffer, "%s", c.text.c_str());
            const ImGuiInputTextFlags flags = d.numbersOnly ? ImGuiInputTextFlags_CharsDecimal : 0;
            if (ImGui::InputText(label.c_str(), buffer, sizeof buffer, flags)) {
                c.text = buffer;
                events.emplace_back(DialogEvent::Command, d.id);
            }
            break;
        }
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }

    void Capture()
    {
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(m_renderer, &w, &h) != 0 || w <= 0 || h <= 0)
            return;
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        // On a little-endian machine this format puts red, green, blue and alpha in that byte
        // order, as Picture wants.
        if (SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(), w * 4) != 0) {
            OS_LOG_WARNING("Dialog: its picture cannot be read (%s)", SDL_GetError());
            return;
        }
        // Relies on RunModal having appended an entry before the frame; back() on an empty list
        // would be undefined.
        g_captures.back() = { w, h, std::move(rgba) };
    }

    // Replays ImGui's draw lists as SDL triangle calls, one for each command that is neither a
    // callback nor clipped to nothing.
    void RenderDrawData(const ImDrawData* data)
    {
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            const ImDrawVert* vertices = list->VtxBuffer.Data;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback) {
                    cmd.UserCallback(list, &cmd);
                    continue;
                }
                // ClipRect holds left, top, right and bottom, while SDL wants a width and height:
                // 10, 20, 110, 70 becomes 100 by 50 at 10, 20.
                const SDL_Rect clip { int(cmd.ClipRect.x), int(cmd.ClipRect.y), int(cmd.ClipRect.z - cmd.ClipRect.x),
                    int(cmd.ClipRect.w - cmd.ClipRect.y) };
                if (clip.w <= 0 || clip.h <= 0)
                    continue;
                SDL_RenderSetClipRect(m_renderer, &clip);
                const ImDrawVert* v = vertices + cmd.VtxOffset;
                // Position, colour and texture coordinates are interleaved in ImDrawVert, so all
                // three use its size as stride. Indices count from VtxOffset: with 500 vertices
                // and an offset of 100, 400 remain.
                SDL_RenderGeometryRaw(m_renderer, static_cast<SDL_Texture*>(cmd.GetTexID()), &v->pos.x,
                    int(sizeof(ImDrawVert)), reinterpret_cast<const SDL_Color*>(&v->col), int(sizeof(ImDrawVert)),
                    &v->uv.x, int(sizeof(ImDrawVert)), list->VtxBuffer.Size - int(cmd.VtxOffset),
                    list->IdxBuffer.Data + cmd.IdxOffset, int(cmd.ElemCount), int(sizeof(ImDrawIdx)));
            }
        }
        SDL_RenderSetClipRect(m_renderer, nullptr);
    }

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_font = nullptr;
    ImGuiContext* m_context = nullptr;
    bool m_videoUp = false;
    bool m_platformUp = false;
};

// Does one scripted action as a user would: only on a control that is there, shown and enabled.
void DoAction(Dialog& dialog, const UserAction& a, std::vector<Event>& events)
{
    // A Capture action has id 0 and no control, so it must leave before the search below.
    if (a.kind == UserAction::Kind::Capture)
        return; // the picture was taken with the frame drawn before the action
    const Dialog::Control* control = nullptr;
    for (const Dialog::Control& c : dialog.Controls())
        if (c.desc.id == a.id)
            control = &c;
    if (!control || control->desc.hidden || !control->enabled) {
        OS_LOG_WARNING("Dialog \"%s\": control %d is not there to be used; the action is skipped",
            dialog.Desc().title.c_str(), a.id);
        return;
    }
    switch (a.kind) {
    case UserAction::Kind::Select:
        dialog.SetSelection(a.id, a.value);
        events.emplace_back(DialogEvent::Command, a.id);
        break;
    case UserAction::Kind::Check:
        dialog.SetChecked(a.id, a.value != 0);
        events.emplace_back(DialogEvent::Command, a.id);
        break;
    case UserAction::Kind::Slide:
        // SetPosition clamps: sliding to 150 in 0..100 gives 100.
        dialog.SetPosition(a.id, a.value);
        events.emplace_back(DialogEvent::Notify, a.id);
        break;
    case UserAction::Kind::Type:
        dialog.SetText(a.id, a.text);
        events.emplace_back(DialogEvent::Command, a.id);
        break;
    case UserAction::Kind::Press:
        events.emplace_back(DialogEvent::Command, a.id);
        break;
    case UserAction::Kind::Capture:
        break;
    }
}

int DefaultButton(const Dialog& dialog)
{
    for (const Dialog::Control& c : dialog.Controls())
        if (c.desc.kind == ControlKind::DefaultButton)
            return c.desc.id;
    return 0;
}

} // namespace

void QueueUserActions(std::vector<UserAction> actions)
{
    g_actions.insert(g_actions.end(), actions.begin(), actions.end());
}

size_t QueuedUserActionCount()
{
    return g_actions.size();
}

std::vector<Picture> TakeCaptures()
{
    return std::exchange(g_captures, {});
}

// Each pass draws a frame if it can, adds the slider reports, does one scripted action, then hands
// the gathered events to the procedure in that order. In an unattended run the procedure must call
// End when the default button is pressed; otherwise the next pass presses it again.
bool RunModal(const DialogDesc& desc, const DialogProcedure& procedure, int* result)
{
    const bool display = os::HasDisplay();
    if (!display && g_actions.empty()) {
        OS_LOG_INFO("Dialog \"%s\" is not shown: there is no display", desc.title.c_str());
        return false;
    }
    Dialog dialog(desc);
    Screen screen;
    const bool drawn = screen.Open(desc);
    // With scripted actions the dialog goes on undrawn; with none, a display but no window leaves
    // nothing to answer it.
    if (!drawn && display && g_actions.empty())
        return false;
    // Init comes before the first frame, so the procedure can fill lists and set ranges in time to
    // be drawn.
    procedure(dialog, DialogEvent::Init, 0);
    std::vector<Event> events;
    while (!dialog.Ended()) {
        events.clear();
        // Looks ahead without removing the action, as the picture must come from the frame drawn
        // in this pass.
        const bool capture = !g_actions.empty() && g_actions.front().kind == UserAction::Kind::Capture;
        if (capture)
            g_captures.emplace_back();
        if (drawn)
            screen.Frame(dialog, events, capture);
        // The sliders report after every drawing, as their drawing notifications do.
        for (const Dialog::Control& c : dialog.Controls())
            if (c.desc.kind == ControlKind::Trackbar)
                events.emplace_back(DialogEvent::Notify, c.desc.id);
        if (!g_actions.empty()) {
            const UserAction action = g_actions.front();
            g_actions.pop_front();
            DoAction(dialog, action, events);
        } else if (!display || !drawn) {
            // Nobody can answer: the default button, as Enter would press it.
            OS_LOG_INFO(
                "Dialog \"%s\": no more actions and no display; the default button is pressed", desc.title.c_str());
            events.emplace_back(DialogEvent::Command, DefaultButton(dialog));
        }
        for (const Event& e : events) {
            // Events gathered after the one that ended the dialog are dropped.
            if (dialog.Ended())
                break;
            procedure(dialog, e.first, e.second);
        }
        // A 15 ms wait limits the loop to some 66 frames a second; a run without a display does
        // not wait.
        if (drawn && display && !dialog.Ended())
            SDL_Delay(15);
    }
    if (result)
        *result = dialog.Result();
    return true;
}

} // namespace dlg
