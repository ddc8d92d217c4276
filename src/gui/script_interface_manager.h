// The script GUI's owner (one class, declared in ScripInterfaceManager.h).
#pragma once

#include "gui/ScripInterfaceManager.h"
