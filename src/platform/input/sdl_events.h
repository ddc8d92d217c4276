// For the platform's window loop only (it includes SDL): turns one SDL event into the input intake's
// plain event. Engine code never includes this header.
#pragma once

#include "platform/input/input.h"

#include <SDL.h>

namespace input {

// True when the event concerns the keyboard, the mouse or the window focus; out is then filled.
bool InputEventFromSdl(const SDL_Event& event, InputEvent& out);

} // namespace input
