#pragma once
// The update engine as the launcher and its tools see it: an UpdateRequest in, one pass run on
// a worker thread and reporting through its job record (progress, events, the stop), an
// UpdateOutcome out. The folders below (base, transport, install, job, plan, pipeline,
// selfupdate) are the engine's own; src/DEPS keeps the launcher out of them.
#include "update/base/file_helpers.h"    // EnsurePathDirectories, for a folder the player gives
#include "update/base/update_outcome.h"  // FailureKind, UpdateOutcome
#include "update/job/server_list.h"      // SplitMirrors, for the request's mirrors
#include "update/job/update_request.h"
#include "update/job/update_thread_param.h"
#include "update/update_pass.h"
