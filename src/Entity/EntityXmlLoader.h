// Scene-local entity descriptions: a level may give each person a second description file beside its scene.
#pragma once

class CEntityManager;

class EntityXmlLoader {
public:
    static EntityXmlLoader& Instance();
    // For every active entity whose person names a scene-local file, reads that file from the folder of the
    // scene file and applies it to the entity. Nothing for a null manager or path.
    void LoadAll(CEntityManager* manager, const char* sceneFilePath);
};
