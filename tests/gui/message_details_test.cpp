// The real message box's details, and numbers in the user's locale.

#include "GuiSupport.h"

#include "platform/facts/Numbers.h"
#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"
#include "platform/progress/Counts.h"
#include "platform/qt/QtServices.h"
#include "support/CaseName.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

using MessageDetails = WidgetTest;

// "Show Details" opens onto at least fifteen lines of its text.
TEST_F(MessageDetails, showAtLeastFifteenLines)
{
    platform::QtServices services;
    std::string details;
    for (int line = 1; line <= 30; ++line)
        details += "line " + std::to_string(line) + "\r\n";
    int height = 0;
    int lineSpacing = 0;
    int bottom = 0;
    int boxHeight = 0;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::ActionRole)
                button->click();
        QApplication::processEvents();
        auto *text = box->findChild<QTextEdit *>();
        if (text != nullptr) {
            shown = text->isVisible();
            height = text->viewport()->height();
            lineSpacing = text->fontMetrics().lineSpacing();
            bottom = text->mapTo(box, QPoint(0, text->height())).y();
            boxHeight = box->height();
        }
        box->button(QMessageBox::Ok)->click();
    });
    services.messageBox("failed", platform::okBox(platform::Icon::Critical), "MOVE ERROR", details);
    ASSERT_TRUE(shown) << "the details did not open";
    ASSERT_GT(lineSpacing, 0);
    EXPECT_GE(height, 15 * lineSpacing) << height << " pixels for lines of " << lineSpacing;
    // A taller text that the box was not sized for is pushed down and cut off.
    EXPECT_LE(bottom, boxHeight) << "the details end below the box";
}

// One locale's numbers: its digits and separators, with the program's own
// English words.
struct LocaleCase {
    const char *name;
    QLocale::Language language;
    QLocale::Territory territory;
    const char *count;  // 18002
    const char *bytes;  // 1023
    const char *size;   // 73728000
    const char *counts; // 18000 files in 35 folders, 73728000 bytes
};

class LocaleNumbers : public ::testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(GetParam().language, GetParam().territory)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// Once the run time is there, every number takes the locale's digits, and
// every word stays the program's.
TEST_P(LocaleNumbers, takeTheLocalesDigitsAndTheProgramsWords)
{
    const LocaleCase &c = GetParam();
    const platform::QtServices services;
    EXPECT_EQ(platform::facts::countText(18002), c.count);
    EXPECT_EQ(platform::facts::sizeText(1023), c.bytes);
    EXPECT_EQ(platform::facts::sizeText(73728000), c.size);
    EXPECT_EQ(platform::progress::countsText({18000, 35, 73728000}), c.counts);
    EXPECT_EQ(platform::facts::sizeText(1), "1 byte");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocaleNumbers,
    ::testing::Values(LocaleCase{"english", QLocale::English, QLocale::UnitedStates, "18,002", "1,023 bytes",
                                 "70.31 MiB", "18,000 files in 35 folders, 70.31 MiB"},
                      LocaleCase{"german", QLocale::German, QLocale::Germany, "18.002", "1.023 bytes", "70,31 MiB",
                                 "18.000 files in 35 folders, 70,31 MiB"},
                      LocaleCase{"french", QLocale::French, QLocale::France, "18\u202f002", "1\u202f023 bytes",
                                 "70,31 MiB", "18\u202f000 files in 35 folders, 70,31 MiB"}),
    CaseName());

} // namespace
