#include "steps/RestartReplace.h"

#include <vector>

namespace kvr {
void NameHolders(RecordLine& line, Files& files, const char* path) {
  const Result<std::vector<FileHolder>> holders = files.holdersOf(path);
  if (!holders || holders->empty()) {
    line << "held by a program the system does not name (holder unknown";
    if (!holders) {
      line << ": ";
      line.error(holders.error());
    }
    line << ")";
    return;
  }
  line << "held by ";
  bool first = true;
  for (const FileHolder& holder : *holders) {
    if (!first) line << ", ";
    first = false;
    line.value(holder.image) << " (process " << static_cast<long long>(holder.processId);
    if (!holder.service.empty()) {
      line << ", service ";
      line.value(holder.service);
    }
    line << ")";
  }
}

}  // namespace kvr
