/*
 * Returns the version and revision strings compiled in from rivu_revision.h and joins them into
 * the --version line.
 */
#include "platform/build_info.h"

#include "rivu_revision.h"

namespace rivu {

std::string_view ProjectVersion() {
  return RIVU_VERSION;
}

std::string_view SourceRevision() {
  return RIVU_REVISION;
}

std::string VersionLine(std::string_view program) {
  std::string line(program);
  line += " (Rivu) ";
  line += ProjectVersion();
  line += " (git ";
  line += SourceRevision();
  line += ")\n";
  return line;
}

}  // namespace rivu
