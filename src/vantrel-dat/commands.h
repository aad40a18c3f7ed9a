// SPDX-License-Identifier: MIT
// The commands of vantrel-dat, one file each.
#pragma once

#include <string>
#include <vector>

#include "vantrel-dat/cli.h"
#include "vantrel-dat/layout.h"

namespace vdat {

// Each command's entry point, in the file of its name (cmd_NAME.cpp), given
// the arguments as ParseArgs checked them against the command's row of the
// table (cli.cpp).
int ExportCommand(const Args& a, const Io& io);
int ImportCommand(const Args& a, const Io& io);
int EditCommand(const Args& a, const Io& io);
// check IN.toml, or a data file (a name ending in .dat: CheckData).
int CheckCommand(const Args& a, const Io& io);
// copy levels.dat FROM TO...
int CopyCommand(const Args& a, const Io& io);
int DiffCommand(const Args& a, const Io& io);
int RestoreCommand(const Args& a, const Io& io);
int BackupsCommand(const Args& a, const Io& io);

// ---- check of a data file (cmd_check.cpp) ----------------------------------

// Whether check takes the file as a data file: its name ends in .dat.
bool IsDataName(const std::string& path);
// Where the board's programs would find the first word of a command line
// (an absolute path as it is, a relative one from the current directory,
// the board's, a bare name on PATH); empty when they would run it, else
// what is wrong ("not found on PATH"). Nothing is run.
std::string ProgramProblem(const std::string& program);
// check FILE.dat: the form of the file and its records (its size, text
// lengths within their fields) and, for protocols, both
// command lines' programs; one line per problem on io.err, kFailed when
// there is any.
int CheckData(const Args& a, const Io& io);

// ---- the numbered backups (cmd_backups.cpp) --------------------------------

// Puts backup `number` of the file at path (empty: the newest) in its place,
// under the import's write lock and change check, the file as it is now
// backed up first; nothing is done when the two are the same. Refused: a
// backup of the other kind's records, and without allowRemove one that is
// no whole table or would remove records. The change lines in lines; false
// with the whole message in why.
bool RestoreBackup(Kind kind, const std::string& path, const std::string& number, bool allowRemove,
                   std::vector<std::string>& lines, std::string& why);
// One line for each backup of the file at path, oldest first: its number,
// when it was made, its size, and what a restore of it would change; or
// why a name there that looks like a backup is skipped (never read).
bool ListBackups(Kind kind, const std::string& path, std::vector<std::string>& lines, std::string& why);

}  // namespace vdat
