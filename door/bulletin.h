// The report as a bulletin: `topwriters --bulletin PATH [count]` ranks the
// board's user base and totals its statistics files as the door does, and
// writes the report to the display files PATH.ANS (ANSI colour) and
// PATH.ASC (plain), which ShowFile shows a caller exactly as the door's own
// report looks. No session starts: no node, drop file, port, local screen,
// log or node status; it runs from cron as it is.
//
// The board's home is MOLVAN; its system directory (USERS.DAT, BBS<n>.DAT)
// is the SystemPath of the board's first node configuration, CONFIG.1 to
// CONFIG.225. LAUREL.INI is read from the current directory, count follows
// the door's rule (1 to 30, else 15).
//
// Each file is replaced whole (a temporary beside it, then a rename), so a
// caller shown the bulletin meanwhile sees the old one or the new one. On
// any failure the old files stay, a line on standard error says why and
// the exit code is the DOS error (2 when USERS.DAT is missing, 1 for a bad
// command line or no MOLVAN); on success one line on standard output names
// the files and the exit code is 0.
#pragma once

// Argument 1 is "--bulletin".
bool BulletinRequested(int argc, char** argv);
// Writes the bulletin and ends the program with its exit code.
[[noreturn]] void WriteBulletin(int argc, char** argv);
