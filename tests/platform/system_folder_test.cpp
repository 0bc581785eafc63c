#include "platform/system_folder.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

TEST(SystemFolder, TellsPackageOwnedFoldersFromThePlayersOwn) {
  struct Case {
    const char* path;
    bool system;
  } cases[] = {
      {"/usr/bin/tessary2-launcher", true},
      {"/usr/games/tessary2-launcher", true},
      {"/usr/local/bin/tessary2-launcher", true},
      {"/opt/tessary2/TessaryII.exe", true},
      {"/bin/tessary2-launcher", true},
      {"/sbin/x", true},
      {"/snap/tessary2/12/usr/bin/tessary2-launcher", true},
      {"/app/bin/tessary2-launcher", true},
      {"/nix/store/abc-rivu-0.1/bin/tessary2-launcher", true},
      {"//usr//bin///tessary2-launcher", true},  // repeated separators
      {"/usr/./bin/tessary2-launcher", true},
      {"/home/ann/Games/TessaryII/TessaryII.exe", false},
      {"/home/ann/Downloads/TessaryII.exe", false},
      {"/tmp/TessaryII.exe", false},
      {"/root/TessaryII.exe", false},
      {"/nix/var/TessaryII.exe", false},  // only the store is the package manager's
      {"/usr/../home/ann/TessaryII.exe", false},
      {"/opt/../tmp/TessaryII.exe", false},
      {"/usrlocal/TessaryII.exe", false},  // a folder merely beginning like one
      {"/optional/TessaryII.exe", false},
      {"/home/ann/usr/bin/TessaryII.exe", false},
      {"/usr", false},  // the folder itself, not a program in it
      {"/usr/", false},
      {"/nix/store", false},
      {"/", false},
      {"", false},
      {"usr/bin/tessary2-launcher", false},  // relative: where it lies is unknown
      {"./TessaryII.exe", false},
      {"TessaryII.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunsFromSystemFolder(c.path), c.system) << c.path;
  }
}

}  // namespace
}  // namespace rivu
