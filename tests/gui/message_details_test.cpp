// The real message box's details, and sizes as the run time writes them.

#include "GuiSupport.h"

#include "platform/move/FileSystemObject.h"
#include "platform/move/Move.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/SizeText.h"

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

struct SizeCase {
    std::uintmax_t bytes;
    const char *english; // in United States English, with its digit grouping
};

class SizeTextTest : public ::testing::TestWithParam<SizeCase> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// The locale's numbers, powers of 1024, and "byte" only for one.
TEST_P(SizeTextTest, writesTheLocalesNumbersInOneUnitSystem)
{
    const SizeCase &c = GetParam();
    EXPECT_EQ(platform::sizeText(c.bytes).toStdString(), c.english);
    platform::QtServices services;
    EXPECT_EQ(services.formatSize(c.bytes), c.english);
    if (c.bytes < 1000 || c.bytes >= 1024) {
        EXPECT_EQ(platform::facts::plainSize(c.bytes), c.english) << "the plain sizes use the same units";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SizeTextTest,
                         ::testing::Values(SizeCase{0, "0 bytes"}, SizeCase{1, "1 byte"}, SizeCase{2, "2 bytes"},
                                           SizeCase{1023, "1,023 bytes"}, SizeCase{1024, "1.00 KiB"},
                                           SizeCase{1536, "1.50 KiB"}, SizeCase{296000000, "282.29 MiB"},
                                           SizeCase{5ULL << 30, "5.00 GiB"}));

} // namespace
