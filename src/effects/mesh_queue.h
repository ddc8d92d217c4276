// Mesh draws that the scene passes take over: the translucent queue and the instancing batches.
#pragma once

struct Mesh;

// Queues a mesh whose subsets are all translucent for the translucent stage of the scene pass.
void QueueMeshDraw(Mesh* mesh);
// Adds a single-bone mesh to this frame's instancing batch of that mesh.
void BatchInstancedMesh(Mesh* mesh);
// Legacy renderer: sets up the tween of the mesh towards its tween mesh (vertex input and constants);
// false when the device can do neither form of tweening.
bool SetMeshTweenConstants(Mesh* mesh, int mode);
