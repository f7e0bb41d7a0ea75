// quorvel-orders import (orders kept once in a database, for a run by hand or
// from cron) and list --db (the orders kept, read back).
#pragma once

#include <string>
#include <vector>

namespace qv {

// The commands as --help describes them.
extern const char* const kImportHelp;
extern const char* const kListDatabaseHelp;

// Both return the exit status; raise Exception when they cannot run (status 2).
int ImportCommand(const std::vector<std::string>& args);
// True when list's arguments name a database (--db), which ListDatabaseCommand reads.
bool NamesDatabase(const std::vector<std::string>& args);
int ListDatabaseCommand(const std::vector<std::string>& args);

} // namespace qv
