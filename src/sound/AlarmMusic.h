// The alarm music that follows the AI's alert state.
#pragma once

class AlarmMusic {
public:
    // The singleton, or null while it does not exist.
    static AlarmMusic* Get();
    static void Destroy();
    void Update(float dt);
};
