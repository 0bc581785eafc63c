// bench-download LIST: each line of LIST is "URL<TAB>LOCAL_PATH"; fetches them in order with
// one transport (one process, kept-alive connections) and exits 1 on the first failure.
#include <fstream>
#include <iostream>
#include <string>

#include "update/job/job_download.h"
#include "update/transport/transport.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench-download LIST\n";
    return 2;
  }
  std::ifstream list(argv[1]);
  std::string line;
  rivu::TUpdateThreadParam job;
  rivu::Transport transport;
  rivu::DownloadOptions options = rivu::JobDownloadOptions(job);
  while (std::getline(list, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    rivu::FileSink sink(rivu::Widen(line.substr(tab + 1)));
    if (!transport.Download(rivu::Widen(line.substr(0, tab)), sink, options).ok) {
      std::cerr << "failed: " << line.substr(0, tab) << "\n";
      return 1;
    }
  }
  return 0;
}
