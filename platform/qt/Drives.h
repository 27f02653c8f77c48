#pragma once

#include <string>
#include <vector>

namespace platform {

struct Drive {
    std::string id;    // the drive list's own notation: "c:" or a mount point
    std::string label; // what a person sees beside it
};

// Where the drive list gets its drives.
class DriveSource {
public:
    virtual ~DriveSource() = default;
    virtual std::vector<Drive> drives() const = 0;

    std::vector<std::string> ids() const;
};

// The machine's drives: drive letters on Windows; elsewhere the mounted
// volumes a person would pick, "/" always among them.
class SystemDrives : public DriveSource {
public:
    std::vector<Drive> drives() const override;
};

} // namespace platform
