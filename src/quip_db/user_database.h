#pragma once

#include <string>

#include "tool_status.h"

// The user's own database, which the quip command reads when the current
// directory has none: ${XDG_DATA_HOME:-$HOME/.local/share}/quip/fortunes.db,
// a relative XDG_DATA_HOME or HOME being ignored, as the launcher does.
// Creates the folders that are missing (0700, as the XDG rules ask) and sets
// *path; fails, naming the reason, when there is no such place.
ToolStatus prepareUserDatabase(std::string* path);
