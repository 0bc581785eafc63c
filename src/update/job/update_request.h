#pragma once
// What one update pass is asked to do. The launcher builds a request from its settings (the
// window and rivu-update through the same function, app/state/update_request_builder.h); the
// engine reads nothing else of the launcher's state.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "trust/ed25519.h"
#include "update/transport/transport_settings.h"

namespace rivu {

class InstallCalls;

// Whether the pass may replace the running launcher.
enum class SelfUpdatePolicy {
  kAllowed,        // a launcher that differs from the manifest's is replaced and restarted
  kNever,          // the launcher's line is never synchronised (the argument "no_me")
  kCompareNothing  // kNever, and a normal update compares no file at all (the argument "no_it")
};

struct UpdateRequest {
  // The patch server as "host[:port]"; resolved to its address for the transfers.
  WideString patchHost;
  // Below the host, without leading or trailing separator: "zv\live".
  WideString serverPath = u"zv\\live";
  // The installation folder: a native absolute path without trailing separator.
  WideString installDir;
  // The running launcher's program file, a full path (its folder tells whether it runs from
  // the installation). The launcher's manifest line is compared with this file itself, never
  // with a path relative to the current directory. Empty: no launcher runs this pass (its
  // line is left alone).
  WideString launcherProgram;
  // The name under which the manifest lists the launcher ("TessaryII.exe").
  WideString launcherName = u"TessaryII.exe";
  // The version the installation holds (0: none; the pass then compares every file).
  uint32_t installedVersion = 0;
  // Compare every manifest entry, not only those changed since installedVersion.
  bool fullCheck = false;
  SelfUpdatePolicy selfUpdate = SelfUpdatePolicy::kAllowed;

  // The keys an update must be signed by. Empty: no signature is asked for (the plain
  // manifest's behaviour). With at least one key the pass fails closed: no valid, fresh,
  // matching signature, no change at all.
  std::vector<trust::PublicKey> trustedKeys;
  // Why the trusted keys could not be read ("" when they could): a pass then fails closed.
  std::string trustedKeysError;
  // The highest signed version this installation ever accepted: an older signed version is
  // never taken (a normal pass has no update yet; a full check refuses it as a rollback).
  uint32_t highestAcceptedVersion = 0;
  // With trusted keys: also compare the signed SHA-256 of files whose fingerprint matches
  // (the fingerprint alone cannot tell a crafted file from the real one).
  bool verifyHashes = false;
  // The patch server's base address ("https://host[:port]/path") in place of "http://" +
  // the resolved host + "/" + serverPath, when not empty.
  WideString patchUrl;
  // Only find out whether an update is available: the pass reads the installation and the
  // server, plans, and stops there. It neither makes, locks nor cleans the folder (a missing
  // folder reads as empty) and writes nothing anywhere.
  bool checkOnly = false;
  // Further servers that hold the same tree, tried in this order after every address of the
  // patch server: "host[:port]" (the files below serverPath, or below patchUrl's path with its
  // scheme when patchUrl is set) or a whole base address "https://host[:port]/path".
  std::vector<WideString> mirrors;
  // The bytes per second all downloads of the pass receive together; 0: no limit.
  uint64_t maxBytesPerSecond = 0;
  // The pass's transport: time limits, retries, connections per server ("connections"),
  // requests in flight.
  TransportSettings transport;
  // Addresses to use for these host names instead of asking the system's resolver (as curl's
  // --resolve does); empty normally.
  std::map<std::string, std::vector<std::string>> hostAddresses;
  // The file-system calls that stage files in the installation and put them in place
  // (update/install/install_calls.h); null: the kernel's. Tests put in calls that fail at a
  // chosen step or record their order.
  InstallCalls* installCalls = nullptr;
};

}  // namespace rivu
