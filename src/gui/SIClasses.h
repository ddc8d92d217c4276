// The script GUI's element classes (type codes 1 to 12).
#pragma once

#include "gui/SIElement.h"

#include <string>
#include <vector>

class CGameFont;

// Borrows its sprite: SISprite objects belong to the GUI manager, so deleting the image leaves the
// sprite alive, and the sprite has to outlive the image.
class SIStaticImage : public SIInterfaceElement {
public:
    SIStaticImage(const std::string& name, SISprite* sprite, SIInterfaceElement* parent);
    // Goes through the base default constructor, so m_type stays 0 (kSIElement) and m_pSprite
    // stays null until somebody fills the fields.
    SIStaticImage() = default;
    void draw(float dt) override;

    SISprite* m_pSprite = nullptr; // not owned
};

class SIImageSet : public SIStaticImage {
public:
    SIImageSet(const std::string& name, SIInterfaceElement* parent);
    SIImageSet() = default;
    void draw(float dt) override;

    // Appends without selecting: while m_current is still -1, getCurrent() returns -1 even for a
    // filled list.
    void addSprite(SISprite* sprite) { m_spriteList.push_back(sprite); }
    // The empty test comes first, so an old index is not reported once the list has no sprites;
    // otherwise m_current is returned unchecked.
    int32_t getCurrent() const { return m_spriteList.empty() ? -1 : m_current; }
    std::string getCurrentName() const;
    // -1 (selection kept) for an index not below the list size.
    int32_t setCurrent(uint32_t index);
    int32_t setCurrentByName(const std::string& spriteName);

    std::vector<SISprite*> m_spriteList;
    int32_t m_current = -1;
};

// Tracks its parts by name rather than by pointer. Each use looks the name up in the manager
// again, so a part deleted elsewhere is simply not found instead of leaving a dangling pointer
// here.
class SIElementPanel : public SIInterfaceElement {
public:
    SIElementPanel(const std::string& name, const std::string& layoutFile);
    SIElementPanel() = default;
    ~SIElementPanel() override;
    void setVisible(bool visible) override;
    void draw(float dt) override;

    // Goes into the name of each created part, so two panels need different names to keep their
    // parts apart.
    std::string m_panelName;
    std::string m_layoutFile;
    // Stays empty when the layout has no Mouse attribute; draw, setVisible and the destructor test
    // for that.
    std::string m_mouseName;
    std::vector<std::string> m_elementNames;
    std::vector<std::string> m_textNames;
};

// Has a colour and a rectangle of its own beside those of the base, so change them through the
// virtual setters: a direct write to m_color or m_rect does not touch m_digitColor or
// m_counterRect.
class SIDigitCounter : public SIInterfaceElement {
public:
    SIDigitCounter(const std::string& name, uint32_t digits, SIInterfaceElement* parent, float left, float top,
        float right, float bottom);
    SIDigitCounter() = default;
    ~SIDigitCounter() override;
    // Reports m_digitColor, not the base m_color, so the two can differ.
    const ARGBColor& getColor() const override { return m_digitColor; }
    void setColor(const ARGBColor& color) override;
    float getAlpha() const override { return m_digitColor.a; }
    void setAlpha(float alpha) override;
    void setRect(float left, float top, float right, float bottom) override;
    void setMetricsMode(int32_t mode) override;
    void draw(float dt) override;

    void addDigitSprite(SISprite* sprite);
    void setValue(uint32_t value);

    bool m_ownsDigits = true;
    std::vector<SISprite*> m_digitSprites;
    SIRect m_counterRect;
    uint8_t m_numDigits = 0;
    std::vector<SIStaticImage*> m_digitImages;
    float m_digitWidth = 0;
    uint8_t m_digitAlphaTest = 1;
    uint8_t m_digitBlendType = 1;
    ARGBColor m_digitColor;
    // The largest 32-bit value, 4294967295, takes ten digits.
    uint32_t m_value = 0;
};

class SICameraRender : public SIInterfaceElement {
public:
    SICameraRender(const std::string& name, const std::string& descriptionFile);
    SICameraRender() = default;
    void draw(float dt) override;

    std::string m_descriptionFile;
    std::string m_nameCopy;
};

class SIButton : public SIInterfaceElement {
public:
    explicit SIButton(const std::string& name);
    SIButton() = default;
    ~SIButton() override;
    void draw(float dt) override;
    void loadFromXml(const std::string& fileName, int32_t flags) override;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setShowCheck(bool show) { m_showCheck = show; }
    void playSound(const std::string& file);
    void runScript();
    // After a load: the click script again from the description file (empty when it cannot be read).
    void reloadScript();
    // Built from m_name at each call, without a separator: a button named "start" yields
    // "startimageSet". Renaming the button changes the result, while an image set already
    // registered keeps its old name.
    std::string imageSetName() const { return m_name + "imageSet"; }

    std::string m_extraText;
    std::string m_script;
    std::string m_descriptionFile; // where m_script came from; a saved game keeps this, not the script
    std::string m_soundActivate;
    std::string m_soundDeactivate;
    std::string m_soundClick;
    bool m_enabled = true;
    bool m_showCheck = false;
    bool m_hover = false;
    bool m_escapeKey = false;
};

// A button with an on/off state. It stores an image set name of its own, separate from what
// SIButton::imageSetName() builds.
class SICheck : public SIButton {
public:
    explicit SICheck(const std::string& name);
    SICheck() = default;
    void draw(float dt) override;
    void loadFromXml(const std::string& fileName, int32_t flags) override;

    // Hands out the address of the state, so a write through the pointer changes it without
    // passing through setChecked. Being virtual, it lets a subclass keep the flag elsewhere. The
    // pointer must not be kept longer than the element.
    virtual bool* getChecked() { return &m_checked; }
    void setChecked(bool checked);
    void toggle();

    std::string m_imageSetName;
    std::string m_textName;
    bool m_checked = false;
    SIRect m_hitRect;
};

// Holds its text as UTF-16. The text accessors are virtual, so a call through a SIStaticText
// pointer reaches the setText of SITextEdit when the element is an edit field.
class SIStaticText : public SIInterfaceElement {
public:
    SIStaticText();
    SIStaticText(const std::string& name, const std::string& file, int32_t line);
    void setRect(float left, float top, float right, float bottom) override;
    void draw(float dt) override;

    virtual void setText(const std::u16string& text);
    virtual void setTextNarrow(const std::string& text);
    // Returns the member itself, so a caller that needs the old text after a change has to copy it
    // first.
    virtual const std::u16string& getText() const { return m_text; }
    void setTextFromUniFile(const std::string& file, int32_t line);
    void setFont(int32_t index);
    void setShadow(const ARGBColor& color, float x, float y);
    float measureText(const std::u16string& text) const;
    void stripHeader();
    bool scrollUp(int32_t rows);
    bool scrollDown(int32_t rows);
    void setColorLerpLoop(bool loop) { m_colorLerpLoop = loop; }

    std::string m_fileName;
    int32_t m_lineNum = -1;
    std::u16string m_text;
    float m_rowWidth = -1;
    float m_rowHeight = 1;
    SIRect m_baseRect;
    bool m_clip = false;
    float m_scrollStep = 0.1f;
    float m_textScrollOffset = 0;
    bool m_colorLerpLoop = false;
    int32_t m_numSymbols = 0;
    // Initialised to -1, where SIListBox starts at 0; m_pFont starts null, so code that uses the
    // font must allow for that.
    int32_t m_fontIndex = -1;
    bool m_centered = false;
    bool m_rightAligned = false;
    bool m_shadow = false;
    // Alpha comes first in ARGBColor, so this is opaque black and not a transparent red.
    ARGBColor m_shadowColor { 255, 0, 0, 0 };
    float m_shadowOffset[2] = { 3, 3 };
    CGameFont* m_pFont = nullptr; // not owned
};

// The typed-text state that the window procedure fills and the focused text edit reads.
struct TextInputStateRecord {
    uint8_t active = 0;
    uint8_t backspace = 0;
    std::string buffer; // at most 255 pending characters
};
// One record serves the whole program: pending characters belong to no particular field.
extern TextInputStateRecord TextInputState;
// Window procedure side: a typed character (only the accepted codes are kept), Backspace and Enter.
void TextInputTypeChar(int code);
void TextInputBackspace();
void TextInputEnter();

class SITextEdit : public SIStaticText {
public:
    explicit SITextEdit(const std::string& name);
    SITextEdit() = default;
    ~SITextEdit() override;
    void setRect(float left, float top, float right, float bottom) override;
    void draw(float dt) override;
    // Draws the children (the field's background) and then the text over them.
    void update(float dt) override;
    void loadFromXml(const std::string& fileName, int32_t flags) override;
    void setText(const std::u16string& text) override;

    void appendText(const std::u16string& text);
    void appendNarrow(const std::string& text);
    void backspace();
    void setMaxLength(int32_t n);
    // Static because the typed text sits in the global TextInputState and not in an element.
    static std::string takeTypedText();

    bool m_editing = false;
    int32_t m_extraValue = 0;
    int32_t m_maxLength = -1;
    std::string m_backgroundImage;
};

// A row's index is its position in m_rows, so erasing an entry shifts the indexes of the rows
// after it.
class SIListBox : public SIInterfaceElement {
public:
    SIListBox(const std::string& name, SIInterfaceElement* parent);
    SIListBox() = default;
    ~SIListBox() override;
    void draw(float dt) override;

    void setFont(int32_t index);
    int32_t rowCount() const { return int32_t(m_rows.size()); }
    void select(int32_t index);
    void selectPrevious();
    void selectNext();
    int32_t findRow(const std::u16string& text) const;
    std::u16string getRowText(int32_t index) const;
    void addRow(const std::u16string& text);
    void removeRow(int32_t index);
    void removeRowByText(const std::u16string& text);
    void clear();
    std::string makeRowName() const;

    bool m_mouseSelection = true;
    int32_t m_fontIndex = 0;
    CGameFont* m_pFont = nullptr;
    float m_rowHeight = 0;
    // Starts at 0 even while m_rows is empty, so compare it with rowCount() before indexing.
    int32_t m_selected = 0;
    ARGBColor m_selectionColor { 255, 255, 0, 0 };
    std::vector<std::string> m_rows;
};

class SISwitcher : public SIInterfaceElement {
public:
    explicit SISwitcher(const std::string& name);
    SISwitcher() = default;
    void setRect(float left, float top, float right, float bottom) override;
    // Empty because the background, the buttons and the option texts are separate elements with
    // their own draws; the switcher only keeps their names.
    void draw(float) override { }
    void loadFromXml(const std::string& fileName, int32_t flags) override;

    virtual void next();
    virtual void prev();
    virtual void setCurrent(int32_t n);
    // A pointer rather than a value: the index can be written through it, and such a write
    // bypasses setCurrent.
    virtual int32_t* getCurrent() { return &m_current; }
    void addSwitch(const std::u16string& text);
    std::string makeOptionName() const;
    void layoutTexts();
    void centreText(SIStaticText* text);

    int32_t m_current = 0;
    // Bottom comes before right, unlike in SIRect: the rectangle {0.1, 0.2, 0.9, 0.4} is stored
    // here as {0.1, 0.2, 0.4, 0.9}.
    float m_textArea[4] = { 0, 0, 1, 1 }; // left, top, bottom, right
    std::vector<std::string> m_optionNames;
    std::string m_defaultName;
    std::string m_backgroundName;
    std::string m_prevButtonName;
    std::string m_nextButtonName;
};

// Reuses the switcher for a track with a roll button: next and prev are replaced, while setCurrent
// and getCurrent remain those of SISwitcher.
class SIBar : public SISwitcher {
public:
    explicit SIBar(const std::string& name);
    SIBar() = default;
    void draw(float dt) override;
    void loadFromXml(const std::string& fileName, int32_t flags) override;
    void next() override;
    void prev() override;

    // 0 at the left end of the track, 1 at the right; 0 when the roll button cannot move.
    float getValue() const;
    void setValue(float value);
    void setDragging(bool dragging);

    float m_grabX = 0;
    bool m_dragging = false;
    std::string m_rollButtonName;
};

// Engine callbacks of the switcher's buttons and the bar's roll button.
void SISwitcherButtonCallback(SIInterfaceElement* element, int32_t code);
// A free function, because SICallback is a plain function pointer and cannot hold a member
// function. setCallback calls it at once with code 12, so it has to cope with that code before any
// user action.
void SIBarRollCallback(SIInterfaceElement* element, int32_t code);
