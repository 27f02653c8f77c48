#include "platform/os/CheckedTree.h"
#include "platform/facts/PathText.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"

namespace fs = std::filesystem;

namespace platform::files {

void refuseReplacedFolder(const fs::path &folder, const std::string &reason)
{
    throw Failure("A folder of the move was replaced while the move ran, so the move stopped there; nothing "
                  "was lost",
                  toText(folder), reason);
}

} // namespace platform::files
