/*
 * Shows a number as a row of equally wide digit pictures with leading zeros. The constructor makes
 * one image per place, addDigitSprite supplies the pictures for 0 to 9, and setValue then gives
 * the images their sprite, rectangle, colour and blending, which draw paints. Ten sprites must be
 * present before setValue has any effect. The counter owns its images but does not delete the
 * sprites.
 */
#include "core/LogMgr.h"
#include "gui/SIClasses.h"
#include "gui/ScripInterfaceManager.h"

namespace {
constexpr const char* kSource = "LUA/other/SIDigitCounter";
// Each of these messages is written once per program run.
bool g_tooManyReported = false;
bool g_notTenReported = false;
bool g_tooLongReported = false;
bool g_emptyNameReported = false;
bool g_parentReported = false;
} // namespace

SIDigitCounter::SIDigitCounter(const std::string& name, uint32_t digits, SIInterfaceElement* parent, float left,
    float top, float right, float bottom)
    : SIInterfaceElement(kSIDigitCounter, name, parent)
    , m_counterRect { left, top, right, bottom }
    , m_numDigits(uint8_t(digits))
{
    // With no places there are no images to own, and setValue does nothing. The count is kept in 8
    // bits, so digits has to be at most 255.
    if (m_numDigits == 0) {
        m_ownsDigits = false;
        return;
    }
    if (parent)
        m_metricsMode = Inherited;
    for (uint32_t i = 0; i < m_numDigits; ++i) {
        auto* image = new SIStaticImage("digit", nullptr, parent);
        image->m_alphaTest = 1;
        image->m_blendType = 1;
        if (parent)
            image->m_metricsMode = Inherited;
        m_digitImages.push_back(image);
    }
    // A rectangle from 0.1 to 0.5 with four places gives 0.1 per place. setValue works this out
    // again from the current rectangle.
    m_digitWidth = (right - left) / float(m_numDigits);
}

SIDigitCounter::~SIDigitCounter()
{
    if (m_ownsDigits) {
        for (SIStaticImage* image : m_digitImages) {
            // The images were never added to the parent's children: keep their destructor off it.
            image->m_pParent = nullptr;
            delete image;
        }
    }
    m_digitImages.clear();
}

void SIDigitCounter::setColor(const ARGBColor& color)
{
    // The images receive the new colour at the next successful setValue, which copies m_digitColor
    // to them.
    m_digitColor = color;
    m_color = color;
}

void SIDigitCounter::setAlpha(float alpha)
{
    m_digitColor.a = alpha;
    m_color.a = alpha;
}

void SIDigitCounter::setRect(float left, float top, float right, float bottom)
{
    m_counterRect = { left, top, right, bottom };
    // Showing the same value again moves the images to the new rectangle. With fewer than ten
    // sprites only the rectangle is stored, and a later setValue uses it.
    setValue(m_value);
}

void SIDigitCounter::setMetricsMode(int32_t mode)
{
    m_metricsMode = mode;
    for (SIStaticImage* image : m_digitImages)
        image->m_metricsMode = mode;
}

void SIDigitCounter::addDigitSprite(SISprite* sprite)
{
    // The index in this list is the digit the sprite stands for, so sprites must be added in the
    // order 0 to 9. An eleventh is stored but setValue never picks it.
    m_digitSprites.push_back(sprite);
    if (m_digitSprites.size() > 10 && !g_tooManyReported) {
        g_tooManyReported = true;
        LogWrite(kLogCritical, "ERROR, Digit counter vector has a more than 10 digits", kSource, __LINE__, true);
    }
}

void SIDigitCounter::setValue(uint32_t value)
{
    // Digits index the sprite list directly, so a shorter list could be read past its end. The
    // value is dropped and m_value keeps the old one.
    if (m_digitSprites.size() < 10) {
        if (!g_notTenReported) {
            g_notTenReported = true;
            LogWrite(kLogError, "digit counter has no 10 digits", kSource, __LINE__, true);
        }
        return;
    }
    const uint32_t n = m_numDigits;
    if (n == 0)
        return;
    // Computes ten to the power n, the first value that does not fit: three places give 1000. The
    // loop stops once the limit exceeds any 32-bit value, so a large n cannot overflow the 64
    // bits.
    uint64_t limit = 1;
    for (uint32_t i = 0; i < n && limit <= 0xFFFFFFFFull; ++i)
        limit *= 10;
    if (uint64_t(value) >= limit && !g_tooLongReported) {
        g_tooLongReported = true;
        LogWrite(kLogError, "Error. your value to digit counter [" + m_name + "] is more than setted number of digits",
            kSource, __LINE__, true);
        return;
    }
    m_value = value;
    m_digitWidth = (m_counterRect.right - m_counterRect.left) / float(n);
    m_color = m_digitColor;
    uint32_t rest = value;
    bool digitsLeft = true;
    // Digits are taken from the right. For 42 in four places, place 3 gets 2 and place 2 gets 4;
    // then rest is 0 and places 1 and 0 keep the zero sprite, showing 0042.
    for (int32_t i = int32_t(n) - 1; i >= 0; --i) {
        if (size_t(i) >= m_digitImages.size())
            continue;
        SIStaticImage* image = m_digitImages[size_t(i)];
        // The zero sprite is the default for leading places, which is why a digit of 0 needs no
        // further assignment below.
        image->m_pSprite = m_digitSprites[0];
        // With a left edge of 0.1 and a digit width of 0.1, place 2 spans 0.3 to 0.4.
        image->m_rect = { m_counterRect.left + float(i) * m_digitWidth, m_counterRect.top,
            m_counterRect.left + float(i + 1) * m_digitWidth, m_counterRect.bottom };
        image->m_alphaTest = m_digitAlphaTest;
        image->m_blendType = m_digitBlendType;
        image->setColor(m_digitColor);
        if (digitsLeft) {
            const uint32_t digit = rest % 10;
            rest /= 10;
            if (digit != 0)
                image->m_pSprite = m_digitSprites[digit];
            digitsLeft = rest != 0;
        }
    }
}

void SIDigitCounter::draw(float dt)
{
    if (!m_visible)
        return;
    for (SIStaticImage* image : m_digitImages)
        if (image->m_pSprite)
            image->draw(dt);
}

int32_t ScripInterfaceManager::addDigitCounter(const std::string& name, uint32_t digits, const std::string& parentName,
    float left, float top, float right, float bottom)
{
    if (name.empty()) {
        if (!g_emptyNameReported) {
            g_emptyNameReported = true;
            LogWrite(kLogError, "wrong image set name", kSource, __LINE__, true);
        }
        return 0;
    }
    if (m_elements.count(name))
        return 0;
    if (parentName.empty()) {
        auto* counter = new SIDigitCounter(name, digits, nullptr, left, top, right, bottom);
        // A counter without a parent is entered in both maps here, as an element and as a root.
        m_elements[name] = counter;
        m_roots[name] = counter;
        return 1;
    }
    auto parent = m_elements.find(parentName);
    if (parent == m_elements.end() || !parent->second) {
        if (!g_parentReported) {
            g_parentReported = true;
            LogWrite(kLogError, "parent interface element with name [" + parentName + "] not found", kSource, __LINE__,
                true);
        }
        return 0;
    }
    auto* counter = new SIDigitCounter(name, digits, parent->second, left, top, right, bottom);
    // The constructor used the parent for the metrics mode and the images. Clearing the pointer
    // lets setParent start from a counter that has no parent yet.
    counter->m_pParent = nullptr;
    counter->setParent(parent->second);
    return 1;
}
