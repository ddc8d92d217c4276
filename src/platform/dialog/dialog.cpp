/*
 * Holds the state of a dialog's controls, with no drawing or input of its own. The constructor
 * copies each template entry into a Control, and the setters and getters reach it by number
 * through Find; a setter meant for one kind of control ignores the others. A slider's range or a
 * list's items must be set before a position or selection that depends on them.
 */
#include "platform/dialog/dialog.h"

#include <algorithm>

namespace dlg {

Dialog::Dialog(const DialogDesc& desc)
    : m_desc(desc)
{
    for (const ControlDesc& c : desc.controls) {
        Control control;
        control.desc = c;
        control.text = c.caption;
        m_controls.push_back(std::move(control));
    }
}

Dialog::Control* Dialog::Find(int id)
{
    // With duplicate numbers the first control in template order wins.
    for (Control& c : m_controls)
        if (c.desc.id == id)
            return &c;
    return nullptr;
}

const Dialog::Control* Dialog::Find(int id) const
{
    return const_cast<Dialog*>(this)->Find(id);
}

bool Dialog::Has(int id) const
{
    return Find(id) != nullptr;
}

void Dialog::SetText(int id, const std::string& utf8)
{
    if (Control* c = Find(id))
        c->text = utf8;
}

std::string Dialog::Text(int id) const
{
    const Control* c = Find(id);
    return c ? c->text : std::string();
}

void Dialog::AddItem(int id, const std::string& utf8)
{
    if (Control* c = Find(id); c && c->desc.kind == ControlKind::Combo)
        c->items.push_back(utf8);
}

void Dialog::SetSelection(int id, int index)
{
    Control* c = Find(id);
    if (!c || c->desc.kind != ControlKind::Combo)
        return;
    // An index outside the list clears the selection but leaves the text as it was.
    c->selection = index >= 0 && index < int(c->items.size()) ? index : -1;
    if (c->selection >= 0)
        c->text = c->items[size_t(c->selection)];
}

int Dialog::Selection(int id) const
{
    const Control* c = Find(id);
    return c ? c->selection : 0;
}

int Dialog::ItemCount(int id) const
{
    const Control* c = Find(id);
    return c ? int(c->items.size()) : 0;
}

void Dialog::SetRange(int id, int low, int high)
{
    if (Control* c = Find(id); c && c->desc.kind == ControlKind::Trackbar) {
        c->low = low;
        // A high below low is raised to low, as std::clamp needs ordered bounds: SetRange(id, 10,
        // 5) gives 10..10 and moves the position to 10.
        c->high = std::max(low, high);
        c->position = std::clamp(c->position, c->low, c->high);
    }
}

void Dialog::SetPosition(int id, int position)
{
    if (Control* c = Find(id); c && c->desc.kind == ControlKind::Trackbar)
        c->position = std::clamp(position, c->low, c->high);
}

int Dialog::Position(int id) const
{
    const Control* c = Find(id);
    return c ? c->position : 0;
}

void Dialog::SetChecked(int id, bool checked)
{
    if (Control* c = Find(id); c && c->desc.kind == ControlKind::CheckBox)
        c->checked = checked;
}

int Dialog::Checked(int id) const
{
    const Control* c = Find(id);
    return c && c->checked ? 1 : 0;
}

void Dialog::Enable(int id, bool enabled)
{
    if (Control* c = Find(id))
        c->enabled = enabled;
}

bool Dialog::Enabled(int id) const
{
    const Control* c = Find(id);
    return c && c->enabled;
}

void Dialog::End(int result)
{
    // Only records the request; RunModal sees it once the procedure returns.
    m_ended = true;
    m_result = result;
}

} // namespace dlg
