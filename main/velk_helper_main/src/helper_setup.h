#pragma once

namespace omra_zast {

// Makes the executable's folder the current directory, so that the relative names used
// later (".\brask.cfg", "tarnis.ini") resolve there. A failing change is ignored.
void enter_executable_directory();

// Starts the logger: logs go to "log/" beside the executable; ".\brask.cfg" sets the text
// log's level.
void start_logging();

}  // namespace omra_zast
