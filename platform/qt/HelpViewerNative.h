#pragma once

// What the help viewer does in the system's own way: one file per system
// (HelpViewer_posix.cpp, HelpViewer_win.cpp).

#include <QString>
#include <QStringList>

namespace platform::help {

// Where the help is looked for, given the folder of the executable.
QStringList searchFoldersBeside(const QString &exe);

// Opens the system's compiled help at `context` when one is in `folders`,
// adding each path tried to `looked`; returns whether it did. Throws Failure
// when the system's viewer does not start.
bool showCompiled(const QStringList &folders, int context, QStringList &looked);

// The first `name` in `folders`, or nothing; adds each path it tried to `looked`.
QString findIn(const QStringList &folders, const QString &name, QStringList &looked);

} // namespace platform::help
