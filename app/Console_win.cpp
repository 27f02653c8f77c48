#include "Console.h"

#include <windows.h>

#include <io.h>

#include <cstdint>
#include <cstdio>

namespace {

// A stream that reaches somewhere: a console, a file or a pipe the program
// was given. A windowed program started from cmd.exe or Explorer has none.
bool reachesSomewhere(std::FILE *stream)
{
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return false;
    const std::intptr_t handle = _get_osfhandle(descriptor);
    return handle != -1 && handle != -2;
}

// Points the stream at the console of the program that started this one, if
// it has one (cmd.exe, PowerShell). Its prompt may already be back: the text
// comes after it, as with any windowed program that writes there.
bool reachParentConsole(std::FILE *stream)
{
    static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    return attached && std::freopen("CONOUT$", "w", stream) != nullptr;
}

std::wstring wide(const std::string &text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

} // namespace

void tell(Told where, const std::string &text)
{
    std::FILE *stream = where == Told::Error ? stderr : stdout;
    if (reachesSomewhere(stream) || reachParentConsole(stream)) {
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
        return;
    }
    // Started from a shortcut or Explorer's Run box: nowhere to write to.
    const UINT icon = where == Told::Error ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxW(nullptr, wide(text).c_str(), L"Path Selector", MB_OK | icon);
}
