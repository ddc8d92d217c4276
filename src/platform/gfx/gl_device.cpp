// OpenGL back end (being written): until then the OpenGL adapter reports that it cannot start.
#include "core/LogMgr.h"
#include "platform/gfx/device_core.h"
namespace gfx {
DeviceCore* CreateGlDevice(CoreAdapter*, PresentParameters&) { return nullptr; }
bool FillGlAdapter(CoreAdapter*)
{
    LOG_ERROR("OpenGL graphics back end not available in this build");
    return false;
}
}  // namespace gfx
