// The game executable.
#include "core/game_main.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Skips argv[0], the program name, so WinMain gets only the parameters.
    std::vector<std::string> args(argv + 1, argv + argc);
    return WinMain(args);
}
