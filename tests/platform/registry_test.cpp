/*
 * Tests TRegistry, a per-user settings store kept as a REGEDIT4 text file. The tests check that
 * writes reach the file at once, with escaped strings and hex dwords. They also check that value
 * names and key paths match regardless of ASCII case, that foreign value types and other hives
 * survive a rewrite, and that every read re-reads the file. Further cases cover a corrupt, special
 * or oversized file, forked writers running at once, and where the default file lives. Each
 * fixture test has its own temporary folder, so the store starts with no file.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/error.h"
#include "platform/registry_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// The absolute key used throughout; its last part holds a blank, and the expected texts show it
// stored under HKEY_CURRENT_USER.
constexpr char16_t kKey[] = u"\\Software\\Quelm\\Tessary II";

class RegistryTest : public ::testing::Test {
 protected:
  // The "rivu" folder does not exist until a key is opened with create, so a fresh fixture's store
  // has no file yet.
  std::string File() const { return (dir_.path() / "rivu" / "user.reg").string(); }
  // Declared before state_, whose initializer reads dir_.path(); members are built in declaration
  // order.
  TempDir dir_;
  // The launcher's log of what a player may need to know goes below the test's folder.
  test::ScopedEnv state_{"XDG_STATE_HOME", (dir_.path() / "state").string()};
};

// The expected bytes show LF line ends, quotes and backslashes escaped by a backslash, non-ASCII
// text kept as UTF-8, and each integer as eight hex digits of its 32-bit two's complement: -2
// becomes fffffffe.
TEST_F(RegistryTest, StringsAndIntegersRoundTripThroughTheFile) {
  {
    TRegistry reg(File());
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString(u"path", u"/home/ann/Игры/Tessary \"II\" \\ x");
    reg.WriteInteger(u"version", 9);
    reg.WriteInteger(u"negative", -2);
  }
  EXPECT_EQ(ReadFileBytes(File()),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quelm\\Tessary II]\n"
            "\"path\"=\"/home/ann/Игры/Tessary \\\"II\\\" \\\\ x\"\n"
            "\"version\"=dword:00000009\n"
            "\"negative\"=dword:fffffffe\n");
  // A second instance opened on the same path proves the values come back from the file, not from
  // reg's memory.
  TRegistry again(File());
  ASSERT_TRUE(again.OpenKey(kKey, false));
  EXPECT_EQ(again.ReadString(u"path"), u"/home/ann/Игры/Tessary \"II\" \\ x");
  EXPECT_EQ(again.ReadInteger(u"version"), 9);
  EXPECT_EQ(again.ReadInteger(u"negative"), -2);
}

// Only the data is replaced when a name differs by case; the stored spelling is the one first
// written.
TEST_F(RegistryTest, NamesAndKeyPathsIgnoreAsciiCase) {
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteString(u"Path", u"a");
  reg.WriteString(u"PATH", u"b");  // the same value
  TRegistry other(File());
  ASSERT_TRUE(other.OpenKey(u"\\SOFTWARE\\quelm\\TESSARY ii", false));
  EXPECT_EQ(other.ReadString(u"path"), u"b");
  EXPECT_EQ(ReadFileBytes(File()).find("PATH"), std::string::npos);  // the first spelling stays
}

TEST_F(RegistryTest, AbsentValuesAndMissingKeys) {
  TRegistry reg(File());
  // Opening a missing key without create does not make the file.
  EXPECT_FALSE(reg.OpenKey(kKey, false));  // no file, key missing, not created
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_EQ(reg.ReadString(u"path"), u"");  // no key open
  // An absent integer throws where an absent string reads as empty.
  EXPECT_THROW(reg.ReadInteger(u"version"), Error);
  EXPECT_THROW(reg.WriteString(u"path", u"x"), Error);
  // Creating the key also creates the folder and the file.
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  EXPECT_TRUE(fs::exists(File()));
  EXPECT_FALSE(reg.ValueExists(u"path"));
  EXPECT_EQ(reg.ReadString(u"path"), u"");
  EXPECT_THROW(reg.ReadInteger(u"version"), Error);
  reg.CloseKey();
  EXPECT_THROW(reg.WriteString(u"path", u"x"), Error);  // no key open
  // Parents exist implicitly; a relative path continues from the open key.
  ASSERT_TRUE(reg.OpenKey(u"\\Software", false));
  ASSERT_TRUE(reg.OpenKey(u"Quelm\\Tessary II", false));
  reg.WriteInteger(u"version", 3);
  TRegistry check(File());
  ASSERT_TRUE(check.OpenKey(kKey, false));
  EXPECT_EQ(check.ReadInteger(u"version"), 3);
  // A doubled backslash makes an empty part, which fails even with create, so no nameless key is
  // made.
  EXPECT_FALSE(check.OpenKey(u"\\Software\\\\Quelm", true));  // an empty part
}

// The input uses CRLF, a hex value continued over two lines with a trailing backslash, @ for the
// default value, and a second hive; the rewrite keeps all of it, with LF ends and the hex value
// joined onto one line.
TEST_F(RegistryTest, WrongTypeThrowsAndForeignTypesSurvive) {
  dir_.Write("rivu/user.reg",
             "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quelm\\Tessary II]\r\n"
             "\"path\"=dword:00000001\r\n"
             "\"version\"=\"9\"\r\n"
             "\"zuzare\"=hex(2):31,00\r\n"
             "\"blob\"=hex:01,02,\\\r\n  03\r\n"
             "@=\"default\"\r\n"
             "\r\n[HKEY_LOCAL_MACHINE\\Other]\r\n\"x\"=\"y\"\r\n");
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  // A type mismatch throws and is never converted: a dword read as text, the quoted "9" read as an
  // integer, and hex(2) read as text.
  EXPECT_THROW(reg.ReadString(u"path"), Error);
  EXPECT_THROW(reg.ReadInteger(u"version"), Error);
  EXPECT_THROW(reg.ReadString(u"zuzare"), Error);
  EXPECT_THROW(reg.ReadInteger(u"blob"), Error);
  // The empty name reads the value written as @.
  EXPECT_EQ(reg.ReadString(u""), u"default");
  EXPECT_TRUE(reg.ValueExists(u"zuzare"));
  reg.WriteString(u"path", u"/games");  // a write replaces the type
  EXPECT_EQ(reg.ReadString(u"path"), u"/games");
  // Only the path line changes; the order of values and the other hive's section stay as they
  // were.
  EXPECT_EQ(ReadFileBytes(File()),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quelm\\Tessary II]\n"
            "\"path\"=\"/games\"\n"
            "\"version\"=\"9\"\n"
            "\"zuzare\"=hex(2):31,00\n"
            "\"blob\"=hex:01,02,03\n"
            "@=\"default\"\n"
            "\n[HKEY_LOCAL_MACHINE\\Other]\n\"x\"=\"y\"\n");
}

// The reader opened its key before any write, yet sees each new value, so no read is served from a
// cache.
TEST_F(RegistryTest, EveryReadSeesTheFileAsItIsNow) {
  TRegistry reader(File());
  TRegistry writer(File());
  ASSERT_TRUE(writer.OpenKey(kKey, true));
  ASSERT_TRUE(reader.OpenKey(kKey, false));
  writer.WriteInteger(u"version", 1);
  EXPECT_EQ(reader.ReadInteger(u"version"), 1);
  writer.WriteInteger(u"version", 2);
  EXPECT_EQ(reader.ReadInteger(u"version"), 2);
}

// A file that fails to parse makes OpenKey fail. It is renamed with a "user.reg.corrupt-" prefix,
// and the launcher log under XDG_STATE_HOME names both paths. A later create then starts a new
// file.
TEST_F(RegistryTest, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  const std::string junk = "this is not a settings file\n\"x\"=1\n";
  dir_.Write("rivu/user.reg", junk);
  TRegistry reg(File());
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(dir_.path() / "rivu"))
    if (e.path().filename().string().starts_with("user.reg.corrupt-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFileBytes(aside[0]), junk);
  // The player learns of it from the launcher's log, which names the copy kept.
  const std::string log = ReadFileBytes(dir_.path() / "state/rivu/launcher.log");
  EXPECT_NE(log.find("the settings file " + File() + " cannot be read"), std::string::npos) << log;
  EXPECT_NE(log.find(aside[0].string()), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(File()));
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteInteger(u"version", 5);
  EXPECT_EQ(reg.ReadInteger(u"version"), 5);

  // A second corrupt file in the same second does not overwrite the first one kept.
  dir_.Write("rivu/user.reg", "broken again");
  // A plain ReadString is enough to meet the new corrupt file and set it aside; it yields an empty
  // text.
  EXPECT_EQ(reg.ReadString(u"path"), u"");
  int kept = 0;
  for (const auto& e : fs::directory_iterator(dir_.path() / "rivu"))
    kept += e.path().filename().string().starts_with("user.reg.corrupt-");
  // Two copies: the one kept earlier and this one, under distinct names.
  EXPECT_EQ(kept, 2);
}

TEST_F(RegistryTest, MalformedTextsAreRejected) {
  const char* bad[] = {
      "REGEDIT5\n",
      "REGEDIT4\n\"x\"=\"before any key\"\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"unterminated\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:123456789\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:1\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"a\" trailing\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"bad \\n escape\"\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\A]\nstray\n",
  };
  for (const char* text : bad) {
    std::string why;
    // Each text must fail and also fill in a reason.
    EXPECT_FALSE(ParseRegText(text, &why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
  // An empty text parses as an empty store.
  EXPECT_TRUE(ParseRegText(""));
  // A UTF-8 byte order mark, a ";" comment line and a bare hive key are all accepted.
  EXPECT_TRUE(ParseRegText("\xEF\xBB\xBFREGEDIT4\n; comment\n[HKEY_CURRENT_USER]\n"));
}

TEST_F(RegistryTest, MultiLineStringsRoundTrip) {
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  // CR, LF and quotes inside a value must survive being written to the file and parsed back.
  reg.WriteString(u"text", u"one\r\ntwo\n\"three\"");
  TRegistry again(File());
  ASSERT_TRUE(again.OpenKey(kKey, false));
  EXPECT_EQ(again.ReadString(u"text"), u"one\r\ntwo\n\"three\"");
}

// Two processes write different values at the same time; each write re-reads the file under
// the lock, so neither loses the other's values.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kWrites = 150;
  {
    // The key is made once in the parent, so each child opens it without create and exits with 2
    // if it is missing.
    TRegistry reg(File());
    ASSERT_TRUE(reg.OpenKey(kKey, true));
  }
  // The pipe is a start gate: each child blocks in read until every write end is closed and read
  // returns 0.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      char start;
      // The child closes its own copy of the write end; otherwise its read would never see end of
      // file.
      close(go[1]);
      if (read(go[0], &start, 1) != 0) _exit(3);  // released when the parent closes the pipe
      try {
        TRegistry reg(File());
        if (!reg.OpenKey(kKey, false)) _exit(2);
        for (int i = 0; i < kWrites; ++i)
          reg.WriteInteger(Widen((c ? "b" : "a") + std::to_string(i)), i);
      } catch (...) {
        // _exit turns any exception into status 1 and skips the test framework's teardown in the
        // child.
        _exit(1);
      }
      _exit(0);
    }
  }
  close(go[0]);
  close(go[1]);  // both start together
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_EQ(reg.ReadInteger(Widen("a" + std::to_string(i))), i);
    EXPECT_EQ(reg.ReadInteger(Widen("b" + std::to_string(i))), i);
  }
  // No temporary copy is left beside the file once both writers are done.
  EXPECT_FALSE(fs::exists(File() + ".tmp"));
}

// A settings file that is not a regular file, or is far too large, is refused at once: a FIFO
// would block the launcher forever, a link to /dev/zero would read until memory runs out.
TEST_F(RegistryTest, SpecialOrHugeSettingsFilesAreRefusedWithoutBlocking) {
  // mkfifo and create_symlink need the folder to exist.
  fs::create_directories(fs::path(File()).parent_path());
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(File().c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", File()); }},
      {"a huge file",
       [&] { dir_.Write("rivu/user.reg", "REGEDIT4\r\n" + std::string(2 << 20, ';')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file; for the symlink, fs::remove deletes the link itself.
    fs::remove(File());
    c.make();
    TRegistry store(File());
    EXPECT_FALSE(store.OpenKey(kKey, false));
    EXPECT_FALSE(store.OpenKey(kKey, true));  // nor written over
  }
  fs::remove(File());
}

// WriteIntegerIfString writes only while the named string equals the given text exactly.
// "/games/ONE" fails because the data is compared with case, and a missing value fails even
// against an empty text.
TEST_F(RegistryTest, AnIntegerIsWrittenOnlyWhileItsConditionHolds) {
  TRegistry store(File());
  ASSERT_TRUE(store.OpenKey(kKey, true));
  store.WriteString(u"path", u"/games/one");
  EXPECT_TRUE(store.WriteIntegerIfString(u"version", 3, u"path", u"/games/one"));
  EXPECT_EQ(store.ReadInteger(u"version"), 3);
  EXPECT_FALSE(store.WriteIntegerIfString(u"version", 4, u"path", u"/games/ONE"));
  EXPECT_FALSE(store.WriteIntegerIfString(u"version", 5, u"missing", u""));
  EXPECT_EQ(store.ReadInteger(u"version"), 3);
}

TEST(RegistryPath, FollowsXdgConfigHome) {
  const char* old = getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  // With XDG_CONFIG_HOME set, the file lies in its "rivu" folder.
  EXPECT_EQ(DefaultUserRegPath(), "/x/config/rivu/user.reg");
  unsetenv("XDG_CONFIG_HOME");
  // Makes sure HOME is set before the fallback under HOME/.config is checked.
  setenv("HOME", getenv("HOME") ? getenv("HOME") : "/root", 1);
  EXPECT_EQ(DefaultUserRegPath(), std::string(getenv("HOME")) + "/.config/rivu/user.reg");
  // Restores the variable only if it was set before; otherwise the unsetenv above leaves it unset.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace rivu
