#pragma once
// Where a build keeps the old contents its deltas start from (see delta_publisher.h): outside
// the server tree, so that a web server that serves SERVER_ROOT never hands them out.
#include <string>

namespace rivu::patch {

// `chosen` (--history DIR) or, when that is empty, the folder beside SERVER_ROOT named after
// it: /srv/tessary -> /srv/tessary.rivu-history. A build prunes this folder, so it must lie
// outside SERVER_ROOT and GAME_DIR and hold neither; throws rivu::Error otherwise (and for a
// server root that has no folder beside it, "/"). Reads and writes nothing.
std::string HistoryFolder(const std::string& chosen, const std::string& serverRoot,
                          const std::string& gameDir);

// Where builds used to keep the history, inside the server tree: SERVER_ROOT/.rivu-history.
std::string OldHistoryFolder(const std::string& serverRoot);

// Throws rivu::Error when a history is found both at the old place and at `historyDir`: which
// one is current cannot be told. Reads and writes nothing.
void CheckForTwoHistories(const std::string& serverRoot, const std::string& historyDir);

// Moves a history found at the old place to `historyDir` (made with the folders above it).
// Throws rivu::Error.
void MoveHistoryFromOldPlace(const std::string& serverRoot, const std::string& historyDir);

}  // namespace rivu::patch
