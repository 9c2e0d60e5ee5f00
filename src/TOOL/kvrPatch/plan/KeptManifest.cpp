#include "plan/KeptManifest.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "plan/EntryRules.h"
#include "plan/Plan.h"

namespace kvr {
namespace {

constexpr char kKeptHeader[] = "kvrPatch kept copy 1";
// A manifest larger than this is not one the tool wrote.
constexpr std::uint64_t kKeptManifestBound = 256u << 20;

std::string Hex(const void* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text.empty() ? "-" : text;
}

std::string Hex(const std::string& text) {
  return Hex(text.data(), text.size());
}

// The bytes `hex` spells ("-" for none); false for any other text.
bool Unhex(const std::string& hex, std::string& bytes) {
  bytes.clear();
  if (hex == "-") return true;
  if (hex.size() % 2 != 0) return false;
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace

std::string FoldedLetters(std::string path) {
  for (char& c : path)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return path;
}

Result<std::string> ReadWhole(Files& files, const std::string& path, std::uint64_t bound) {
  Result<std::unique_ptr<ReadableFile>> opened = files.openReadShared(path.c_str());
  if (!opened) return Failure(opened.error());
  std::string bytes;
  char block[1 << 14];
  for (;;) {
    const Result<std::size_t> got = opened->read(block, sizeof block);
    if (!got) return Failure(got.error());
    if (*got == 0) break;
    bytes.append(block, *got);
    if (bytes.size() > bound) return Failure(error::kInvalidData);
  }
  return bytes;
}

std::string ManifestText(const RunContext& context, const KeptCopy& kept) {
  std::ostringstream out;
  out << kKeptHeader << "\n";
  out << "level " << kept.levelKey << " " << Hex(kept.levelText) << "\n";
  out << "install " << Hex(kept.installBefore) << "\n";
  for (const KeptFile& file : kept.files) {
    out << "file " << file.entry + 1 << " " << Hex(context.files[file.entry].destPath.str());
    if (!file.existed) {
      out << " made\n";
      continue;
    }
    out << " kept " << file.name << " " << file.size << " "
        << Hex(file.digest.data(), file.digest.size()) << " " << file.attributes << " "
        << file.times.creation << " " << file.times.lastAccess << " " << file.times.lastWrite
        << "\n";
  }
  for (const KeptValue& value : kept.values) {
    out << "value " << value.entry + 1 << " " << Hex(ValueNameOf(context.registries[value.entry]))
        << " " << value.type << " " << Hex(value.data.data(), value.data.size()) << "\n";
  }
  out << "end\n";
  return out.str();
}

namespace {

// The manifest's text read back; "" when it is this patch's, else why not.
std::string ParseManifest(const RunContext& context, const std::string& text, KeptCopy& kept) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kKeptHeader) return "it is not a kept copy's manifest";
  bool ended = false, level = false;
  while (std::getline(in, line)) {
    if (ended) return "it goes on after its end";
    std::istringstream fields(line);
    std::string what;
    fields >> what;
    if (what == "end") {
      ended = true;
    } else if (what == "level") {
      std::string hex;
      if (!(fields >> kept.levelKey >> hex) || !Unhex(hex, kept.levelText))
        return "its level line is damaged";
      level = true;
    } else if (what == "install") {
      std::string hex;
      if (!(fields >> hex) || !Unhex(hex, kept.installBefore)) return "its install line is damaged";
    } else if (what == "file") {
      KeptFile file;
      std::size_t n = 0;
      std::string hex, destination, how;
      if (!(fields >> n >> hex >> how) || n == 0 || n > context.files.size() ||
          !Unhex(hex, destination))
        return "a file line is damaged";
      if (destination != context.files[n - 1].destPath.str())
        return "it was kept for another patch: FILE" + std::to_string(n) + " differs";
      file.entry = n - 1;
      if (how == "kept") {
        std::string digest;
        file.existed = true;
        if (!(fields >> file.name >> file.size >> hex >> file.attributes >> file.times.creation >>
              file.times.lastAccess >> file.times.lastWrite) ||
            !Unhex(hex, digest) || digest.size() != file.digest.size() ||
            file.name.find_first_of("\\/:") != std::string::npos)
          return "a file line is damaged";
        std::memcpy(file.digest.data(), digest.data(), digest.size());
      } else if (how != "made") {
        return "a file line is damaged";
      }
      kept.files.push_back(std::move(file));
    } else if (what == "value") {
      KeptValue value;
      std::size_t n = 0;
      std::string hex, name, data;
      if (!(fields >> n >> hex >> value.type) || n == 0 || n > context.registries.size() ||
          !Unhex(hex, name) || !(fields >> hex) || !Unhex(hex, data))
        return "a value line is damaged";
      if (name != ValueNameOf(context.registries[n - 1]))
        return "it was kept for another patch: REGISTRY" + std::to_string(n) + " differs";
      value.entry = n - 1;
      value.data.assign(data.begin(), data.end());
      kept.values.push_back(std::move(value));
    } else {
      return "a line is damaged";
    }
  }
  if (!ended) return "it is cut short";
  if (!level || kept.levelKey != StampKeyOf(context)) return "its level is not this patch's";
  return std::string();
}

}  // namespace

std::string KeptFolderOf(const RunContext& context, Process& process) {
  // FNV-1a over the install information's path, letters folded.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : FoldedLetters(context.productIniPath.str())) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ull;
  }
  char id[64];
  std::snprintf(id, sizeof id, "%s%ld-%016llx", StampKeyOf(context),
                static_cast<long>(StampLevelOf(context)), static_cast<unsigned long long>(hash));
  return process.windowsDirectory() + "\\kvrPatch\\Kept\\" + id;
}

LoadedKept LoadKeptCopy(const RunContext& context, Files& files, Process& process) {
  LoadedKept loaded;
  loaded.kept.folder = KeptFolderOf(context, process);
  const std::string manifest = loaded.kept.folder + "\\" + kKeptManifestName;
  if (!files.attributes(manifest.c_str())) return loaded;
  const Result<std::string> text = ReadWhole(files, manifest, kKeptManifestBound);
  loaded.state = KeptState::kUnusable;
  if (!text) {
    loaded.problem = std::string(kKeptManifestName) + " cannot be read";
    return loaded;
  }
  const std::string why = ParseManifest(context, *text, loaded.kept);
  if (why.empty())
    loaded.state = KeptState::kPresent;
  else
    loaded.problem = std::string(kKeptManifestName) + ": " + why;
  const std::string stamped = loaded.kept.folder + "\\" + kKeptStampedName;
  if (Result<std::string> bytes = ReadWhole(files, stamped, kInstallBound))
    loaded.kept.installStamped = std::move(*bytes);
  return loaded;
}

}  // namespace kvr
