#pragma once
// What this build of Rivu is: the project's version (CMake's project version) and the source
// revision it was built from, as the programs' --version prints them.
#include <string>
#include <string_view>

namespace rivu {

// "0.1".
std::string_view ProjectVersion();

// The git revision of the source tree at build time: "285db9f66a", with "-modified" when the
// tree had uncommitted changes; "unknown" when it was built outside a git checkout.
std::string_view SourceRevision();

// The first line of every program's --version, in the form help2man and people expect:
// "rivu-update (Rivu) 0.1 (git 285db9f66a)", ending in a line feed.
std::string VersionLine(std::string_view program);

}  // namespace rivu
