// What every tool prints for --version: its name and the project's version.
#pragma once

#include <cstdio>

#include "QelVersion.h"

namespace qelhost {

inline void PrintVersion(const char* tool)
{
    std::printf("%s %s (Qel Shardwaltz)\n", tool, QEL_VERSION_TEXT);
}

}  // namespace qelhost
