// A private HTML log that stands in for the program's log while a test runs, so that tests running in
// parallel processes never read each other's rows.
#pragma once

#include "core/LogMgr.h"
#include "test_support.h"

#include <string>

class ScopedTestLog {
public:
    ScopedTestLog()
        : m_log(m_dir / "scripts.html")
    {
        m_previous = LogMgr::ReplaceInstanceForTests(&m_log);
    }
    ~ScopedTestLog() { LogMgr::ReplaceInstanceForTests(m_previous); }
    std::string Text() const { return testing_support::ReadFile(m_log.FileName()); }

private:
    testing_support::TempDir m_dir;
    LogMgr m_log;
    LogMgr* m_previous = nullptr;
};
