#pragma once

namespace omra_zast {

// Makes the executable's folder the current directory, so that the relative names used
// later (".\brask.cfg", "tarnis.ini") resolve there. A failing change is ignored.
void enter_executable_directory();

// Starts the logger in the helper's log folder (sys/helper_folders.h), ".\brask.cfg" setting the
// text log's level, and logs which folders the helper keeps its files in.
void start_logging();

}  // namespace omra_zast
