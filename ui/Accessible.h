#pragma once

namespace ui {

// What a screen reader is told of the window beyond what Qt tells of its
// own: the window is a frame, not a filler, and the drive list is named
// "Drive" on every system (Qt names a drop-down list on Linux after its
// current entry). Once per program; later calls do nothing.
void installAccessibleInterfaces();

} // namespace ui
