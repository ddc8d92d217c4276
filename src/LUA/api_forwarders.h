// What the two files of the forwarded script functions share.
#pragma once

namespace luab {
class Module;
}

// The forwarders that take the engine's own Vec3: decals and the hero's car hand-over.
void RegisterVectorForwarders(luab::Module& m);
