#pragma once
// The update pass: the body of the worker thread that runs one update or full check.
#include <string>
#include <vector>

#include "platform/text.h"
#include "update/update_thread_param.h"

namespace rivu {

inline constexpr char16_t kManifestFileName[] = u"update.crc.zip";

// Resolves the patch server, downloads and loads the manifest, synchronises the files of
// job->TargetDir and reports through job->OnFinished (true or false, once); clears
// job->Running as its very last step. A null job does nothing.
//
// Every failure is caught here. Its reason is appended to the launcher log and returned
// ("" after a success), so that the command-line tool can print it; the window looks only at
// the boolean it receives.
std::string RunUpdatePass(TUpdateThreadParam* job);

// Fills `servers` with the one address to download from: the dotted quad PatchHost resolves
// to, or PatchHost itself when it does not resolve (e.g. "127.0.0.1:8080"). True when the list
// is not empty.
bool ResolveUpdateServers(std::vector<WideString>& servers);

// The first IPv4 address of `host` as a dotted quad in `address`; false (and `address`
// unchanged) when the name does not resolve.
bool ResolveHostAddress(const std::string& host, std::string& address);

}  // namespace rivu
