#include "Entity/CFactory.h"

// Function-local statics: the registrations of other files may run before this file's globals exist.
CFactory<CBehavior>& GetBehaviorFactory()
{
    static auto* factory = new CFactory<CBehavior>();
    return *factory;
}

CFactory<CBrain>& GetBrainFactory()
{
    static auto* factory = new CFactory<CBrain>();
    return *factory;
}

CFactory<CEvent>& GetEventFactory()
{
    static auto* factory = new CFactory<CEvent>();
    return *factory;
}

CFactory<CData>& GetDataFactory()
{
    static auto* factory = new CFactory<CData>();
    return *factory;
}
