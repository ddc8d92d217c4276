// Starts the game executable the way run.sh does (offscreen, in a copy of the data folder's layout),
// lets it run, asks it to quit and checks what it leaves behind.
#include "test_support.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    bool exited = false;
    int exitCode = -1;
};

// Runs the game in `workDir` with its user data below `userDir`; sends the terminate signal (the
// window system's close request) after `runFor` and waits for the exit.
RunResult RunGame(const std::string& workDir, const std::string& userDir, std::chrono::milliseconds runFor,
    const std::vector<std::string>& args = {}, const char* videoDriver = "offscreen")
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0)
            _exit(90);
        setenv("XDG_DATA_HOME", userDir.c_str(), 1);
        setenv("SDL_VIDEODRIVER", videoDriver, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(GAME_EXECUTABLE));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(GAME_EXECUTABLE, argv.data());
        _exit(91);
    }
    RunResult result;
    // Start-up may be slow on a loaded machine: the run time counts from the end of the start-up.
    const std::string startupLog = userDir + "/Zandar/Quorvel/startup_log.txt";
    for (int i = 0; i < 1200; ++i) {
        if (testing_support::ReadFile(startupLog).find("App_OneTimeSceneInit Ok") != std::string::npos)
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.exited = WIFEXITED(status);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return result; // ended on its own during start-up
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(runFor);
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 600; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.exited = WIFEXITED(status);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
}

// A working folder that sees the repository's data without writing into it; `leaveOut` names a
// top-level entry of data/ that the folder does not get.
std::string MirrorDataFolder(const testing_support::TempDir& dir, const std::string& leaveOut = "")
{
    const std::string work = dir / "work";
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(testing_support::RepoDataDir()))
        if (entry.path().filename() != leaveOut)
            fs::create_symlink(entry.path(), fs::path(work) / entry.path().filename());
    return work;
}

uint32_t ConfigField(const std::string& bytes, size_t offset, size_t width)
{
    uint32_t v = 0;
    for (size_t i = 0; i < width && offset + i < bytes.size(); ++i)
        v |= uint32_t(uint8_t(bytes[offset + i])) << (8 * i);
    return v;
}

// What a first start leaves in config.cfg after a clean exit: the defaults, with the forced values. The shipped
// copy binds the fire buttons, jump and the quick save and load keys; the start-up table leaves them unbound.
void ExpectFirstStartConfig(const std::string& bytes, const char* what, bool shipped)
{
    ASSERT_EQ(bytes.size(), 435u) << what;
    struct Field {
        size_t offset, width;
        uint32_t value;
        const char* name;
    };
    const Field fields[] = {
        { 20, 4, 1, "mirrors" },
        { 84, 4, 1, "detail textures" },
        { 88, 4, 1, "grass" },
        { 100, 4, 1, "sound on" },
        { 120, 4, 1, "music on" },
        { 124, 4, 100, "music volume" },
        { 174, 4, 100, "sound volume" },
        { 170, 4, 50, "dynamic music" },
        { 310, 1, 1, "saved on exit" },
        { 393, 1, 1, "windowed" },
        { 394, 1, 1, "PhysX option" },
        { 397, 1, 1, "renderer mode" },
        { 396, 1, 1, "video" },
        { 434, 1, 1, "dialog subtitles" },
    };
    for (const Field& f : fields)
        EXPECT_EQ(ConfigField(bytes, f.offset, f.width), f.value) << what << ": " << f.name;
    for (size_t menuSwitch = 422; menuSwitch <= 433; ++menuSwitch)
        EXPECT_EQ(ConfigField(bytes, menuSwitch, 1), 1u) << what << ": menu switch at " << menuSwitch;
    EXPECT_EQ(bytes.substr(351, 7), std::string("Zandar\0", 7)) << what << ": second name";
    const size_t keys = 182;
    EXPECT_EQ(ConfigField(bytes, keys + 0, 1), 0xC8u) << what;
    EXPECT_EQ(ConfigField(bytes, keys + 27, 1), 0xEEu) << what;
    const uint32_t late[][2] = { { 5, 0xF1 }, { 6, 0xF0 }, { 7, 0xF2 }, { 23, 0x09 }, { 24, 0x3F }, { 25, 0x43 } };
    for (const auto& b : late)
        EXPECT_EQ(ConfigField(bytes, keys + b[0], 1), shipped ? b[1] : 0u) << what << ": action " << b[0];
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(Game, StartsRunsAndQuitsCleanly)
{
    testing_support::TempDir dir;
    const std::string work = MirrorDataFolder(dir);
    const std::string user = dir / "user";
    fs::create_directories(user);

    RunResult run = RunGame(work, user, std::chrono::milliseconds(2000));
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);

    const std::string folder = user + "/Zandar/Quorvel/";
    const std::vector<std::string> log = Lines(testing_support::ReadFile(folder + "startup_log.txt"));
    const std::vector<std::string> steps = {
        "CheckCommandLineParams Start",
        "CheckCommandLineParams Ok",
        "InitApp Start",
        "CreateDevice start",
        "CreateDevice ok",
        "CreateMainObjects Start",
        "CreateMainObjects End",
        "SetGammaRamp Start",
        "SetGammaRamp End",
        "InitDSound Start",
        "InitDSound End",
        "InitApp Ok",
        "Init Direct Input Start",
        "Init Direct Input Ok",
        "Init font Start",
        "Init font Ok",
        "App_OneTimeSceneInit Start",
        "App_OneTimeSceneInit Ok",
    };
    size_t at = 0;
    for (const std::string& line : log)
        if (at < steps.size() && line == steps[at])
            ++at;
    EXPECT_EQ(at, steps.size()) << "missing or out of order: " << (at < steps.size() ? steps[at] : "");

    const std::string html = testing_support::ReadFile(folder + "scripts.html");
    EXPECT_NE(html.find("Creating Game"), std::string::npos);
    EXPECT_NE(html.find("Destroying Game"), std::string::npos);
    EXPECT_EQ(html.substr(html.size() >= 8 ? html.size() - 8 : 0), "</html>\n");
    // The user copy was made from the install copy "saves/config.cfg".
    ExpectFirstStartConfig(testing_support::ReadFile(folder + "config.cfg"), "from the install copy", true);
}

TEST(Game, FirstStartWithoutAnyConfigurationWritesTheDefaults)
{
    testing_support::TempDir dir;
    const std::string work = MirrorDataFolder(dir, "saves");
    ASSERT_FALSE(fs::exists(work + "/saves/config.cfg"));
    const std::string user = dir / "user";
    fs::create_directories(user);
    RunResult run = RunGame(work, user, std::chrono::milliseconds(300));
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ExpectFirstStartConfig(
        testing_support::ReadFile(user + "/Zandar/Quorvel/config.cfg"), "no config.cfg anywhere", false);
}

TEST(Game, LoadLevelOptionSkipsTheIntroVideo)
{
    for (bool loadLevel : { false, true }) {
        testing_support::TempDir dir;
        const std::string work = MirrorDataFolder(dir);
        const std::string user = dir / "user";
        fs::create_directories(user);
        std::vector<std::string> args;
        if (loadLevel)
            args.push_back("-loadlevel");
        RunResult run = RunGame(work, user, std::chrono::milliseconds(500), args);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        const std::string html = testing_support::ReadFile(user + "/Zandar/Quorvel/scripts.html");
        EXPECT_EQ(html.find("StartPlayVideo(video/logo.avi)") != std::string::npos, !loadLevel) << loadLevel;
    }
}

TEST(Game, FailedStartUpExitsPromptly)
{
    // No window can be opened: the start-up ends after "InitApp Start" with exit code 0, and the worker
    // threads started before it must not hold up the exit.
    testing_support::TempDir dir;
    const std::string work = MirrorDataFolder(dir);
    const std::string user = dir / "user";
    fs::create_directories(user);
    const auto start = std::chrono::steady_clock::now();
    RunResult run = RunGame(work, user, std::chrono::milliseconds(500), {}, "no-such-video-driver");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    // Generous for a busy machine, and still well below the minute a held-up exit would take here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45));
    const std::string log = testing_support::ReadFile(user + "/Zandar/Quorvel/startup_log.txt");
    EXPECT_NE(log.find("InitApp Start"), std::string::npos);
    EXPECT_EQ(log.find("InitApp Ok"), std::string::npos);
    const std::string html = testing_support::ReadFile(user + "/Zandar/Quorvel/scripts.html");
    // Windowed (the default) asks the graphics adapter first, full-screen the window: either says why.
    EXPECT_TRUE(html.find("The game window cannot be created") != std::string::npos
        || html.find("SDL video cannot start") != std::string::npos)
        << html;
}
