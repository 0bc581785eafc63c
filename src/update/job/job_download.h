#pragma once
// Downloads on behalf of a pass: the transport's options tied to the pass's job record.
#include "update/job/update_thread_param.h"
#include "update/transport/download_options.h"

namespace rivu {

// Options for a download of the pass `job` runs: stopped by its Cancelled, every block counted
// in its BytesReceived; with `percentages` the blocks move its FilePercent and TotalPercent too
// (see DownloadOptions).
inline DownloadOptions JobDownloadOptions(TUpdateThreadParam& job, bool percentages = false) {
  DownloadOptions options;
  options.stop = job.Cancelled.Token();
  options.bytesReceived = &job.BytesReceived;
  if (percentages) {
    options.filePercent = &job.FilePercent;
    options.totalPercent = &job.TotalPercent;
  }
  return options;
}

}  // namespace rivu
