#include "support/squid_proxy.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/nginx_server.h"
#include "support/run_tool.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBasicAuthHelper = "/usr/lib/squid/basic_ncsa_auth";

}  // namespace

SquidProxy::SquidProxy(std::optional<Login> login) {
  if (!Installed()) throw std::runtime_error("squid is not installed (run ./scripts/deps)");
  // squid, its log daemon and its password helper work as nobody when started as root.
  fs::permissions(dir_.path(), fs::perms::all);
  const std::string d = dir_.str();
  std::string access = "http_access allow rivu_clients\n";
  std::string authentication;
  if (login) {
    // An htpasswd line with the password's APR1 hash, as basic_ncsa_auth reads it.
    const std::string hash = RunToolOrThrow({"openssl", "passwd", "-apr1", login->password});
    dir_.Write("passwords", login->user + ":" + hash.substr(0, hash.find('\n')) + "\n");
    authentication = std::string("auth_param basic program ") + kBasicAuthHelper + " " + d +
                     "/passwords\nauth_param basic realm rivu-test\n"
                     "auth_param basic children 2 startup=1\n"
                     "acl rivu_players proxy_auth REQUIRED\n";
    access = "http_access allow rivu_clients rivu_players\n";
  }
  const auto configure = [&](int port) {
    std::ofstream conf(dir_.path() / "squid.conf");
    conf << "http_port 127.0.0.1:" << port << "\n"
         << "pid_filename " << d << "/squid.pid\n"
         << "cache_log " << d << "/cache.log\n"
         << "logformat rivu %rm %ru %>Hs\n"
         << "access_log stdio:" << d << "/access.log logformat=rivu\n"
         << "cache_store_log none\ncache deny all\ncache_mem 8 MB\n"
         << "coredump_dir " << d << "\nnetdb_filename none\npinger_enable off\n"
         << "visible_hostname rivu-test\nshutdown_lifetime 0 seconds\n"
         << "cache_effective_user nobody\n"
         << "acl rivu_clients src 127.0.0.1/32\n"
         << authentication << access << "http_access deny all\n";
  };
  port_ = process_.StartOnFreePort("squid", configure,
                                   {kProgram, "-k", "parse", "-f", d + "/squid.conf"},
                                   {kProgram, "-N", "-f", d + "/squid.conf"},
                                   dir_.path() / "output.log", dir_.path() / "cache.log");
}

std::vector<std::string> SquidProxy::Requests() const {
  // squid writes the access-log line after the answer; give it a moment to land.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<std::string> lines;
  std::ifstream log(dir_.path() / "access.log");
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace rivu::test
