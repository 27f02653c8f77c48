#include "HelpViewerNative.h"

#include "platform/facts/Failure.h"

#include <QDir>

#include <windows.h>
// htmlhelp.h needs windows.h first.
#include <htmlhelp.h>

namespace platform::help {

QStringList searchFoldersBeside(const QString &exe)
{
    return {exe, exe + QStringLiteral("/help")};
}

// Help.chm can only be compiled on Windows; without it the topics it is
// compiled from answer instead.
bool showCompiled(const QStringList &folders, int context, QStringList &looked)
{
    const QString compiled = findIn(folders, QStringLiteral("Help.chm"), looked);
    if (compiled.isEmpty())
        return false;
    if (::HtmlHelpW(nullptr, reinterpret_cast<LPCWSTR>(compiled.utf16()), HH_HELP_CONTEXT,
                    static_cast<DWORD_PTR>(context)) == nullptr)
        throw facts::Failure("The help could not be opened", QDir::toNativeSeparators(compiled).toStdString(),
                             "the help viewer did not start");
    return true;
}

} // namespace platform::help
