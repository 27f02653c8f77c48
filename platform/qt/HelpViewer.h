#pragma once

#include <QPointer>
#include <QStringList>
#include <QTextBrowser>

namespace platform {

// Opens the program's help at a help context number: Help.chm in the system's
// viewer on Windows when it is there, otherwise the HTML topic in a help window
// of our own (one window, not modal).
class HelpViewer {
public:
    explicit HelpViewer(QStringList searchFolders = defaultSearchFolders());
    ~HelpViewer();
    HelpViewer(const HelpViewer &) = delete;
    HelpViewer &operator=(const HelpViewer &) = delete;

    // Throws Failure naming where it looked when the help file is missing. A
    // help window of our own opens beside `owner`, or centred on it where the
    // screen has no room beside it, and carries its icon.
    void show(int context, const QWidget *owner = nullptr);

    // The open help window, if any.
    QTextBrowser *window() const { return window_; }

    // Beside the executable (Help.chm on Windows) and its help folder, or the
    // install prefix's share folder.
    static QStringList defaultSearchFolders();

private:
    QStringList folders_;
    QPointer<QTextBrowser> window_;
};

} // namespace platform
