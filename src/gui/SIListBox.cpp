/*
 * Keeps a column of text rows as child elements and lets the mouse pick one. m_rows holds the
 * child names in display order, and findChild turns a name into its element whenever a row is
 * read, drawn or deleted. Rows are found by their text, which addRow keeps unique among static
 * text rows. draw does more than paint: it lays the rows out again, marks the selected one and
 * handles the click. The manager functions at the end reach a box by name and pass the call on.
 */
#include "core/LogMgr.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"

#include <algorithm>

namespace {
constexpr const char* kSource = "LUA/SIListBox";
}

SIListBox::SIListBox(const std::string& name, SIInterfaceElement* parent)
    : SIInterfaceElement(kSIListBox, name, parent)
{
    setFont(0);
}

SIListBox::~SIListBox()
{
    m_rows.clear();
}

void SIListBox::setFont(int32_t index)
{
    m_fontIndex = index;
    m_pFont = GuiFont(index);
}

void SIListBox::select(int32_t index)
{
    // An index outside the list selects row 0 instead of being refused, so a caller that must tell
    // a miss from a hit has to check first, as selectListBoxText does.
    m_selected = index >= 0 && index < rowCount() ? index : 0;
}

void SIListBox::selectPrevious()
{
    m_selected = std::max(m_selected - 1, 0);
}

void SIListBox::selectNext()
{
    m_selected = m_selected + 1 >= rowCount() ? rowCount() - 1 : m_selected + 1;
}

int32_t SIListBox::findRow(const std::u16string& text) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const SIInterfaceElement* e = findChild(m_rows[i]);
        // The kind is tested before the cast, and only static texts can match; getRowText also
        // reads text edits.
        if (e && e->m_type == kSIStaticText && static_cast<const SIStaticText*>(e)->getText() == text)
            return int32_t(i);
    }
    return -1;
}

std::u16string SIListBox::getRowText(int32_t index) const
{
    if (index < 0 || index >= rowCount())
        return std::u16string();
    const SIInterfaceElement* e = findChild(m_rows[size_t(index)]);
    if (!e || (e->m_type != kSIStaticText && e->m_type != kSITextEdit))
        return std::u16string();
    return static_cast<const SIStaticText*>(e)->getText();
}

std::string SIListBox::makeRowName() const
{
    // Takes the lowest free number, not the row count, because removals leave gaps. With _static_0
    // and _static_2 in the list the next name ends in _static_1, where a count of 2 would repeat
    // _static_2.
    for (size_t n = 0;; ++n) {
        std::string name = m_name + "_static_" + std::to_string(n);
        if (std::find(m_rows.begin(), m_rows.end(), name) == m_rows.end())
            return name;
    }
}

void SIListBox::addRow(const std::u16string& text)
{
    // A text already in the list is ignored, since findRow and removeRowByText would reach only
    // the first of two equal rows.
    if (findRow(text) != -1)
        return;
    const std::string name = makeRowName();
    m_rows.push_back(name);
    auto* row = new SIStaticText();
    row->m_name = name;
    row->setParent(this);
    // The row takes over the box's font, metrics mode, render target and queue as they are now.
    // setFont on the box changes only the box's own fields, not rows that already exist.
    row->setFont(m_fontIndex);
    row->m_metricsMode = m_metricsMode;
    row->m_pRenderTarget = m_pRenderTarget;
    row->m_renderQueue = m_renderQueue;
    row->setText(text);
}

void SIListBox::removeRow(int32_t index)
{
    if (index < 0 || index >= rowCount())
        return;
    // A copy of the name, so it does not depend on the m_rows entry while the child is being
    // deleted.
    const std::string name = m_rows[size_t(index)];
    if (SIInterfaceElement* e = findChild(name))
        delete e;
    m_rows.erase(m_rows.begin() + index);
    // Checks the selection against the shorter list. With three rows and row 2 selected, removing
    // one leaves indices 0 and 1, so the selection goes back to 0.
    select(m_selected);
}

void SIListBox::removeRowByText(const std::u16string& text)
{
    const int32_t index = findRow(text);
    if (index != -1)
        removeRow(index);
}

void SIListBox::clear()
{
    while (!m_rows.empty())
        removeRow(0);
}

void SIListBox::draw(float)
{
    float y = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        SIInterfaceElement* row = findChild(m_rows[i]);
        if (!row)
            continue;
        // Rows start hidden on every draw and are shown again only while the running y has not
        // passed the bottom, so rows beyond it stay invisible.
        row->setVisible(false);
        row->setColor(getColor());
        if (y <= m_rect.bottom) {
            row->setVisible(true);
            row->setRect(0, y, 1, y + m_rowHeight);
            if (int32_t(i) == m_selected)
                row->setColor(m_selectionColor);
            y += m_rowHeight;
        }
    }
    if (!m_mouseSelection)
        return;
    const MouseEvent mouse = getMouseState();
    if (!mouse.b1Click || !isMouseOver())
        return;
    // Mouse and row bounds are compared as fractions of the screen. With the box from 0.2 to 0.7
    // and a row height of 0.1, h is 0.05, so a click at 0.33 falls between 0.30 and 0.35 and picks
    // row 2.
    const float top = m_screenRect.top, h = (m_screenRect.bottom - m_screenRect.top) * m_rowHeight;
    for (int32_t i = 0; i < rowCount(); ++i) {
        if (top + float(i) * h < mouse.posY && mouse.posY < top + float(i) * h + h) {
            m_selected = i;
            break;
        }
    }
    // Sent for a click anywhere over the box, even when no row was hit and the selection stayed as
    // it was.
    notify(3);
}

int32_t ScripInterfaceManager::addListBox(const std::string& name, const std::string& parentName)
{
    if (name.empty()) {
        LogWrite(kLogError, "wrong ListBox name", kSource, 266, true);
        return 0;
    }
    if (m_elements.count(name))
        return 0;
    registerElement(new SIListBox(name, nullptr));
    // Registration comes first because setElementParent finds both elements by name.
    if (!parentName.empty())
        setElementParent(name, parentName);
    return 1;
}

int32_t ScripInterfaceManager::addListBoxRow(const std::string& name, const std::u16string& text)
{
    auto* box = static_cast<SIListBox*>(findElementOfType(name, kSIListBox));
    if (!box)
        return 0;
    box->addRow(text);
    return 1;
}

int32_t ScripInterfaceManager::removeListBoxRow(const std::string& name, const std::u16string& text)
{
    auto* box = static_cast<SIListBox*>(findElementOfType(name, kSIListBox));
    if (!box)
        return 0;
    box->removeRowByText(text);
    return 1;
}

int32_t ScripInterfaceManager::setListBoxRowHeight(const std::string& name, float height)
{
    auto* box = static_cast<SIListBox*>(findElementOfType(name, kSIListBox));
    if (!box)
        return 0;
    box->m_rowHeight = height;
    return 1;
}

int32_t ScripInterfaceManager::selectListBoxText(const std::string& name, const std::u16string& text)
{
    auto* box = static_cast<SIListBox*>(findElementOfType(name, kSIListBox));
    if (!box)
        return 0;
    const int32_t index = box->findRow(text);
    // Stops here because select(-1) would pick row 0.
    if (index == -1)
        return 0;
    box->select(index);
    return 1;
}

std::u16string ScripInterfaceManager::getListBoxSelectedText(const std::string& name)
{
    auto* box = static_cast<SIListBox*>(findElementOfType(name, kSIListBox));
    return box ? box->getRowText(box->m_selected) : std::u16string();
}
