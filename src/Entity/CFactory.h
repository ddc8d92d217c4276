// Name-keyed factories: behaviours, brains, events and data records are created from the names found in
// description files. Every concrete class registers its creator before main runs.
#pragma once

#include <map>
#include <string>

class XmlNode;
class CBehavior;
class CBrain;
class CEvent;
class CData;

template <class T> class CFactory {
public:
    using Creator = T* (*)(XmlNode* description);

    // Adds the pair; a name already present keeps its first creator.
    void Register(const std::string& name, Creator creator)
    {
        if (creator)
            m_creators.emplace(name, creator);
    }
    // A new object (owned by the caller) made by the creator of the name (compared byte-wise); null when
    // the name is not registered.
    T* Create(const std::string& name, XmlNode* description) const
    {
        const auto it = m_creators.find(name);
        return it == m_creators.end() ? nullptr : it->second(description);
    }
    bool IsRegistered(const std::string& name) const { return m_creators.count(name) != 0; }

private:
    std::map<std::string, Creator> m_creators;
};

// The four factories, created empty on first use and never destroyed.
CFactory<CBehavior>& GetBehaviorFactory();
CFactory<CBrain>& GetBrainFactory();
CFactory<CEvent>& GetEventFactory();
CFactory<CData>& GetDataFactory();

// A static object of this type registers a creator while the program starts.
template <class T> struct CFactoryRegistration {
    CFactoryRegistration(CFactory<T>& factory, const char* name, typename CFactory<T>::Creator creator)
    {
        factory.Register(name, creator);
    }
};

// Creator of a class constructed from its description element.
template <class Base, class Derived> Base* CreateFromDescription(XmlNode* description)
{
    return new Derived(description);
}
// Creator of a class that reads nothing from its description.
template <class Base, class Derived> Base* CreateDefault(XmlNode*)
{
    return new Derived();
}
