/*
 * Checks the two commands that store a module folder, update() and restoreDefault(). Both save the
 * setting before they show a box, which the tests prove from the copy of the settings logged with
 * that box. update() then asks whether to move the files, and what follows depends on the answer
 * and on whether the origin folder was found at start-up. Most tests clear the start-up boxes
 * first, so that box 0 is the command's own.
 */
#include "support/SelectorRig.h"

#include <gtest/gtest.h>

using namespace testing_support;
using platform::Answer;
using platform::Icon;
using platform::okBox;
using platform::yesNoBox;

namespace {

// A started rig whose stored folder exists (OriginExists true) or not.
SelectorRig &started(SelectorRig &rig, bool originExists)
{
    rig.services.settings[settingKey()] = "C:\\Old\\";
    if (originExists)
        rig.controls.folders = {"C:\\Old"};
    // Folders must be registered before start-up, which looks the stored one up. If it is missing,
    // the origin becomes the default folder and not C:\Old\.
    rig.start();
    rig.services.boxes.clear();
    return rig;
}

// One row of the answer table. The titles are those of the boxes after the question, in order, so
// {""} means one untitled box and {} means none. A null originAfter means the origin keeps its
// earlier value.
struct AnswerCase {
    const char *name;
    platform::Answer answer;
    bool originExists;
    std::vector<std::string> titlesAfterQuestion;
    const char *originAfter;
};

class UpdateAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(UpdateAnswerTest, savesFirstThenActsOnAnswer)
{
    const AnswerCase &c = GetParam();
    SelectorRig rig(Flavour::Windows);
    started(rig, c.originExists);
    const std::string originBefore = rig.logic.state().OriginPath;
    rig.controls.txt = "D:\\New\\";
    rig.services.answers = {c.answer, Answer::No}; // the second answers CCcopy's confirmation

    rig.logic.update();

    const auto &boxes = rig.services.boxes;
    ASSERT_GE(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].title, "Copy Files?");
    EXPECT_EQ(boxes[0].style, yesNoBox(Icon::Question, Answer::Yes));
    EXPECT_EQ(boxes[0].text, "Do you want to move any Corvantheline files from \r\n" + originBefore +
                                 "\r\n to the new location at D:\\New\\ now?");
    // The fake logs a copy of the settings with the box, so this sees the store as it was when the
    // question appeared.
    EXPECT_EQ(boxes[0].settingsWhenShown.at(settingKey()), "D:\\New\\") << "saved before asking";
    EXPECT_EQ(rig.services.settings.at(settingKey()), "D:\\New\\");
    EXPECT_EQ(rig.logic.state().ChosenPath, "D:\\New\\");

    std::vector<std::string> after;
    for (std::size_t i = 1; i < boxes.size(); ++i)
        after.push_back(boxes[i].title);
    EXPECT_EQ(after, c.titlesAfterQuestion);
    EXPECT_EQ(rig.logic.state().OriginPath, c.originAfter != nullptr ? std::string(c.originAfter) : originBefore);
    // The flag keeps its start-up value even where the origin path has just moved to the new
    // folder.
    EXPECT_EQ(rig.logic.state().OriginExists, c.originExists);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateAnswerTest,
                         ::testing::Values(
                             // C:\Old is no folder on this disk: the move refuses it and says so, without asking.
                             AnswerCase{"yesWithOriginStartsTheMove", Answer::Yes, true, {"MOVE ERROR"}, "D:\\New\\"},
                             AnswerCase{"yesWithoutOriginSaysNoSource", Answer::Yes, false, {"No Source"}, nullptr},
                             AnswerCase{"noWithOriginSaysWhereToInstall", Answer::No, true, {""}, "D:\\New\\"},
                             AnswerCase{"noWithoutOriginSaysNothing", Answer::No, false, {}, nullptr}),
                         CaseName());

TEST(Update, messagesReadExactly)
{
    SelectorRig rig(Flavour::Windows);
    started(rig, true);
    rig.controls.txt = "D:\\New\\";
    rig.services.answers = {Answer::No};
    rig.logic.update();
    ASSERT_EQ(rig.services.boxes.size(), 2U);
    // The path is the typed text with Bibles and a separator appended, so the backslash between
    // New and Bibles is the one the user typed.
    EXPECT_EQ(rig.services.boxes[1].text, "Corvantheline will expect to find the bibles in \r\nD:\\New\\Bibles\\\r\n"
                                          "Be sure to install the Bibles here.");
    EXPECT_EQ(rig.services.boxes[1].style, okBox(Icon::Information));

    SelectorRig orphan(Flavour::Windows);
    started(orphan, false);
    orphan.services.answers = {Answer::Yes};
    orphan.logic.update();
    ASSERT_EQ(orphan.services.boxes.size(), 2U);
    EXPECT_EQ(orphan.services.boxes[1].text,
              "There is no Originating Folder. You probably did not have any Bibles installed.");
    EXPECT_EQ(orphan.services.boxes[1].style, okBox(Icon::Information));
}

TEST(Update, posixUsesItsOwnSeparatorAfterBibles)
{
    SelectorRig rig(Flavour::Posix);
    rig.services.settings[settingKey()] = "/old/";
    rig.controls.folders = {"/old"};
    rig.start();
    rig.controls.txt = "/new/";
    rig.services.answers = {Answer::No};
    rig.logic.update();
    // The start-up boxes are still in the log here, so the install message is read from the end.
    EXPECT_EQ(
        rig.services.boxes.back().text,
        "Corvantheline will expect to find the bibles in \r\n/new/Bibles/\r\nBe sure to install the Bibles here.");
}

TEST(Update, takesTheTextAsTypedEvenEmpty)
{
    SelectorRig rig(Flavour::Windows);
    started(rig, false);
    // Nothing is substituted for an empty box: it is saved as it is, and the question has two
    // spaces where the path would stand. The stored folder is missing, so the default is named as
    // the source.
    rig.controls.txt = "";
    rig.services.answers = {Answer::No};
    rig.logic.update();
    EXPECT_EQ(rig.services.settings.at(settingKey()), "");
    EXPECT_EQ(rig.services.boxes[0].text, "Do you want to move any Corvantheline files from \r\n" +
                                              std::string(kWindowsDefault) + "\r\n to the new location at  now?");
}

TEST(Update, afterNoTheNextUpdateNamesTheSameFolderTwice)
{
    SelectorRig rig(Flavour::Windows);
    started(rig, true);
    // The first No already moves the origin to D:\New\, and the text box still holds that path, so
    // the second question has the same source and target.
    rig.controls.txt = "D:\\New\\";
    rig.services.answers = {Answer::No, Answer::No};
    rig.logic.update();
    rig.services.boxes.clear();
    rig.logic.update();
    EXPECT_EQ(
        rig.services.boxes.front().text,
        "Do you want to move any Corvantheline files from \r\nD:\\New\\\r\n to the new location at D:\\New\\ now?");
}

TEST(Update, aSaveThatFailsAsksNothing)
{
    SelectorRig rig(Flavour::Windows);
    started(rig, true);
    // Saving comes first in update(), so its exception leaves before the question and before the
    // origin changes.
    rig.services.failSave = true;
    rig.controls.txt = "D:\\New\\";
    EXPECT_THROW(rig.logic.update(), platform::facts::Failure);
    EXPECT_TRUE(rig.services.boxes.empty());
    EXPECT_EQ(rig.logic.state().OriginPath, "C:\\Old\\");
}

TEST(RestoreDefault, savesAndShowsTheDefaultButKeepsTheOrigin)
{
    SelectorRig rig(Flavour::Windows);
    started(rig, true);
    // The second round starts with the default already in place and must give the same box, text
    // and setting, so the command can be repeated.
    for (int round = 0; round < 2; ++round) {
        rig.services.boxes.clear();
        rig.logic.restoreDefault();
        EXPECT_EQ(rig.logic.state().ChosenPath, kWindowsDefault);
        EXPECT_EQ(rig.controls.txt, kWindowsDefault);
        EXPECT_EQ(rig.services.settings.at(settingKey()), kWindowsDefault);
        ASSERT_EQ(rig.services.boxes.size(), 1U);
        EXPECT_EQ(rig.services.boxes[0].text, "Module path set to\r\nC:\\Program Files\\Corvantheline\\Modules\\\r\n"
                                              "Be sure to install the Bibles to \r\n"
                                              "C:\\Program Files\\Corvantheline\\Modules\\Bibles\\");
        EXPECT_EQ(rig.services.boxes[0].style, okBox(Icon::Information));
        EXPECT_EQ(rig.services.boxes[0].settingsWhenShown.at(settingKey()), kWindowsDefault);
    }
    EXPECT_EQ(rig.logic.state().OriginPath, "C:\\Old\\");
    // The list spells a folder without its trailing separator, hence C:\Old here against the
    // origin's C:\Old\.
    EXPECT_EQ(rig.controls.shownFolder, "C:\\Old") << "the lists do not move";
}

} // namespace
