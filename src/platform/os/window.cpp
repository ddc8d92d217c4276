#include "platform/os/window.h"

#include "platform/input/sdl_events.h"

#include <SDL.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

namespace os {

namespace {

std::deque<WindowMessage> g_queue;
// Messages posted from any thread (a script on the game tick's thread asks for Escape); the main thread moves them
// into its own queue when it looks for messages.
std::mutex g_postedLock;
std::deque<WindowMessage> g_posted;

void TakePosted()
{
    std::lock_guard<std::mutex> lock(g_postedLock);
    while (!g_posted.empty()) {
        g_queue.push_back(g_posted.front());
        g_posted.pop_front();
    }
}
std::atomic<int> g_wheel { 0 };
bool g_sdlVideoReady = false;

bool EnsureVideo()
{
    if (g_sdlVideoReady)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    g_sdlVideoReady = true;
    return true;
}

int VirtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return 0x70 + (key - SDLK_F1);
    switch (key) {
    case SDLK_BACKSPACE:
        return kVkBack;
    case SDLK_TAB:
        return 0x09;
    case SDLK_RETURN:
        return kVkReturn;
    case SDLK_KP_ENTER:
        return kVkReturn;
    case SDLK_ESCAPE:
        return kVkEscape;
    case SDLK_SPACE:
        return 0x20;
    case SDLK_PAGEUP:
        return 0x21;
    case SDLK_PAGEDOWN:
        return 0x22;
    case SDLK_END:
        return 0x23;
    case SDLK_HOME:
        return 0x24;
    case SDLK_LEFT:
        return 0x25;
    case SDLK_UP:
        return kVkUp;
    case SDLK_RIGHT:
        return 0x27;
    case SDLK_DOWN:
        return kVkDown;
    case SDLK_INSERT:
        return 0x2D;
    case SDLK_DELETE:
        return 0x2E;
    case SDLK_KP_PLUS:
        return kVkAdd;
    case SDLK_KP_MINUS:
        return kVkSubtract;
    case SDLK_KP_MULTIPLY:
        return 0x6A;
    case SDLK_KP_DIVIDE:
        return 0x6F;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return 0x11;
    case SDLK_LALT:
    case SDLK_RALT:
        return 0x12;
    case SDLK_BACKQUOTE:
        return 0xC0;
    default:
        return 0;
    }
}

// Unicode code point to the game's 8-bit code page (Latin-1 range kept, Cyrillic as code page 1251).
int CodePageChar(uint32_t cp)
{
    if (cp < 0x80)
        return static_cast<int>(cp);
    if (cp >= 0x410 && cp <= 0x44F)
        return static_cast<int>(0xC0 + (cp - 0x410));
    if (cp == 0x401)
        return 0xA8;
    if (cp == 0x451)
        return 0xB8;
    return -1;
}

void PushTextChars(const char* utf8)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        uint32_t cp = 0;
        int extra = 0;
        if (*s < 0x80) {
            cp = *s;
        } else if ((*s & 0xE0) == 0xC0) {
            cp = *s & 0x1F;
            extra = 1;
        } else if ((*s & 0xF0) == 0xE0) {
            cp = *s & 0x0F;
            extra = 2;
        } else {
            cp = *s & 0x07;
            extra = 3;
        }
        ++s;
        for (int i = 0; i < extra && (*s & 0xC0) == 0x80; ++i, ++s)
            cp = (cp << 6) | (*s & 0x3F);
        int c = CodePageChar(cp);
        if (c >= 0)
            g_queue.push_back({ MessageType::Char, c, 0 });
    }
}

void Translate(const SDL_Event& e)
{
    // Keys, mouse and focus also go to the input devices, which read them at their next poll.
    if (input::InputEvent ev; input::InputEventFromSdl(e, ev))
        input::FeedEvent(ev);
    switch (e.type) {
    case SDL_QUIT:
        g_queue.push_back({ MessageType::Close, 0, 0 });
        break;
    case SDL_WINDOWEVENT:
        // A window that is shown and not minimised runs: without a window manager the keyboard focus may never
        // come back once another window (the settings dialog) took it, so losing the focus does not stop it.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_SHOWN
            || e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
            g_queue.push_back({ MessageType::Activate, kWaActive, 0 });
        else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN)
            g_queue.push_back({ MessageType::Activate, kWaInactive, 0 });
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
            g_queue.push_back({ MessageType::Paint, 0, 0 });
        else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            g_queue.push_back({ MessageType::Close, 0, 0 });
        break;
    case SDL_KEYDOWN: {
        int vk = VirtualKey(e.key.keysym.sym);
        if (vk != 0)
            g_queue.push_back({ MessageType::KeyDown, vk, e.key.repeat ? 1 : 0 });
        // Keys that type a control character (text input reports printable ones only).
        if (vk == kVkReturn || vk == kVkBack || vk == kVkEscape)
            g_queue.push_back({ MessageType::Char, vk, 0 });
        break;
    }
    case SDL_KEYUP: {
        int vk = VirtualKey(e.key.keysym.sym);
        if (vk != 0)
            g_queue.push_back({ MessageType::KeyUp, vk, 0 });
        break;
    }
    case SDL_TEXTINPUT:
        PushTextChars(e.text.text);
        break;
    case SDL_MOUSEWHEEL:
        g_wheel += e.wheel.y * 120;
        g_queue.push_back({ MessageType::MouseWheel, e.wheel.y * 120, 0 });
        break;
    default:
        break;
    }
}

// The test driver: end-to-end tests append plain lines to the file named by ENGINE_TEST_DRIVER. Input lines
// ("key <scan code> <1|0>", "move <dx> <dy>", "button <1 left|2 middle|3 right> <1|0>") take the path of
// the window system's own events, one per game frame, so that a press and its release are never seen in the
// same input snapshot however slowly the frames come; any other line is handed to the game through
// TakeDriverCommand, which the game drains once per frame.
struct TestDriver {
    std::string path;
    std::streamoff offset = 0;
    std::deque<std::string> commands;
    bool inputThisFrame = false;
};

TestDriver* Driver()
{
    static TestDriver* driver = [] {
        const char* path = std::getenv("ENGINE_TEST_DRIVER");
        return path && *path ? new TestDriver { path, 0, {} } : nullptr;
    }();
    return driver;
}

// Returns whether the line was an input line.
bool DriverInput(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    SDL_Event e {};
    if (verb == "key") {
        int scancode = 0, down = 0;
        in >> scancode >> down;
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = SDL_Scancode(scancode);
        e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
    } else if (verb == "move") {
        e.type = SDL_MOUSEMOTION;
        in >> e.motion.xrel >> e.motion.yrel;
    } else if (verb == "button") {
        int button = 0, down = 0;
        in >> button >> down;
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = Uint8(button);
    } else if (verb == "text") {
        // Typed characters, as the keyboard's text input gives them (one word, UTF-8).
        std::string typed;
        in >> typed;
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", typed.c_str());
    } else {
        Driver()->commands.push_back(line);
        return false;
    }
    Translate(e);
    return true;
}

void PollTestDriver()
{
    TestDriver* driver = Driver();
    if (!driver)
        return;
    std::ifstream file(driver->path, std::ios::binary);
    if (!file || !file.seekg(driver->offset))
        return;
    std::string line;
    while (!driver->inputThisFrame && std::getline(file, line)) {
        if (file.eof())
            break; // a line still being written: read again from its start
        driver->offset = file.tellg();
        if (!line.empty() && DriverInput(line))
            driver->inputThisFrame = true;
    }
}

void PumpSystemEvents()
{
    PollTestDriver();
    if (!g_sdlVideoReady)
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        Translate(e);
}

} // namespace

bool Window::Create(const WindowDesc& desc)
{
    if (!EnsureVideo())
        return false;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (desc.windowed)
        flags |= SDL_WINDOW_RESIZABLE;
    else
        flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* w = SDL_CreateWindow(desc.title.c_str(), desc.windowed ? SDL_WINDOWPOS_CENTERED : desc.x,
        desc.windowed ? SDL_WINDOWPOS_CENTERED : desc.y, desc.width, desc.height, flags);
    m_handle = w;
    return w != nullptr;
}

std::string Window::LastError()
{
    const char* error = SDL_GetError();
    return error && *error ? error : "unknown error";
}

void Window::Destroy()
{
    if (m_handle)
        SDL_DestroyWindow(static_cast<SDL_Window*>(m_handle));
    m_handle = nullptr;
}

void Window::Show()
{
    if (!m_handle)
        return;
    SDL_ShowWindow(static_cast<SDL_Window*>(m_handle));
    SDL_StartTextInput();
    // A shown window is activated; offscreen drivers never report focus, so say it here.
    g_queue.push_back({ MessageType::Activate, kWaActive, 0 });
}

void Window::ClientSize(int& width, int& height) const
{
    width = height = 0;
    if (m_handle)
        SDL_GetWindowSize(static_cast<SDL_Window*>(m_handle), &width, &height);
}

Window& MainWindowObject()
{
    static Window window;
    return window;
}

bool TakeDriverCommand(std::string& command)
{
    TestDriver* driver = Driver();
    if (!driver)
        return false;
    if (driver->commands.empty()) {
        driver->inputThisFrame = false; // the frame has taken its input: the next line may come
        return false;
    }
    command = std::move(driver->commands.front());
    driver->commands.pop_front();
    return true;
}

bool PeekMessage(WindowMessage& msg)
{
    TakePosted();
    if (g_queue.empty())
        PumpSystemEvents();
    if (g_queue.empty())
        return false;
    msg = g_queue.front();
    g_queue.pop_front();
    return true;
}

void WaitMessage()
{
    TakePosted();
    while (g_queue.empty()) {
        if (!g_sdlVideoReady)
            return;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100))
            Translate(e);
        else
            return; // let the caller look again (quit flags, worker requests)
    }
}

void PostMessage(const WindowMessage& msg)
{
    std::lock_guard<std::mutex> lock(g_postedLock);
    g_posted.push_back(msg);
}

void PostQuitMessage(int exitCode)
{
    PostMessage({ MessageType::Quit, exitCode, 0 });
}

void DefaultHandling(const WindowMessage& msg)
{
    if (msg.type == MessageType::Close) {
        MainWindowObject().Destroy();
        g_queue.push_back({ MessageType::Destroy, 0, 0 });
    }
}

void ShutdownWindowSystem()
{
    MainWindowObject().Destroy();
    if (g_sdlVideoReady)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    g_sdlVideoReady = false;
    g_queue.clear();
    std::lock_guard<std::mutex> lock(g_postedLock);
    g_posted.clear();
}

int TakeWheelDelta()
{
    return g_wheel.exchange(0);
}

} // namespace os
