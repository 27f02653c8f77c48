#include "HelpViewerNative.h"

namespace platform::help {

QStringList searchFoldersBeside(const QString &exe)
{
    return {exe + QStringLiteral("/help"), exe + QStringLiteral("/../share/path-selector")};
}

// There is no compiled help here: the HTML topics answer.
bool showCompiled(const QStringList &, int, QStringList &)
{
    return false;
}

} // namespace platform::help
