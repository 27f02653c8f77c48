#pragma once

namespace platform::os {

// Hands memory freed by a large move back to the system: the allocator keeps
// it otherwise, and the program would stay as large as its largest move.
void returnFreedMemory();

} // namespace platform::os
