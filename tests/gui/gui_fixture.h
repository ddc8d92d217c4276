// A data folder made by code, a recording device, a 1024 x 768 screen, a private log and one GUI manager.
#pragma once

#include "../core/scoped_test_log.h"
#include "../render/render_fixture.h"
#include "Entity/SimClock.h"
#include "core/action_input.h"
#include "core/render_frames.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"
#include "gui/console_vars.h"
#include "platform/font/font.h"
#include "platform/gfx/recording.h"
#include "render/game_font.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

class GuiTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        m_savedWidth = ScreenWidth;
        m_savedHeight = ScreenHeight;
        ScreenWidth = 1024;
        ScreenHeight = 768;
        MouseState = input::MouseSnapshot();
        MouseX = MouseY = 0;
        GuiMouseState = MouseEvent();
        TextInputState = TextInputStateRecord();
        gui = std::make_unique<ScripInterfaceManager>();
    }

    void TearDown() override
    {
        gui.reset();
        DeleteGameFonts();
        font::RemovePrivateFonts();
        ScreenWidth = m_savedWidth;
        ScreenHeight = m_savedHeight;
        MouseState = input::MouseSnapshot();
        KeyboardState[1] = 0;
        RenderFixture::TearDown();
    }

    void Write(const std::string& name, const std::string& text)
    {
        testing_support::WriteFile(m_data / name, text);
        os::RefreshPathIndex();
    }

    // A UTF-16LE text table with a byte-order mark; lines joined with CR LF.
    void WriteTable(const std::string& name, const std::u16string& text)
    {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        Write(name, bytes);
    }

    // A texture file of one colour.
    void WriteTexture(const std::string& name, uint32_t w, uint32_t h, uint32_t argb = 0xFFFFFFFF)
    {
        WriteImage(name, Solid(w, h, argb));
    }

    // The game font of the data folder in slot 0 (or the next free one).
    int32_t MakeFont(uint32_t size = 16)
    {
        testing_support::WriteFile(
            m_data / "font.ttf", testing_support::ReadFile(testing_support::RepoDataDir() + "/font.ttf"));
        os::RefreshPathIndex();
        return addGameFont("font.ttf", size, false, false, false);
    }

    // One GUI update with the cursor at (x, y) pixels and the left button held or not.
    void Mouse(float x, float y, bool held, float dt = 0.02f)
    {
        MouseX = int32_t(x);
        MouseY = int32_t(y);
        MouseState.buttons[0] = held ? 0x80 : 0;
        gui->update(dt);
    }

    // One frame: the GUI's update then its drawing.
    void Frame(float dt = 0.02f)
    {
        gui->update(dt);
        gui->render(dt);
    }

    gfx::Texture* SlotTexture(int32_t slot)
    {
        MdlTexture* t = GetMdlTexture(slot);
        return t ? t->texture : nullptr;
    }

    std::string LogText() const { return m_log.Text(); }
    gfx::Recorder* recorder_ = nullptr;

    ScopedTestLog m_log;
    std::unique_ptr<ScripInterfaceManager> gui;
    float m_savedWidth = 0;
    float m_savedHeight = 0;
};
