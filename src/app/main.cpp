// The game executable.
#include <string>
#include <vector>

#include "core/game_main.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return WinMain(args);
}
