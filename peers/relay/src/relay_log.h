// The library's log: one line at the end of each task, appended to the file that
// NUVO_RELAY_LOG names, else written to standard error. Its form, one line, fields separated by
// single spaces:
//   nuvo-relay task=<handle> end=<complete|stopped|refused|error> path=<http|swarm>
//     size=<bytes of the file> peers=<payload bytes from peers> webseed=<payload bytes from
//     the web seed> twice=<payload bytes received more than once> banned=<peers banned>
//     seconds=<run time, 3 decimals>
// An HTTP task's bytes of this run count as web seed bytes.
#pragma once

#include <cstdint>
#include <string>

#include "swarm_download.h"

struct TaskEndLine {
  std::uint32_t handle = 0;
  std::string end;
  bool swarm = false;
  std::int64_t size = 0;
  SwarmFigures figures;
  double seconds = 0.0;
};

std::string FormatTaskEnd(const TaskEndLine& line);
void LogTaskEnd(const TaskEndLine& line);
