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
  // Read and written in blocks of 1 MiB by the system calls themselves, as
  // fast as the disk and the page cache allow.
  std::vector<char> block(std::size_t{1} << 20);
  for (const auto& [source, destination] : files) {
    const int in = open(source.c_str(), O_RDONLY);
    const int out = open((destination + ".floor").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return 1;
    for (;;) {
      const ssize_t got = read(in, block.data(), block.size());
      if (got < 0) return 1;
      if (got == 0) break;
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = write(out, block.data() + done, static_cast<std::size_t>(got - done));
        if (put <= 0) return 1;
        done += put;
      }
    }
    close(in);
    close(out);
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
