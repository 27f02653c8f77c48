/*
 * Runs the module-folder window: it loads the stored folder, follows the folder and drive lists,
 * saves the choice and, when told to, has the old folder's contents moved. load() must come before
 * activate(), which tries the loaded folder in the lists and sets OriginPath, where a move starts.
 * Later events change ChosenPath, while OriginPath stays behind until update() or CCcopy() catches
 * it up. The setting is saved before the user is asked about moving, so it names the new folder
 * even when a move is declined or stops; the text helpers therefore explain how to go on from
 * there.
 */
#include "Selector.h"

#include "Controls.h"

#include "platform/PathConventions.h"
#include "platform/Services.h"
#include "platform/facts/Failure.h"
#include "platform/move/Move.h"

#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>

namespace selector {

using platform::Answer;
using platform::Icon;
using platform::okBox;
using platform::yesNoBox;

namespace {
constexpr const char *kCrLf = "\r\n";
constexpr const char *kNotesFile = "tlnotes.txt";
constexpr const char *kAllSubfolders = "*.*";

// Where the new folder's own notes went, for the details of the last message.
std::string keptNotesNote(const std::string &kept)
{
    // Empty in, empty out: paragraphs() drops empty parts, and a box given only this note then has
    // no details.
    return kept.empty() ? std::string() : "The notes that were already in the new folder were kept as\n" + kept;
}

// For the details after the old notes file was deleted: the move stopped
// later, but the notes are safe in the new folder.
std::string deletedNotesNote(const std::string &notesFrom, const std::string &notesTo)
{
    return "The notes file was deleted from the old folder after it was copied:\n" + notesFrom + "\nIts copy is\n" +
           notesTo;
}

// After a move that did not finish, the setting already names the new folder
// and the next Update would move from there: how to go on, as the help tells
// it.
// What comes first: the modules all in the old folder, what stopped the move
// to be mended, or some of them moved already (which only finishing mends).
enum class Left { AllInOld, AllInOldMendFirst, Split };

// The advice follows from how update() keeps OriginPath. Choosing the old folder and answering No
// makes it both the setting and the origin again; choosing the new folder then offers the move
// from the right place. Yes is needed twice because update() asks once and CCcopy() asks again
// before it moves anything. Change the two questions or the OriginPath assignments and this text
// must change with them.
std::string nextSteps(const std::string &origin, const std::string &destination, Left left = Left::AllInOld)
{
    const std::string again = "choose the old folder, " + origin +
                              ", click Update and answer No; then choose the new folder, click Update and answer Yes "
                              "twice.";
    std::string steps = std::string("The module folder setting now names") + kCrLf + destination + kCrLf +
                        "so Corvantheline will look for the modules there, and the next Update would move from "
                        "there." +
                        kCrLf + kCrLf;
    switch (left) {
    case Left::AllInOld:
        return steps + "To move the modules there: " + again + kCrLf +
               "To keep them in the old folder: choose it, click Update and answer No.";
    case Left::AllInOldMendFirst:
        return steps + "To move the modules there once what stopped the move is mended: " + again + kCrLf +
               "To keep them in the old folder: choose it, click Update and answer No.";
    // Leaves the switch for the return below, which has no advice on keeping the modules in the
    // old folder: some are in the new one already, so choosing the old folder alone would not
    // reach them all.
    case Left::Split:
        break;
    }
    return steps + "To finish the move once what stopped it is mended: " + again;
}

// What the user reads when a move stopped, by how far it got: each text says
// what is where now.
std::string stoppedText(platform::move::Move::Result::Reached reached, const std::string &failure,
                        const std::string &origin, const std::string &destination, const std::string &fileManager)
{
    using Reached = platform::move::Move::Result::Reached;
    const std::string crLf = kCrLf;
    std::string what;
    // Stands for the cases where all the modules are still in the old folder, Nothing and
    // PartCopied. The other cases replace it, because repeating the whole move is not the way on
    // once folders have been moved or fully copied.
    std::string next = nextSteps(origin, destination, Left::AllInOldMendFirst);
    switch (reached) {
    case Reached::Nothing:
        what = "The modules were not moved: nothing was copied or deleted." + crLf + crLf + failure + crLf + crLf +
               "All the modules are still in" + crLf + origin;
        break;
    case Reached::PartCopied:
        what = "There was a file copy error. " + crLf + "Some files may not have been copied." + crLf +
               "Suggest you try to use " + fileManager + " to copy manually" + crLf + crLf + failure + crLf + crLf +
               "Nothing was deleted: all the modules are still in" + crLf + origin;
        break;
    case Reached::PartRenamed:
        what = "The move stopped part way. Nothing was lost: each folder is whole in the old folder or in the new "
               "one." +
               crLf + crLf + failure;
        // Running the move again is still the advice here, but as a way to finish it, since the
        // folders are now divided between the two places.
        next = nextSteps(origin, destination, Left::Split);
        break;
    case Reached::FoldersMoved:
        what = "Every folder was moved to" + crLf + destination + crLf + "but the notes file was not moved." + crLf +
               crLf + failure;
        // The modules are already where the setting points, so only the notes file is left for the
        // user to move by hand.
        next = std::string("The module folder setting now names") + kCrLf + destination + kCrLf +
               "so Corvantheline will find the modules there. Move the notes file " + kNotesFile + " from " + origin +
               " there yourself, with " + fileManager + ".";
        break;
    case Reached::Copied:
        what = "Every folder was copied to" + crLf + destination + crLf + "but nothing was deleted from" + crLf +
               origin + crLf + crLf + failure;
        // The copies are complete and in use, so what remains is deleting the old folders, which
        // is left to the user after a check.
        next = std::string("The module folder setting now names") + kCrLf + destination + kCrLf +
               "so Corvantheline will use the copies there. Once you have checked them, you can delete the old "
               "folders yourself, with " +
               fileManager + ".";
        break;
    case Reached::PartDeleted:
        what = "Everything was copied to" + crLf + destination + crLf +
               "and the notes file moved, but the move stopped while deleting the old folders in" + crLf + origin +
               crLf + crLf + failure;
        next = std::string("The module folder setting now names") + kCrLf + destination + kCrLf +
               "so Corvantheline will use the modules there. What is left in the old folder was not deleted.";
        break;
    }
    return what + crLf + crLf + next;
}

// Paragraphs of details, the empty ones left out.
std::string paragraphs(std::initializer_list<std::string> parts)
{
    // The blank line goes in front of a part only when text is already there, so {"A", "", "B"}
    // gives A, one blank line, B, with none at the start or end. All parts empty gives empty text.
    std::string text;
    for (const std::string &part : parts) {
        if (part.empty())
            continue;
        if (!text.empty())
            text += std::string(kCrLf) + kCrLf;
        text += part;
    }
    return text;
}

} // namespace

// Only references are kept, so the controls, services, move support and conventions must all
// outlive the Selector. The state stays empty until load().
Selector::Selector(Controls &controls, platform::Services &services, platform::MoveSupport &moves,
                   const platform::PathConventions &conventions)
    : controls_(controls), services_(services), moves_(moves), conventions_(conventions)
{
}

std::string Selector::startupNotice()
{
    return std::string("PLEASE NOTE") + kCrLf + "This tool will only work with Corvantheline Release" + kCrLf +
           "Ver 1.1.5 and later." + kCrLf + kCrLf + "This tool will allow you to tell Corvantheline where" + kCrLf +
           "to FIND the Module folder and optionally relocate already intalled modules there. " + kCrLf + kCrLf +
           "The Module Folder is the TOP LEVEL folder UNDER which all the" + kCrLf +
           "other Corvantheline folders exist." + kCrLf + kCrLf +
           "CORVANTHELINE MUST BE INSTALLED BEFORE RUNNING THIS TOOL.";
}

std::string Selector::hintText() const
{
    return std::string("Default Drive and path is usually") + kCrLf + conventions_.defaultModulePath();
}

void Selector::load()
{
    // Taken as true until activate() has tried the folder; activate() is what turns it false, and
    // update() then offers no move.
    state_.OriginExists = true;
    try {
        state_.ChosenPath = services_.readSetting(kModuleSetting, conventions_.defaultModulePath());
    } catch (...) {
        // The window tells the failure; the usual folder is where to start
        // from, as when nothing is stored.
        state_.ChosenPath = conventions_.defaultModulePath();
        // Filled in before the rethrow, since the line after the try block is not reached on this
        // path and the box would otherwise not show the fallback.
        controls_.setText(state_.ChosenPath);
        throw;
    }
    controls_.setText(state_.ChosenPath);
}

namespace {

// What start-up says is wrong with the stored folder. A drive that is not
// ready, or a folder the lists cannot reach, is told as missing.
std::string storedFolderProblem(const std::exception &error)
{
    using platform::facts::FolderProblem;
    // The pointer form of dynamic_cast gives null, not an exception, for any other kind of error,
    // and null is then treated as Missing.
    const auto *folder = dynamic_cast<const platform::facts::FolderFailure *>(&error);
    switch (folder == nullptr ? FolderProblem::Missing : folder->problem()) {
    case FolderProblem::NotAFolder:
        return " is not a folder";
    case FolderProblem::Unreadable:
        return " cannot be read";
    case FolderProblem::Missing:
        break;
    }
    // No space: the stored path ends with its separator.
    return "does not exist";
}

} // namespace

void Selector::activate()
{
    services_.messageBox(startupNotice(), okBox(Icon::Information));
    try {
        // Setting the lists can raise their Change events before the setter returns, and
        // directoryChanged() rewrites ChosenPath from the folder actually shown. The drive is
        // therefore taken from directoryPath() afterwards, not from the stored text.
        controls_.setDirectoryPath(state_.ChosenPath);
        controls_.setDrive(conventions_.drivePrefix(controls_.directoryPath()));
        controls_.setHint(hintText());
    } catch (const std::exception &error) {
        services_.messageBox("Registry Error. Path " + state_.ChosenPath + storedFolderProblem(error),
                             okBox(Icon::Information));
        state_.ChosenPath = conventions_.defaultModulePath();
        // With no usable origin, a Yes in update() leads to the "No Source" message instead of
        // CCcopy(), and a No shows nothing more.
        state_.OriginExists = false;
    }
    // Comes last so that the origin is whatever ChosenPath ended up as, after the events above or
    // after the fallback to the default folder.
    state_.OriginPath = state_.ChosenPath;
}

void Selector::driveChanged()
{
    try {
        // A bare drive makes the folder list show a folder of that drive, and the list's own
        // Change event then carries the new path on to directoryChanged(). A failure ends in the
        // message here, so it does not travel back through setDrive() to activate(), which would
        // report it as a bad stored folder.
        controls_.setDirectoryPath(controls_.drive());
    } catch (const std::exception &) {
        services_.messageBox("Not Ready", okBox());
    }
}

void Selector::directoryChanged()
{
    const std::string path = controls_.directoryPath();
    // A path longer than a root gets a separator at its end, while a root already has one. With a
    // root length of 3, "C:\" stays as it is and "C:\Mods" becomes "C:\Mods\". Messages that
    // append "Bibles" straight to ChosenPath rely on this ending.
    state_.ChosenPath = path.size() > conventions_.rootLength() ? path + conventions_.separator() : path;
    controls_.setText(state_.ChosenPath);
}

void Selector::update()
{
    // The text box has the last word, so a path typed by hand counts even if the folder list never
    // showed it.
    state_.ChosenPath = controls_.text();
    // If saving throws, the question is not asked and nothing is moved, and OriginPath still names
    // the old folder for the next try.
    services_.saveSetting(kModuleSetting, state_.ChosenPath);
    const Answer answer =
        services_.messageBox("Do you want to move any Corvantheline files from " + std::string(kCrLf) +
                                 state_.OriginPath + kCrLf + " to the new location at " + state_.ChosenPath + " now?",
                             yesNoBox(Icon::Question, Answer::Yes), "Copy Files?");
    if (answer == Answer::Yes) {
        if (state_.OriginExists)
            CCcopy();
        else
            services_.messageBox("There is no Originating Folder. You probably did not have any Bibles installed.",
                                 okBox(Icon::Information), "No Source");
    } else if (state_.OriginExists) {
        services_.messageBox("Corvantheline will expect to find the bibles in " + std::string(kCrLf) +
                                 state_.ChosenPath + "Bibles" + conventions_.separator() + kCrLf +
                                 "Be sure to install the Bibles here.",
                             okBox(Icon::Information));
        // Declining the move makes the new folder the origin, so the next Update offers to move
        // from there. The steps given by nextSteps() use this to set the origin back to the old
        // folder.
        state_.OriginPath = state_.ChosenPath;
    }
}

void Selector::restoreDefault()
{
    state_.ChosenPath = conventions_.defaultModulePath();
    controls_.setText(state_.ChosenPath);
    // OriginPath is not touched, so a later Update still offers to move from the folder that was
    // in use before. If saving throws, the box already shows the default but the confirmation
    // below does not appear.
    services_.saveSetting(kModuleSetting, state_.ChosenPath);
    services_.messageBox("Module path set to" + std::string(kCrLf) + state_.ChosenPath + kCrLf +
                             "Be sure to install the Bibles to " + kCrLf + state_.ChosenPath + "Bibles" +
                             conventions_.separator(),
                         okBox(Icon::Information));
}

void Selector::CCcopy()
{
    using Result = platform::move::Move::Result;
    using Ending = Result::Ending;
    // Names are joined with exactly one separator: plain appending to a folder
    // typed without one would reach sibling folders ("D:\New*.*" matches
    // "D:\News").
    const std::string pattern = conventions_.join(state_.OriginPath, kAllSubfolders);
    const std::string origin = state_.OriginPath;
    const std::string destination = state_.ChosenPath;
    const std::string notesFrom = conventions_.join(state_.OriginPath, kNotesFile);
    const std::string notesTo = conventions_.join(destination, kNotesFile);
    // Stays empty when the move is refused or something throws before the user answers. An empty
    // value compares unequal to Yes, so the Failed ending has to be tested ahead of the answer
    // further down, or a refusal would read as a plain No.
    std::optional<Answer> answer;
    Result result;
    std::string details;
    bool ran = false;
    try {
        platform::move::Move move({pattern, destination, notesFrom, notesTo}, services_, moves_);
        // What the move will do goes in the confirmation's details; a cancel
        // of that look answers No, and a move that cannot be made is told,
        // not asked.
        const std::optional<platform::move::Move::Preview> preview = move.describe();
        if (preview && !preview->refusal.empty()) {
            result.ending = Ending::Failed;
            result.failure = preview->refusal;
            // Kept only for a refusal, where no question is shown; otherwise the same details
            // appear with the confirmation.
            details = preview->details;
        } else {
            answer = !preview
                         ? Answer::No
                         : services_.messageBox("Warning you are about to MOVE all files from" + std::string(kCrLf) +
                                                    pattern + kCrLf + "To " + destination + kCrLf + "ARE YOU SURE?",
                                                yesNoBox(Icon::Question, Answer::No), "CONFIRM MOVE FILES",
                                                preview->details);
            if (answer == Answer::Yes) {
                // Set before run() is called, so that an exception out of it is reported as a copy
                // that stopped part way and not as nothing done.
                ran = true;
                result = move.run();
            }
        }
    } catch (...) {
        result.ending = Ending::Failed;
        // Only a move that ran can have changed anything; how far is then
        // not known, so the words for a copy that stopped part way.
        result.reached = ran ? Result::Reached::PartCopied : Result::Reached::Nothing;
        result.failure = platform::facts::failureText(std::current_exception());
    }
    if (result.ending == Ending::Failed) {
        services_.messageBox(
            stoppedText(result.reached, result.failure, origin, destination, conventions_.fileManager()),
            okBox(Icon::Critical), "MOVE ERROR",
            paragraphs({result.failure, result.notesDeleted ? deletedNotesNote(notesFrom, notesTo) : std::string(),
                        keptNotesNote(result.keptNotes), details}));
    } else if (result.ending == Ending::Changed) {
        services_.messageBox("The folders changed while the question was open, so nothing was moved." +
                                 std::string(kCrLf) + kCrLf + result.failure + kCrLf + kCrLf +
                                 "All the modules are still in" + kCrLf + origin + kCrLf + kCrLf +
                                 nextSteps(origin, destination),
                             okBox(Icon::Critical), "MOVE ERROR", result.failure);
    } else if (answer != Answer::Yes) {
        // Reached by a No and by a cancelled look, which counts as one. The branches after this
        // deal only with a move that was confirmed and run.
        services_.messageBox("You must manually relocate all files yourslef to " + std::string(kCrLf) + destination,
                             okBox(Icon::Information));
    } else if (result.ending == Ending::Busy) {
        services_.messageBox("Another move of Corvantheline files is running now." + std::string(kCrLf) +
                                 "Nothing was copied or deleted. Let that move finish first.",
                             okBox(Icon::Information));
    } else if (result.ending == Ending::Cancelled) {
        services_.messageBox("The move was cancelled. Nothing was deleted from" + std::string(kCrLf) + origin + kCrLf +
                                 "Folders copied before you cancelled are in" + kCrLf + destination + kCrLf + kCrLf +
                                 nextSteps(origin, destination),
                             okBox(Icon::Information), {}, keptNotesNote(result.keptNotes));
    } else {
        services_.messageBox("Copy Complete! All files copied and folders created.", okBox(Icon::Information),
                             "Folder Copy", keptNotesNote(result.keptNotes));
    }
    // Done for each outcome, failures included, because the setting already names the new folder.
    // It is also why the texts above send the user back to the old folder first: without that, the
    // next Update would take the new folder as its origin.
    state_.OriginPath = state_.ChosenPath;
}

} // namespace selector
