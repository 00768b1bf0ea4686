/*
 * Sets up a console for debugging, and a scope that initialises COM for the calling thread.
 */
#include "os_win/pn_os_win.h"

#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace pelnor::win {

bool attachDebugConsole()
{
    // A console is allocated only when none can be attached from the parent process and a debugger
    // is present.
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent())
        return false;
    if (!AllocConsole())
        return false;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    return true;
}

ComScope::ComScope()
{
    m_initialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComScope::~ComScope()
{
    if (m_initialized)
        CoUninitialize();
}

} // namespace pelnor::win
