// Modal dialog windows built from a template of controls (static texts, buttons, drop-down lists, sliders,
// check boxes, edit boxes, group boxes), each addressed by its number, with a procedure that the dialog calls
// on opening and on every change of a control. Main thread only; nothing else runs while a dialog is open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dlg {

enum class ControlKind { Static, Button, DefaultButton, Combo, Trackbar, CheckBox, Edit, GroupBox };

struct ControlDesc {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    int x = 0, y = 0, width = 0, height = 0; // dialog units (a quarter of the average character width, an
                                             // eighth of its height), origin top left
    std::string caption; // UTF-8
    bool hidden = false;
    bool numbersOnly = false; // edit boxes that take digits only
};

struct DialogDesc {
    std::string title; // UTF-8; empty gives an untitled window
    int width = 0, height = 0; // dialog units
    std::vector<ControlDesc> controls;
};

// What the procedure is told: the dialog opened, a control changed or was pressed (combo selection, check box,
// edit text, button), or a slider reported (after every drawing of the dialog and after each move).
enum class DialogEvent { Init, Command, Notify };

class Dialog;
using DialogProcedure = std::function<void(Dialog&, DialogEvent, int controlId)>;

// The live dialog as its procedure sees it. A control number that the template lacks is ignored when written
// and reads as 0 (unchecked, position 0, selection 0, empty text).
class Dialog {
public:
    explicit Dialog(const DialogDesc& desc);

    bool Has(int id) const;
    void SetText(int id, const std::string& utf8);
    std::string Text(int id) const;
    void AddItem(int id, const std::string& utf8);
    // -1, or an index outside the list, leaves nothing selected.
    void SetSelection(int id, int index);
    // -1 when nothing is selected.
    int Selection(int id) const;
    int ItemCount(int id) const;
    void SetRange(int id, int low, int high);
    // Kept inside the slider's range.
    void SetPosition(int id, int position);
    int Position(int id) const;
    void SetChecked(int id, bool checked);
    int Checked(int id) const;
    void Enable(int id, bool enabled);
    bool Enabled(int id) const;
    // Closes the dialog after the procedure returns; RunModal gives the result.
    void End(int result);

    struct Control {
        ControlDesc desc;
        std::string text;
        std::vector<std::string> items;
        int selection = -1;
        int low = 0, high = 100, position = 0;
        bool checked = false;
        bool enabled = true;
    };
    const std::vector<Control>& Controls() const { return m_controls; }
    std::vector<Control>& Controls() { return m_controls; }
    const DialogDesc& Desc() const { return m_desc; }
    bool Ended() const { return m_ended; }
    int Result() const { return m_result; }

private:
    Control* Find(int id);
    const Control* Find(int id) const;

    DialogDesc m_desc;
    std::vector<Control> m_controls;
    bool m_ended = false;
    int m_result = 0;
};

// Shows the dialog modally until its procedure calls End; result gets End's value. False (logged) when the
// dialog cannot be shown: no display and no queued user actions (the procedure is then never called).
bool RunModal(const DialogDesc& desc, const DialogProcedure& procedure, int* result = nullptr);

// What a user does to a dialog, for tests and unattended runs: the actions queued here are done one per frame,
// in order, by the next dialog that opens, with the notifications a user's action gives. When the queue runs
// dry before the dialog ends and there is no display, the default button is pressed.
struct UserAction {
    enum class Kind { Select, Check, Slide, Type, Press, Capture } kind = Kind::Press;
    int id = 0;
    int value = 0; // selection, check state or slider position
    std::string text; // typed text (replaces the edit box's text)
};
inline UserAction Select(int id, int index)
{
    return { UserAction::Kind::Select, id, index, {} };
}
inline UserAction Check(int id, bool checked)
{
    return { UserAction::Kind::Check, id, checked ? 1 : 0, {} };
}
inline UserAction Slide(int id, int position)
{
    return { UserAction::Kind::Slide, id, position, {} };
}
inline UserAction Type(int id, const std::string& text)
{
    return { UserAction::Kind::Type, id, 0, text };
}
inline UserAction Press(int id)
{
    return { UserAction::Kind::Press, id, 0, {} };
}
// Keeps the picture of the dialog as drawn after the actions before it (TakeCaptures).
inline UserAction Capture()
{
    return { UserAction::Kind::Capture, 0, 0, {} };
}
void QueueUserActions(std::vector<UserAction> actions);
// Actions still waiting (tests check that a dialog took them all).
size_t QueuedUserActionCount();

// A dialog's window as a Capture action saw it: rows from the top, four bytes a pixel (red, green, blue, alpha).
// Empty when the dialog was not drawn.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// The pictures of the Capture actions done since the last call, in order; the list is emptied.
std::vector<Picture> TakeCaptures();

} // namespace dlg
