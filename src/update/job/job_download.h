#pragma once
// Downloads on behalf of a pass: the transport's options tied to the pass's job record.
#include "update/job/update_thread_param.h"
#include "update/transport/download_options.h"

namespace rivu {

// Options for a download of the pass `job` runs: stopped by its Cancelled, every block counted
// in its BytesReceived.
inline DownloadOptions JobDownloadOptions(TUpdateThreadParam& job) {
  DownloadOptions options;
  options.stop = job.Cancelled.Token();
  options.bytesReceived = &job.BytesReceived;
  return options;
}

}  // namespace rivu
