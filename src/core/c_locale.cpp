/*
 * Formats and parses numbers independently of the process locale, through one shared "C" locale
 * handle.
 */
#include "core/c_locale.h"

#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t CLocale()
{
    // Created on the first call and kept until the process ends; if creation fails, both functions
    // use the current locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// Switches the calling thread to the "C" locale and back.
class ScopedCLocale {
public:
    ScopedCLocale()
        : m_old(CLocale() ? uselocale(CLocale()) : locale_t(nullptr))
    { }
    ~ScopedCLocale()
    {
        // Null means the constructor switched nothing, so nothing is restored.
        if (m_old)
            uselocale(m_old);
    }

private:
    locale_t m_old;
};

} // namespace

int CLocaleVsnprintf(char* buffer, size_t capacity, const char* format, va_list args)
{
    ScopedCLocale scope;
    return std::vsnprintf(buffer, capacity, format, args);
}

double CLocaleStrtod(const char* text, char** end)
{
    if (CLocale())
        return strtod_l(text, end, CLocale());
    return std::strtod(text, end);
}
