// Long paths in the real message box: they break at their separators and fit
// the box, a drive stays with the folder it starts, and what is copied from
// the box is the path as it is.

#include "GuiSupport.h"

#include "platform/qt/QtServices.h"
#include "support/CaseName.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

struct PathCase {
    const char *name;
    const char *text;
};

// Deep folders with long names, as a module folder under a user profile or a
// synchronised folder is; the path follows words on its line, where its drive
// used to break off alone.
const PathCase kPathCases[] = {
    {"windowsPathAfterWords",
     "A file could not be copied: C:\\Users\\Someone With A Long Name\\OneDrive - Example Organisation\\Documents\\"
     "Corvantheline\\ModulesOfTheLibrary\\CommentariesAndDictionariesForStudy\\ExtraordinarilyLongFolderName\\"
     "kjv-with-strongs-numbers.mod"},
    {"windowsPathOnItsOwnLine",
     "The modules were moved to\r\nD:\\CorvanthelineModulesOnTheSecondDisk\\AFolderWhoseNameIsLongerThanMost\\"
     "AndAnotherFolderInsideIt\\AndYetAnotherFolderInsideThatOne\\Bibles"},
    {"networkShare", "The new folder is \\\\fileserver.example.org\\SharedModulesOfTheWholeCongregation\\"
                     "CorvanthelineModulesForEveryone\\BiblesAndCommentaries\\Dictionaries"},
    {"posixPath", "A file could not be copied: /home/someone/.local/share/Corvantheline/ModulesOfTheLibrary/"
                  "CommentariesAndDictionariesForStudy/ExtraordinarilyLongFolderName/kjv-with-strongs-numbers.mod"},
};

// The box's text laid out as its label lays it out: word-wrapped at the
// label's width in its font.
QStringList laidOutLines(const QLabel &label, qreal width)
{
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.naturalTextWidth() > width + 0.5)
            lines << QStringLiteral("<too wide: %1 of %2 pixels> ").arg(line.naturalTextWidth()).arg(width);
        lines << label.text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

QString visible(QString text)
{
    return text.remove(QChar(0x200B)).remove(QChar(0x2060)).trimmed();
}

class MessagePaths : public WidgetTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(MessagePaths, breakAtSeparatorsAndFitTheBox)
{
    platform::QtServices services;
    QStringList lines;
    int labelRight = -1;
    int boxWidth = 0;
    int screenWidth = 0;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            const QRect text = label->contentsRect();
            lines = laidOutLines(*label, text.width());
            labelRight = label->mapTo(box, text.topRight()).x();
            shown = label->text();
        }
        boxWidth = box->width();
        screenWidth = box->screen()->availableGeometry().width();
        // PATHSEL_SHOTS names a folder for pictures of the boxes, to look at.
        if (const QString shots = qEnvironmentVariable("PATHSEL_SHOTS"); !shots.isEmpty())
            box->grab().save(shots + QStringLiteral("/long-path-box-%1.png").arg(QString::fromUtf8(GetParam().name)));
        box->button(QMessageBox::Ok)->click();
    });
    services.messageBox(GetParam().text, platform::okBox(platform::Icon::Critical), "MOVE ERROR");

    ASSERT_FALSE(lines.isEmpty()) << "no box was shown";
    const QString all = lines.join(QStringLiteral("|"));
    EXPECT_FALSE(all.contains(QStringLiteral("<too wide"))) << all.toStdString();
    EXPECT_GT(lines.size(), 2) << "the path was not broken: " << all.toStdString();
    EXPECT_LT(labelRight, boxWidth) << "the text runs past the box's right edge";
    EXPECT_LE(boxWidth, screenWidth);
    static const QRegularExpression driveAlone(QStringLiteral("^(.*\\s)?[A-Za-z]:[\\\\/]?$"));
    for (const QString &line : lines) {
        EXPECT_FALSE(driveAlone.match(visible(line)).hasMatch())
            << "a line ends with the drive alone: " << all.toStdString();
        // Each line but the first of a paragraph starts with a folder's name
        // or a word, never a separator left from the line before.
        EXPECT_FALSE(visible(line).startsWith(QLatin1Char('\\')) && !visible(line).startsWith(QStringLiteral("\\\\")))
            << all.toStdString();
    }
    // Nothing but the marks was added.
    QString expected = QString::fromUtf8(GetParam().text);
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(visible(shown), expected.trimmed());
}

INSTANTIATE_TEST_SUITE_P(LongPaths, MessagePaths, ::testing::ValuesIn(kPathCases), CaseName());

using MessageCopy = WidgetTest;

// Ctrl+C in the box's details gives the paths as they are, not with the marks
// that break their lines: pasted into Explorer or a terminal they must work.
TEST_F(MessageCopy, givesThePathsAsTheyAre)
{
    platform::QtServices services;
    const QString details = QStringLiteral("Copied: C:\\Users\\Someone\\Modules\\Bibles\\kjv.mod\n"
                                           "Left: /home/someone/Modules/Bibles/kjv.mod");
    QString copied;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::ActionRole)
                button->click();
        QApplication::processEvents();
        if (auto *text = box->findChild<QTextEdit *>()) {
            text->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            QApplication::processEvents();
            copied = QGuiApplication::clipboard()->text();
        }
        box->button(QMessageBox::Ok)->click();
    });
    services.messageBox("C:\\Users\\Someone\\Modules could not be moved.", platform::okBox(platform::Icon::Critical),
                        "MOVE ERROR", details.toStdString());
    EXPECT_EQ(copied, details);
}

} // namespace
