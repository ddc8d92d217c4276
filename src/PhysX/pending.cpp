// Physics Parts not built yet.
#include "PhysX/GameDynamicBody.h"

// Mesh drawing at an actor pose: nothing is drawn yet.
void DrawMeshAtPose(int, const float*, const phys::Mat34&, const float*) { }
