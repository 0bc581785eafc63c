// bench-download LIST: each line of LIST is "URL<TAB>LOCAL_PATH"; fetches them in order with
// DownloadFile (one process, one kept-alive connection) and exits 1 on the first failure.
#include <fstream>
#include <iostream>
#include <string>

#include "update/download_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench-download LIST\n";
    return 2;
  }
  std::ifstream list(argv[1]);
  std::string line;
  rivu::TUpdateThreadParam job;
  while (std::getline(list, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (!rivu::DownloadFile(rivu::Widen(line.substr(0, tab)), rivu::Widen(line.substr(tab + 1)),
                            &job, 0, 0)) {
      std::cerr << "failed: " << line.substr(0, tab) << "\n";
      return 1;
    }
  }
  return 0;
}
