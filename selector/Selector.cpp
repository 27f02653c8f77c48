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
    return kept.empty() ? std::string() : "The notes that were already in the new folder were kept as\n" + kept;
}

// For the details after the old notes file was deleted: the move stopped
// later, but the notes are safe in the new folder.
std::string deletedNotesNote(const std::string &notesFrom, const std::string &notesTo)
{
    return "The notes file was deleted from the old folder after it was copied:\n" + notesFrom + "\nIts copy is\n" +
           notesTo;
}

// After a cancel the setting already names the new folder, and the next
// Update would move from there: how to finish, as the help tells it.
std::string afterCancelNote(const std::string &origin, const std::string &destination)
{
    return "All the modules are still in the old folder\n" + origin +
           "\nThe new folder holds only what was copied before you cancelled.\n\n"
           "The module folder setting now says\n" +
           destination +
           "\nso Corvantheline will look for the modules there, and the next Update would move from there.\n\n"
           "To finish the move:\n"
           "1. Choose the old folder, " +
           origin +
           ", click Update and answer No. This saves the old folder again and makes it the folder to move from; "
           "nothing is moved.\n"
           "2. Choose the new folder, " +
           destination +
           ", click Update and answer Yes twice.\n"
           "To keep the modules in the old folder instead, do only the first of these.";
}

// Paragraphs of details, the empty ones left out.
std::string paragraphs(std::initializer_list<std::string> parts)
{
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
    state_.OriginExists = true;
    try {
        state_.ChosenPath = services_.readSetting(kModuleSetting, conventions_.defaultModulePath());
    } catch (...) {
        // The window tells the failure; the usual folder is where to start
        // from, as when nothing is stored.
        state_.ChosenPath = conventions_.defaultModulePath();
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
        controls_.setDirectoryPath(state_.ChosenPath);
        controls_.setDrive(conventions_.drivePrefix(controls_.directoryPath()));
        controls_.setHint(hintText());
    } catch (const std::exception &error) {
        services_.messageBox("Registry Error. Path " + state_.ChosenPath + storedFolderProblem(error),
                             okBox(Icon::Information));
        state_.ChosenPath = conventions_.defaultModulePath();
        state_.OriginExists = false;
    }
    state_.OriginPath = state_.ChosenPath;
}

void Selector::driveChanged()
{
    try {
        controls_.setDirectoryPath(controls_.drive());
    } catch (const std::exception &) {
        services_.messageBox("Not Ready", okBox());
    }
}

void Selector::directoryChanged()
{
    const std::string path = controls_.directoryPath();
    state_.ChosenPath = path.size() > conventions_.rootLength() ? path + conventions_.separator() : path;
    controls_.setText(state_.ChosenPath);
}

void Selector::update()
{
    state_.ChosenPath = controls_.text();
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
        state_.OriginPath = state_.ChosenPath;
    }
}

void Selector::restoreDefault()
{
    state_.ChosenPath = conventions_.defaultModulePath();
    controls_.setText(state_.ChosenPath);
    services_.saveSetting(kModuleSetting, state_.ChosenPath);
    services_.messageBox("Module path set to" + std::string(kCrLf) + state_.ChosenPath + kCrLf +
                             "Be sure to install the Bibles to " + kCrLf + state_.ChosenPath + "Bibles" +
                             conventions_.separator(),
                         okBox(Icon::Information));
}

void Selector::CCcopy()
{
    using Ending = platform::move::Move::Result::Ending;
    // Names are joined with exactly one separator: plain appending to a folder
    // typed without one would reach sibling folders ("D:\New*.*" matches
    // "D:\News").
    const std::string pattern = conventions_.join(state_.OriginPath, kAllSubfolders);
    const std::string destination = state_.ChosenPath;
    const std::string notesFrom = conventions_.join(state_.OriginPath, kNotesFile);
    const std::string notesTo = conventions_.join(destination, kNotesFile);
    std::optional<Answer> answer;
    platform::move::Move::Result result;
    try {
        platform::move::Move move({pattern, destination, notesFrom, notesTo}, services_, moves_);
        // What the move will do goes in the confirmation's details; a cancel
        // of that look answers No.
        const std::optional<std::string> details = move.describe();
        answer = !details ? Answer::No
                          : services_.messageBox("Warning you are about to MOVE all files from" + std::string(kCrLf) +
                                                     pattern + kCrLf + "To " + destination + kCrLf + "ARE YOU SURE?",
                                                 yesNoBox(Icon::Question, Answer::No), "CONFIRM MOVE FILES", *details);
        if (answer == Answer::Yes)
            result = move.run();
    } catch (...) {
        result.ending = Ending::Failed;
        result.failure = platform::facts::failureText(std::current_exception());
    }
    if (result.ending == Ending::Failed) {
        services_.messageBox(
            "There was a file copy error. " + std::string(kCrLf) + "Some files may not have been copied." + kCrLf +
                "Suggest you try to use Windows Explorer to copy manually",
            okBox(Icon::Critical), "MOVE ERROR",
            paragraphs({result.failure, result.notesDeleted ? deletedNotesNote(notesFrom, notesTo) : std::string(),
                        keptNotesNote(result.keptNotes)}));
    } else if (answer != Answer::Yes) {
        services_.messageBox("You must manually relocate all files yourslef to " + std::string(kCrLf) + destination,
                             okBox(Icon::Information));
    } else if (result.ending == Ending::Busy) {
        services_.messageBox("Another move of Corvantheline files is running now." + std::string(kCrLf) +
                                 "Nothing was copied or deleted. Let that move finish first.",
                             okBox(Icon::Information));
    } else if (result.ending == Ending::Cancelled) {
        services_.messageBox(
            "The move was cancelled. Nothing was deleted from" + std::string(kCrLf) + state_.OriginPath + kCrLf +
                "Folders copied before you cancelled are in" + kCrLf + destination,
            okBox(Icon::Information), {},
            paragraphs({afterCancelNote(state_.OriginPath, destination), keptNotesNote(result.keptNotes)}));
    } else {
        services_.messageBox("Copy Complete! All files copied and folders created.", okBox(Icon::Information),
                             "Folder Copy", keptNotesNote(result.keptNotes));
    }
    state_.OriginPath = state_.ChosenPath;
}

} // namespace selector
