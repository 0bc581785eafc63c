#include "update/download_file.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/file_write.h"
#include "platform/native_path.h"
#include "update/file_helpers.h"
#include "update/url_path.h"

namespace rivu {
namespace {

constexpr size_t kBlockSize = 8192;
// libcurl's receive buffer; what arrives is handed on in blocks of kBlockSize.
constexpr long kReceiveBufferSize = 512 * 1024;

std::mutex gHandleMutex;  // serialises downloads that share the handle
CURL* gInternetHandle = nullptr;
DownloadTimeouts gTimeouts;

// The process-wide handle: created on first use and never closed, so that its connection cache
// keeps the server connection alive between downloads.
CURL* InternetHandle() {
  if (!gInternetHandle) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (initialised) gInternetHandle = curl_easy_init();
  }
  return gInternetHandle;
}

// One download in progress: the local file is created only once the final response is known
// to be a success, right before its first block (or at the end, for an empty body).
struct Transfer {
  CURL* curl;
  WideString path;
  TUpdateThreadParam* job;
  double fileDivisor;
  double totalDivisor;
  int fd = -1;
  bool opened = false;
  bool failed = false;     // refused status, file error or stop request
  bool cancelled = false;  // stopped by the job's Cancelled
  // A stop requested before the call still lets the server answer first, so that a success
  // creates the (empty) file as any download does before its first block.
  bool cancelledAtStart = false;

  long ResponseCode() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  bool StatusIsSuccess() const {
    long code = ResponseCode();
    return code >= 200 && code < 300;
  }

  // Creates the file (and its folders) once; false when that is not possible.
  bool Open() {
    if (opened) return fd >= 0;
    opened = true;
    if (!StatusIsSuccess() || !EnsurePathDirectories(path)) return false;
    fd = ::open(ToNativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd >= 0;
  }

  bool StopRequested() {
    if (job && job->Cancelled.load()) cancelled = true;
    return cancelled;
  }

  bool WriteBlock(const char* data, size_t n) { return WriteAllToFile(fd, data, n); }

  bool Deliver(const char* data, size_t size) {
    if (!Open()) return false;
    for (size_t done = 0; done < size;) {
      if (StopRequested()) return false;
      size_t n = std::min(kBlockSize, size - done);
      if (!WriteBlock(data + done, n)) return false;
      done += n;
      if (job) {
        TUpdateThreadParam::AddPercent(job->FilePercent, n * 100.0 / fileDivisor);
        TUpdateThreadParam::AddPercent(job->TotalPercent, n * 100.0 / totalDivisor);
      }
    }
    return true;
  }

  bool Close() {
    bool ok = true;
    if (fd >= 0) ok = ::close(fd) == 0;
    fd = -1;
    return ok;
  }
};

size_t OnBody(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->Deliver(data, size)) {
    t->failed = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

// Lets a stop request end a transfer that is waiting for data.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->StopRequested()) return 0;
  if (t->cancelledAtStart) {
    long code = t->ResponseCode();  // wait for the final answer (not a redirect)
    if (code == 0 || (code >= 300 && code < 400)) return 0;
  }
  return 1;
}

}  // namespace

void SetDownloadTimeouts(DownloadTimeouts timeouts) {
  std::lock_guard lock(gHandleMutex);
  gTimeouts = timeouts;
}

DownloadTimeouts GetDownloadTimeouts() {
  std::lock_guard lock(gHandleMutex);
  return gTimeouts;
}

bool DownloadFile(std::u16string_view url, std::u16string_view path, TUpdateThreadParam* job,
                  uint32_t ExpectedSize, double TotalSize) {
  std::lock_guard lock(gHandleMutex);
  CURL* curl = InternetHandle();
  if (!curl) return false;

  Transfer t{curl, WideString(path), job, std::max<double>(ExpectedSize, 1.0),
             std::max(TotalSize, 1.0)};
  t.cancelledAtStart = job && job->Cancelled.load();
  std::string encoded = EncodeUrlForTransfer(url);

  curl_easy_reset(curl);  // keeps the connection cache
  curl_easy_setopt(curl, CURLOPT_URL, encoded.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "rivu");
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, gTimeouts.connectSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, gTimeouts.stallSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // Always from the server, never from a cache on the way.
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);

  bool ok = rc == CURLE_OK && !t.failed;
  // An empty body delivers no block, and a stop may end the transfer before the first one:
  // a successful answer still creates the file, and the stop request is honoured after that.
  if ((ok || t.cancelled) && !t.Open()) ok = false;
  if (t.StopRequested()) ok = false;
  if (!t.Close()) ok = false;
  if (ok && job) job->FilePercent = 100.0f;
  return ok;
}

}  // namespace rivu
