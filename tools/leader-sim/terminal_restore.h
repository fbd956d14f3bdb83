// Puts terminals back as they were on every way out of the program: the owners undo
// their changes on the normal path, and these records let a signal handler do the same
// when the program is stopped by a signal or crashes (a fault, an abort).
//
// A record is a terminal's saved settings and/or a text that undoes what was drawn on
// it (a scroll region, a status line). Restoring writes every text, then sets every
// saved terminal back. It is async-signal-safe.
#pragma once

#include <termios.h>

#include <string_view>

namespace leader_sim::terminal_restore {

// Returns a record number, or -1 when all records are in use. Installs the crash
// handlers on first use.
int Add(int fd, const termios* saved, std::string_view undo_text);
void SetUndoText(int record, std::string_view undo_text);
void Remove(int record);

// Restores every terminal now; for signal handlers.
void RestoreAll();

}  // namespace leader_sim::terminal_restore
