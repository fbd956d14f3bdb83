// SIGINT, SIGTERM and SIGHUP end a run gracefully: the first one asks the run to stop
// at the end of its current slice (the files are written, the summary printed, the
// terminal put back); a second one puts the terminal back at once and ends the program
// by the signal's default action.
#pragma once

namespace leader_sim::stop_signals {

void Install();
// The signal that asked the run to stop; 0 when none did.
int Received();

}  // namespace leader_sim::stop_signals
