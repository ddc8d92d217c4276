// Named particle emitters of the level.
#pragma once

class ParticleEmittersFactory {
public:
    ParticleEmittersFactory();
    ~ParticleEmittersFactory();
    // Deletes every named emitter.
    void Clear();
};
