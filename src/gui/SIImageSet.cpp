/*
 * Shows one sprite out of a list, chosen by index or by sprite name. The setters only move
 * m_current; draw copies the chosen sprite into m_pSprite and leaves the painting to
 * SIStaticImage, so a change shows at the next draw. The manager's creating function refuses an
 * empty or taken name and an unknown parent.
 */
#include "core/LogMgr.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"

namespace {
constexpr const char* kSource = "LUA/SIImageSet";
}

SIImageSet::SIImageSet(const std::string& name, SIInterfaceElement* parent)
    : SIStaticImage(name, nullptr, parent)
{
    m_type = kSIImageSet;
}

void SIImageSet::draw(float dt)
{
    // m_current is signed, so the negative case is ruled out before the cast to size_t. An empty
    // list also ends here, as no index is below 0.
    if (!m_visible || m_current < 0 || size_t(m_current) >= m_spriteList.size())
        return;
    m_pSprite = m_spriteList[size_t(m_current)];
    SIStaticImage::draw(dt);
}

std::string SIImageSet::getCurrentName() const
{
    if (m_spriteList.empty() || m_current < 0 || size_t(m_current) >= m_spriteList.size()
        || !m_spriteList[size_t(m_current)])
        return std::string();
    return m_spriteList[size_t(m_current)]->name;
}

int32_t SIImageSet::setCurrent(uint32_t index)
{
    if (m_spriteList.empty() || index >= m_spriteList.size())
        return -1;
    m_current = int32_t(index);
    return 1;
}

int32_t SIImageSet::setCurrentByName(const std::string& spriteName)
{
    if (spriteName.empty() || m_spriteList.empty())
        return -1;
    for (size_t i = 0; i < m_spriteList.size(); ++i) {
        if (m_spriteList[i] && m_spriteList[i]->name == spriteName) {
            m_current = int32_t(i);
            return 1;
        }
    }
    // An unknown name still changes the set: it falls back to the first sprite, although the
    // answer is -1.
    m_current = 0;
    return -1;
}

int32_t ScripInterfaceManager::addImageSet(const std::string& name, const std::string& parentName)
{
    if (name.empty()) {
        LogWrite(kLogError, "wrong image set name", kSource, __LINE__, true);
        return 0;
    }
    if (m_elements.count(name))
        return 0;
    if (parentName.empty()) {
        registerElement(new SIImageSet(name, nullptr));
        return 1;
    }
    auto parent = m_elements.find(parentName);
    if (parent == m_elements.end() || !parent->second) {
        LogWrite(
            kLogError, "parent interface element with name [" + parentName + "] not found", kSource, __LINE__, true);
        return 0;
    }
    auto* set = new SIImageSet(name, nullptr);
    set->setParent(parent->second);
    return 1;
}
