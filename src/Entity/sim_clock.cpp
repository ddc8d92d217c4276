#include "Entity/SimClock.h"

SimClock& GetSimClock()
{
    static SimClock clock;
    return clock;
}
