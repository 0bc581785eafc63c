#pragma once
// The servers one pass downloads from: every address of the patch server, then every address
// of each mirror, in that order. A request names a server by its host name; the pass resolves
// the name once, keeps the name in the URL (so that the Host header and the certificate check
// carry it, as name-based hosting and CDNs need) and pins each connection to one resolved
// address with libcurl's connect-to; a server that a proxy from the environment reaches is
// neither resolved nor pinned (proxy_environment.h). When one server fails (unreachable,
// timing out, answering 5xx), the next one becomes the preferred server for the rest of the
// pass. The list also holds the pass's bandwidth cap, which all its downloads share.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/text.h"
#include "update/job/update_request.h"
#include "update/transport/download_options.h"
#include "update/transport/rate_limiter.h"

namespace rivu {

struct ServerEndpoint {
  std::string scheme = "http";
  std::string host;  // as in the URL (an IPv6 address in brackets)
  int port = 80;
  bool explicitPort = false;
  std::string path;     // below the host, as it travels: "/zv/live" (no trailing "/"), or ""
  std::string address;  // the address the connection goes to; "": libcurl resolves the name
  std::string label;    // the server as configured, for messages

  // scheme://host[:port]/path, as it travels (see url_path.h).
  std::string Base() const;
  // Base() + "/" + the plain relative path `relative` encoded ("\" in it is fine).
  std::string Url(std::u16string_view relative) const;
  // label, and the address when it is not the label itself.
  std::string Describe() const;
};

class ServerList {
 public:
  // From request.patchUrl, or "http://" + patchHost + "/" + serverPath, and request.mirrors.
  // Entries that cannot be read are skipped, with why (PatchServerUnreadable,
  // MirrorsUnreadable); Empty() tells when nothing is left.
  explicit ServerList(const UpdateRequest& request);

  bool Empty() const { return endpoints_.empty(); }
  // Why the patch server's address cannot be read ("" when it can, or when none was given).
  const std::string& PatchServerUnreadable() const { return patchUnreadable_; }
  // The mirrors that were skipped, each with why.
  const std::vector<std::string>& MirrorsUnreadable() const { return mirrorsUnreadable_; }
  size_t Size() const { return endpoints_.size(); }
  const ServerEndpoint& At(size_t i) const { return endpoints_[i]; }

  // The server to try first: the patch server until one fails.
  size_t Preferred() const { return preferred_.load(); }
  // `i` failed: when it was the preferred server, the next one (in a circle) becomes it.
  void Failed(size_t i) const;

  // Where a download from server `i` goes; its bytes count against the request's bandwidth cap,
  // which every download of the list shares.
  DownloadRoute RouteTo(size_t i) const;

  // Addresses whose content never changes (manifest/immutable_address.h), per server: not
  // known until one download asked for one. Whether a download from server `i` is to ask
  // there: yes once the server has answered one, no once it answered 404 (a tree an older
  // publisher wrote, or laid out without them: the live paths from then on). While it is not
  // known, at most kMostImmutableProbes downloads ask at once and the others wait for an
  // answer, so that such a server is asked a few times a pass, not once for every download in
  // flight, while a small update does not wait a round trip for one probe; the wait ends with
  // the download's stop (`options.stop`), and then says no. `probe` is set when this download
  // asks before the server is known: its last answer then says so (ImmutableAnswered).
  bool AskImmutable(size_t i, const DownloadOptions& options, bool& probe) const;
  // What a download that asked learnt: the server answered with the file (kFound), with 404
  // (kMissing), or failed otherwise (kUnknown: the next download asks again). `endsProbe`:
  // this is the last answer of a download that asked as a probe.
  enum class ImmutableAnswer { kFound, kMissing, kUnknown };
  void ImmutableAnswered(size_t i, ImmutableAnswer answer, bool endsProbe = false) const;
  static constexpr unsigned kMostImmutableProbes = 8;
  // Whether server `i` answered 404 for such an address this pass.
  bool LacksImmutable(size_t i) const;

 private:
  void Add(ServerEndpoint server, const UpdateRequest& request, bool patchServer);

  std::vector<ServerEndpoint> endpoints_;
  mutable std::atomic<size_t> preferred_{0};
  std::unique_ptr<RateLimiter> rate_;  // null: no cap
  // Per endpoint: what it is known to hold (ImmutableState), guarded by immutableMutex_.
  enum class ImmutableState { kUnknown, kHeld, kLacking };
  mutable std::vector<ImmutableState> immutable_;
  mutable std::vector<unsigned> probes_;  // per endpoint: downloads asking before it is known
  mutable std::mutex immutableMutex_;
  mutable std::condition_variable_any immutableKnown_;
  std::string patchUnreadable_;
  std::vector<std::string> mirrorsUnreadable_;
  // Whether redirects may lead into a private network (every route's privateTargetsAllowed):
  // only when the patch server is in one.
  bool privateTargetsAllowed_ = false;
};

// "host", "host:port", "[v6]:port" or "http(s)://host[:port][/path]" as a server (without an
// address yet); `base` supplies the scheme and path a bare host name lacks. Nothing when
// `text` is none of these, with why in `why` (when given), as ParseHttpUrl answers.
std::optional<ServerEndpoint> ParseServer(const std::string& text, const ServerEndpoint& base,
                                          std::string* why = nullptr);

// The mirrors setting ("host1;host2:8080", also separated by "," or blanks) as a list.
std::vector<WideString> SplitMirrors(std::u16string_view text);

}  // namespace rivu
