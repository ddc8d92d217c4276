// Switches the process to a locale that writes numbers with a decimal comma, for tests that prove
// numbers are read and printed in the "C" locale regardless. Builds one with localedef when none is installed.
#pragma once

#include "test_support.h"

#include <clocale>
#include <cstdlib>
#include <string>

class ScopedCommaLocale {
public:
    ScopedCommaLocale()
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_old = old ? old : "C";
        for (const char* name : { "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8" })
            if (Try(name))
                return;
        const std::string cmd = "localedef -i de_DE -f UTF-8 " + m_dir.path() + "de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            ::setenv("LOCPATH", m_dir.path().c_str(), 1);
            m_setPath = true;
            Try("de_DE.UTF-8");
        }
    }
    ~ScopedCommaLocale()
    {
        std::setlocale(LC_ALL, m_old.c_str());
        if (m_setPath)
            ::unsetenv("LOCPATH");
    }
    bool active() const { return m_active; }

private:
    bool Try(const char* name)
    {
        m_active = std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',';
        return m_active;
    }

    testing_support::TempDir m_dir;
    std::string m_old;
    bool m_setPath = false;
    bool m_active = false;
};
