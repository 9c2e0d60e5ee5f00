#include "steps/RestartReplace.h"

#include <vector>

namespace kvr {
namespace {

// The path as the system's schedule compares it: without the long-path
// prefix, letters folded.
std::string Comparable(std::string path) {
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) {
    path = "\\" + path.substr(7);
  } else if (path.rfind("\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  for (char& c : path)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return path;
}

// Whether `move` puts one of the tool's own temporary files of `destination`
// over it.
bool CompletesRun(const RestartMove& move, const char* destination, Process& process) {
  if (Comparable(move.to) != Comparable(destination)) return false;
  for (int n = 0; n < kTemporaryNames; ++n) {
    const std::optional<TemporaryPath> temporary = TemporaryPathOf(destination, n, process);
    if (temporary && Comparable(move.from) == Comparable(temporary->c_str())) return true;
  }
  return false;
}

}  // namespace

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

std::optional<RestartMove> PendingRestartMove(const RunContext& context, FileWork& work) {
  const Result<std::vector<RestartMove>> moves = work.files.movesAtRestart();
  if (!moves) {
    RecordLine line(work.record, RecordLevel::kWarning);
    line << "the moves scheduled for the next start could not be read: ";
    line.error(moves.error());
    return std::nullopt;
  }
  for (const RestartMove& move : *moves) {
    if (CompletesRun(move, context.productIniPath.c_str(), work.process)) return move;
    for (const FileEntry& entry : context.files)
      if (CompletesRun(move, entry.destPath.c_str(), work.process)) return move;
  }
  return std::nullopt;
}

}  // namespace kvr
