// Placeholders for the level tools still to come.
#include "devtools/tool_settings.h"

namespace devtools {

// The set-up dialogs need dialog windows, which the platform layer does not offer yet: the stored settings
// and the command line's choices stand.
bool RadiositySetupDialogProc()
{
    return false;
}

bool TextureConverterDialogProc()
{
    return false;
}

} // namespace devtools
