// What the player hears: the real executable mixes into a file through OpenAL's wave writer (32-bit float
// stereo at 44.1 kHz, written as the mix runs), with the music switched off so that only the sounds under test
// remain.
#pragma once

#include "game_process.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {

constexpr size_t kRate = 44100;
constexpr size_t kWindow = kRate / 20; // 50 ms

// The mix the game writes, read back while it grows.
class HeardMix {
public:
    explicit HeardMix(GameProcess& game)
        : m_path(game.WorkFolder() + "/../heard.wav")
    {
        const std::string conf = game.WorkFolder() + "/../alsoft.conf";
        testing_support::WriteFile(conf,
            "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = float32\n[wave]\nfile = "
                + m_path + "\n");
        game.SetEnvironment("ALSOFT_CONF", conf);
        game.SetEnvironment("ALSOFT_DRIVERS", "wave");
        // The music off in the player's settings (a copy of the shipped ones, newer than them).
        std::string config = testing_support::ReadFile(testing_support::RepoDataDir() + "/saves/config.cfg");
        if (config.size() > 124)
            std::memset(config.data() + 120, 0, 4);
        fs::create_directories(game.Folder());
        testing_support::WriteFile(game.Folder() + "config.cfg", config);
    }

    // Stereo frames mixed so far.
    size_t Frames() const
    {
        const std::string bytes = testing_support::ReadFile(m_path);
        const size_t data = bytes.find("data");
        return data == std::string::npos || bytes.size() < data + 8 ? 0 : (bytes.size() - data - 8) / 8;
    }

    // RMS of each 50 ms window from frame `from` to `to` (or to the end): both channels, the left, the right.
    struct Window {
        double both = 0.0, left = 0.0, right = 0.0;
    };
    std::vector<Window> Envelope(size_t from, size_t to = SIZE_MAX) const
    {
        const std::string bytes = testing_support::ReadFile(m_path);
        const size_t data = bytes.find("data");
        std::vector<Window> out;
        if (data == std::string::npos)
            return out;
        const size_t frames = (bytes.size() - data - 8) / 8;
        to = std::min(to, frames);
        for (size_t w = from; w + kWindow <= to; w += kWindow) {
            double sum[2] = {};
            for (size_t i = 0; i < kWindow * 2; ++i) {
                float v;
                std::memcpy(&v, bytes.data() + data + 8 + (w * 2 + i) * 4, 4);
                sum[i % 2] += double(v) * v;
            }
            out.push_back({ std::sqrt((sum[0] + sum[1]) / double(kWindow * 2)), std::sqrt(sum[0] / double(kWindow)),
                std::sqrt(sum[1] / double(kWindow)) });
        }
        return out;
    }

    // Waits until a window after frame `from` is louder than floor; false when none came in time.
    bool WaitForSound(GameProcess& game, size_t from, double floor, std::chrono::seconds limit = 20s) const
    {
        return game.WaitFor(
            [&] {
                const std::vector<HeardMix::Window> e = Envelope(from);
                return std::any_of(e.begin(), e.end(), [&](const Window& w) { return w.both > floor; });
            },
            limit);
    }

private:
    std::string m_path;
};

} // namespace e2e
