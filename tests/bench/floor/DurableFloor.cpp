// The physical floor of replacing files durably on this disk, for the whole
// run's benchmark under Wine: every file written beside its destination, one
// sync of the file system, every rename, every folder synced. Run by
// RunTimeBench.exe as a Linux program; writes its seconds to OUTPUT.
//
//   kvr_durable_floor LIST OUTPUT    LIST: lines "source<TAB>destination"
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::vector<std::pair<std::string, std::string>> files;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) files.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  const auto start = std::chrono::steady_clock::now();
  std::set<std::string> folders;
  for (const auto& [source, destination] : files) {
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(destination + ".floor", std::ios::binary) << bytes;
    folders.insert(destination.substr(0, destination.rfind('/')));
  }
  sync();
  for (const auto& [source, destination] : files)
    std::rename((destination + ".floor").c_str(), destination.c_str());
  for (const std::string& folder : folders) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string output = argv[2];
  std::ofstream(output + ".part") << seconds << "\n";
  std::rename((output + ".part").c_str(), output.c_str());
  return 0;
}
