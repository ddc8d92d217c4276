// A frame of either renderer on the recording device: a 640 x 480 window, the main objects made on it, a level
// box of the given width and no menu; the lines are read back through Find.
#pragma once

#include "../render/recording_device_fixture.h"
#include "core/app_window.h"
#include "core/config.h"
#include "core/render_frames.h"
#include "menu/game_menu.h"
#include "menu/menu_state.h"
#include "render/console_vars.h"
#include "render/device_objects.h"
#include "world/level_map.h"

#include <algorithm>
#include <string>
#include <vector>

class FrameTest : public RecordingDeviceTest {
protected:
    // The window and view settings both renderers draw with, the device's surfaces and the main objects, once
    // the test's own settings are in; the level box runs from -halfWidth to halfWidth along x and 900 up. The
    // recorder starts empty.
    void CreateFrameObjects(float halfWidth)
    {
        UseWindow(640, 480);
        ViewDistance = 0;
        ZClip = 0.0f;
        MenuState = 0;
        DeadScreenMode = 0;
        device->GetRenderTarget(0, &BackBufferSurface);
        device->GetDepthStencilSurface(&DepthStencilSurface);
        CreateMainObjects();
        LevelMap& map = LevelMaps[0];
        const float boxMin[3] = { -halfWidth, 0.0f, 0.0f };
        const float boxMax[3] = { halfWidth, 900.0f, 0.0f };
        std::copy(boxMin, boxMin + 3, map.boxMin);
        std::copy(boxMax, boxMax + 3, map.boxMax);
        recorder->Clear();
    }
    // A window of the given size: the screen's and the presentation's back buffer's.
    static void UseWindow(uint32_t width, uint32_t height)
    {
        ScreenWidth = float(width);
        ScreenHeight = float(height);
        PresentParams.backBufferWidth = width;
        PresentParams.backBufferHeight = height;
        PresentParams.windowed = 1;
    }
    void TearDown() override
    {
        InvalidateObjects();
        std::fill(std::begin(LevelMaps[0].boxMin), std::end(LevelMaps[0].boxMin), 0.0f);
        std::fill(std::begin(LevelMaps[0].boxMax), std::end(LevelMaps[0].boxMax), 0.0f);
        MenuState = 0;
        RecordingDeviceTest::TearDown();
    }
    // Index of the first line from `from` on that starts with `prefix`, -1 when none.
    static long Find(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0)
    {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0)
                return long(i);
        return -1;
    }
};
