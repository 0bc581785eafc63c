/*
 * Checks a scanned list of game files against the names the build keeps for itself in the live
 * tree, against the temporary-file pattern, against the folders of the game tree and against each
 * other, all compared in lower-case ASCII. A first pass gathers every folder prefix of every game
 * path. A second pass tests each file and its PATH.zip name in a fixed order, recording at most
 * one problem per file. Every problem is collected and thrown in one Error, so the build stops
 * before writing anything when any file collides.
 */
#include "name_collisions.h"

#include <map>
#include <set>
#include <string>

#include "delta/delta_index.h"
#include "delta_publisher.h"
#include "manifest/immutable_address.h"
#include "platform/error.h"
#include "platform/whole_file.h"
#include "published_tree.h"
#include "tree_lock.h"
#include "trust/signed_metadata.h"

namespace rivu::patch {

namespace {

// What the build itself keeps in zv/live (and once kept beside it), and the list the delta
// history keeps beside the folders of the game's paths, by lower-case name.
const std::map<std::string, std::string>& ReservedNames() {
  // Keyed by the reserved name as it is compared with the first level of a lower-cased path; the
  // value is the phrase the message uses for it. It is built once, on the first call.
  static const std::map<std::string, std::string> names = {
      {kManifestName, "the manifest"},
      {trust::kSignedMetadataName, "the signature"},
      {delta::kDeltaIndexName, "the delta index"},
      {delta::kDeltaFolder, "the delta folder"},
      {kImmutableFolder, "the addresses that never change"},
      {kLockFileName, "the build's lock file"},
      {kHistoryFolder, "the delta history"},
      {kRecentName, "the delta history's list"},
  };
  return names;
}

// The first level of a manifest path.
std::string FirstPart(const WideString& path) {
  // With no backslash, find gives npos and substr takes the whole path: "maps\\x.dat" gives
  // "maps", while a top-level "readme.txt" gives "readme.txt".
  return Narrow(path.substr(0, path.find(u'\\')));
}

std::string Quoted(const GameFile& file) {
  return "\"" + file.nativePath + "\"";
}

}  // namespace

void RefuseCollidingNames(const std::vector<GameFile>& files) {
  std::vector<std::string> problems;
  std::map<WideString, const GameFile*> served;  // lower-case PATH.zip -> its game file
  std::set<WideString> folders;                  // lower-case folders of the game files
  for (const GameFile& file : files) {
    const WideString lower = LowerAscii(file.path);
    // Each backslash adds the prefix before it, so "a\\b\\c.dat" adds "a" and "a\\b"; a file's own
    // full path is never added.
    for (size_t at = lower.find(u'\\'); at != WideString::npos; at = lower.find(u'\\', at + 1)) {
      folders.insert(lower.substr(0, at));
    }
  }
  for (const GameFile& file : files) {
    const WideString lower = LowerAscii(file.path);
    // The copy's first part differs from the file's only for a top-level file, which is how a
    // plain file can land on a reserved name once ".zip" is appended.
    const WideString copy = lower + u".zip";
    const std::string first = FirstPart(lower), copyFirst = FirstPart(copy);
    const auto& reserved = ReservedNames();
    // Reserved names are tested first, and each `continue` keeps any file to a single reported
    // problem.
    if (const auto it = reserved.find(first); it != reserved.end()) {
      problems.push_back(Quoted(file) + " takes the name of " + it->second + " \"" + it->first +
                         "\"");
      continue;
    }
    if (const auto it = reserved.find(copyFirst); it != reserved.end()) {
      problems.push_back(Quoted(file) + " is published as \"" + Narrow(file.path) +
                         ".zip\", the name of " + it->second);
      continue;
    }
    // When there is no backslash, rfind gives npos and npos + 1 wraps to 0, so the whole path is
    // the name.
    const WideString name = lower.substr(lower.rfind(u'\\') + 1);
    // A name needs more than the leading dot, and the marker must appear somewhere in it.
    if (name.size() > 1 && name[0] == u'.' &&
        name.find(Widen(kTemporaryMarker)) != WideString::npos) {
      problems.push_back(Quoted(file) + " is named like a temporary file, which a build removes");
      continue;
    }
    // A file "maps" is published as "maps.zip", which collides when another file lies below a
    // folder "maps.zip\\".
    if (folders.count(copy)) {
      problems.push_back(Quoted(file) + " is published as \"" + Narrow(file.path) +
                         ".zip\", the name of a folder of the game");
      continue;
    }
    // Keys are lower-cased copy names: the first file keeps the key, and each later file with the
    // same key is reported against it.
    const auto [it, fresh] = served.emplace(copy, &file);
    if (!fresh) {
      problems.push_back(Quoted(file) + " and " + Quoted(*it->second) +
                         " differ only in case, so a server that ignores case holds them as one");
    }
  }
  if (problems.empty()) return;
  std::string text =
      "refused, nothing was written: game files collide with what the build "
      "publishes; rename them:";
  // Each problem goes on its own indented line below the heading.
  for (const std::string& problem : problems) text += "\n  " + problem;
  throw Error(text);
}

}  // namespace rivu::patch
