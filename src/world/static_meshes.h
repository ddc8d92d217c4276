// The static mesh instances of the map (one record each; the user data of their actors, actor group 7).
#pragma once

struct MapStaticMesh;

// Game material of the texture of the instance's model, -1 when it has none.
int GetStaticMeshGameMaterial(const MapStaticMesh* mesh);
// The instance's own index (stored when its actor was made), -1 when unknown.
int GetStaticMeshIndex(const MapStaticMesh* mesh);
