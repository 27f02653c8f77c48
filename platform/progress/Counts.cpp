/*
 * The full line is joined from the two single texts and the size, so a count reads the same alone
 * as within it.
 */
#include "Counts.h"

#include "platform/facts/Numbers.h"

namespace platform::progress {

std::string filesText(std::uint64_t files)
{
    return facts::countText(files, "file", "files");
}

std::string foldersText(std::uint64_t folders)
{
    return facts::countText(folders, "folder", "folders");
}

std::string countsText(const MoveCounts &counts)
{
    return filesText(counts.files) + " in " + foldersText(counts.folders) + ", " + facts::sizeText(counts.bytes);
}

} // namespace platform::progress
