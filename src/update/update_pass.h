#pragma once
// The update pass: the body of the worker thread that runs one update or full check.
#include "platform/text.h"
#include "update/base/update_outcome.h"
#include "update/job/update_request.h"
#include "update/job/update_thread_param.h"

namespace rivu {

inline constexpr char16_t kManifestFileName[] = u"update.crc.zip";

// Runs one pass for `request`, reporting progress through `job`: takes the installation's
// lock, resolves the patch server and its mirrors (server_list.h), makes the pass's transport
// from request.transport (transport/transport.h), downloads the manifest into memory
// (size-capped, stopped by job.Cancelled, from the first server that delivers it, together
// with the signature when the request trusts a key),
// checks its version against the installed one, and synchronises the files.
// A stop already asked for (job.Cancelled set before the thread got here) ends the pass as
// stopped before it touches anything: the starter clears Cancelled before it starts the pass.
// Calls job.OnFinished once with the outcome (a failure of the success handler itself turns
// into a failure report), appends the reason of a failure to the launcher log, clears
// job.Running as its very last step and returns the outcome. Nothing of the launcher's
// settings is read or written here: recording the outcome is the caller's. With
// request.checkOnly the pass stops after planning, changes nothing and says in
// outcome.updateAvailable whether it would have downloaded anything.
UpdateOutcome RunUpdatePass(const UpdateRequest& request, TUpdateThreadParam& job);

}  // namespace rivu
