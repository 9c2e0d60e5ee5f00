#include "steps/KeptCopy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/RecordLine.h"
#include "base/SettingsNames.h"
#include "plan/EntryRules.h"

namespace kvr {
namespace {

constexpr char kKeptHeader[] = "kvrPatch kept copy 1";
constexpr char kKeptNew[] = "kept.new";
constexpr char kStampedName[] = "stamped";
// The install information the tool reads is far smaller than this.
constexpr std::uint64_t kInstallBound = 16u << 20;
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

std::string Folded(std::string path) {
  for (char& c : path)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return path;
}

// Reads the whole file, bounded.
Result<std::string> ReadAll(Files& files, const std::string& path, std::uint64_t bound) {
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

// The digest and size of the open file, read from where it stands.
Result<std::pair<Sha256Digest, std::uint64_t>> DigestAndSize(ReadableFile& file, Hashing& hashing) {
  std::unique_ptr<Sha256> sha = hashing.startSha256();
  if (!sha) return Failure(error::kNotSupported);
  std::vector<char> block(1 << 16);
  std::uint64_t size = 0;
  for (;;) {
    const Result<std::size_t> got = file.read(block.data(), block.size());
    if (!got) return Failure(got.error());
    if (*got == 0) break;
    if (!sha->update(block.data(), *got)) return Failure(error::kGeneralFailure);
    size += *got;
  }
  const std::optional<Sha256Digest> digest = sha->finish();
  if (!digest) return Failure(error::kGeneralFailure);
  return std::make_pair(*digest, size);
}

Result<std::pair<Sha256Digest, std::uint64_t>> DigestAndSize(Files& files, Hashing& hashing,
                                                             const std::string& path) {
  Result<std::unique_ptr<ReadableFile>> opened = files.openReadShared(path.c_str());
  if (!opened) return Failure(opened.error());
  return DigestAndSize(*opened, hashing);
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

// Every name in the kept folder removed; false when one could not be.
bool EmptyFolder(const std::string& folder, FileWork& work) {
  const Result<std::vector<std::string>> names = work.files.namesIn(folder.c_str(), "*");
  if (!names) return false;
  bool emptied = true;
  // The manifest first: a folder without it holds no kept copy.
  std::vector<std::string> ordered;
  for (const std::string& name : *names)
    (Folded(name) == Folded(kKeptManifestName) ? ordered.insert(ordered.begin(), name)
                                               : ordered.insert(ordered.end(), name));
  for (const std::string& name : ordered) {
    const std::string path = folder + "\\" + name;
    if (work.files.remove(path.c_str())) continue;
    RecordLine line(work.record, RecordLevel::kWarning);
    line << "kept copy: ";
    line.value(path) << " could not be removed";
    emptied = false;
  }
  return emptied;
}

}  // namespace

std::string KeptFolderOf(const RunContext& context, Process& process) {
  // FNV-1a over the install information's path, letters folded.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : Folded(context.productIniPath.str())) {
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
  const Result<std::string> text = ReadAll(files, manifest, kKeptManifestBound);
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
  const std::string stamped = loaded.kept.folder + "\\" + kStampedName;
  if (Result<std::string> bytes = ReadAll(files, stamped, kInstallBound))
    loaded.kept.installStamped = std::move(*bytes);
  return loaded;
}

Outcome KeepReplaced(const RunContext& context, const Plan& plan, Profile& profile,
                     Registry& registry, Hashing& hashing, FileWork& work,
                     FixedText<260>& failedFile, const OldDigests* digests) {
  Files& files = work.files;
  const std::string folder = KeptFolderOf(context, work.process);
  const auto failed = [&](const std::string& what, const std::string& path, std::uint32_t code) {
    RecordLine line(work.record, RecordLevel::kError);
    line << "kept copy: " << what.c_str() << " ";
    line.value(path) << ": ";
    line.error(code) << "; nothing was changed";
    failedFile.assign(path.size() < 260 ? path : folder);
    return Outcome::kFileNotWritten;
  };

  // The tool's own folders, each made private and never a link.
  const std::string root = work.process.windowsDirectory() + "\\kvrPatch";
  for (const std::string& path : {root, root + "\\Kept", folder})
    if (const Result<void> made = files.makePrivateFolder(path.c_str()); !made)
      return failed("the folder cannot be made", path, made.error());

  // A whole copy an earlier run of this patch kept, with the level still the
  // one it kept and never stamped: that run stopped before its level, maybe
  // after some of its moves, so keeping again now would keep new bytes as old
  // ones. One whose patch was stamped is stale (the level went back some
  // other way) and is kept anew.
  const std::string levelText =
      profile.read(kProductSection, StampKeyOf(context), context.productIniPath.c_str());
  const LoadedKept earlier = LoadKeptCopy(context, files, work.process);
  if (earlier.state == KeptState::kPresent && earlier.kept.levelText == levelText &&
      !earlier.kept.installStamped) {
    bool whole = true;
    for (const KeptFile& file : earlier.kept.files)
      whole = whole && (!file.existed || files.attributes(earlier.kept.pathOf(file).c_str()));
    if (whole) {
      RecordLine line(work.record, RecordLevel::kInfo);
      line << "kept copy ";
      line.value(folder) << ": made by an earlier run of this patch before its first change, "
                         << "used as it is";
      return Outcome::kSuccess;
    }
  }
  if (!EmptyFolder(folder, work))
    return failed("an earlier copy cannot be removed from", folder, error::kAccessDenied);

  KeptCopy kept;
  kept.folder = folder;
  kept.levelKey = StampKeyOf(context);
  kept.levelText = levelText;
  const Result<std::string> install = ReadAll(files, context.productIniPath.str(), kInstallBound);
  if (!install) return failed("cannot read", context.productIniPath.str(), install.error());
  kept.installBefore = *install;
  std::size_t linked = 0, copied = 0;
  std::vector<std::string> seen;  // a destination named twice is kept once, as it was first
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const FileOperation& operation = plan.files[i];
    const std::size_t entry = static_cast<std::size_t>(operation.entry - context.files.data());
    const std::string destination = operation.destination();
    if (std::find(seen.begin(), seen.end(), Folded(destination)) != seen.end()) continue;
    seen.push_back(Folded(destination));
    KeptFile file;
    file.entry = entry;
    file.existed = operation.exists;
    if (file.existed) {
      file.name = "f" + std::to_string(entry + 1);
      const std::string path = kept.pathOf(file);
      Result<void> made = files.link(destination.c_str(), path.c_str());
      const bool byLink = made.ok();
      if (byLink) {
        ++linked;
      } else {
        // No second name here (another volume, a file system without
        // them): a copy, with its times, on disk.
        made = files.copy(destination.c_str(), path.c_str(), /*failIfExists=*/true);
        if (made) made = files.flushFile(path.c_str());
        ++copied;
      }
      if (!made) return failed("cannot keep", destination, made.error());
      std::uint64_t size = 0;
      {
        Result<std::unique_ptr<ReadableFile>> old = files.openReadShared(destination.c_str());
        if (!old) return failed("cannot read", destination, old.error());
        const Result<FileTimes> times = old->times();
        if (!times) return failed("cannot read the times of", destination, times.error());
        file.times = *times;
        const Result<std::uint64_t> bytes = old->size();
        if (!bytes) return failed("cannot read", destination, bytes.error());
        size = *bytes;
      }
      const Result<std::uint32_t> attributes = files.attributes(destination.c_str());
      if (!attributes) return failed("cannot read", destination, attributes.error());
      file.attributes = *attributes;
      // The digest taken during the wait stands for the kept file while the
      // file was not written since (its size and last-write time the same);
      // a copy is read again. Either way /Revert checks every byte against
      // it before anything is put back.
      const std::optional<OldDigest>* early =
          digests && i < digests->size() && byLink ? &(*digests)[i] : nullptr;
      if (early && *early && (*early)->size == size &&
          (*early)->lastWrite == file.times.lastWrite) {
        file.digest = (*early)->digest;
        file.size = size;
      } else {
        const auto digest = DigestAndSize(files, hashing, path);
        if (!digest) return failed("cannot read", path, digest.error());
        file.digest = digest->first;
        file.size = digest->second;
      }
    }
    kept.files.push_back(std::move(file));
  }
  for (const ValueOperation& value : plan.values) {
    if (!value.handled || !value.looked || !value.quoting.changes()) continue;
    KeptValue keptValue;
    keptValue.entry = static_cast<std::size_t>(value.entry - context.registries.data());
    const std::optional<RootKey> root = RootKeyNamed(value.entry->hive.view());
    Result<std::unique_ptr<RegistryKey>> key =
        root ? registry.open(*root, value.entry->keyPath.c_str())
             : Result<std::unique_ptr<RegistryKey>>(Failure(error::kInvalidParameter));
    if (!key) return failed("cannot read the value", value.name, key.error());
    const Result<RegistryValue> read =
        key->query(value.entry->valueName.c_str(), kRegistryQueryCapacity);
    if (!read) return failed("cannot read the value", value.name, read.error());
    keptValue.type = read->type;
    keptValue.data = read->data;
    kept.values.push_back(std::move(keptValue));
  }

  // Everything listed on disk before the manifest that lists it.
  if (const Result<void> flushed = files.flushFolder(folder.c_str()); !flushed)
    return failed("cannot put on disk", folder, flushed.error());
  const std::string fresh = folder + "\\" + kKeptNew;
  const std::string manifest = folder + "\\" + kKeptManifestName;
  const std::string text = ManifestText(context, kept);
  Result<std::unique_ptr<WritableFile>> out = files.createWrite(fresh.c_str(), CreateMode::kNew);
  if (!out) return failed("cannot write", fresh, out.error());
  Result<void> written = out->write(text.data(), text.size());
  if (written) written = out->flush();
  if (written) written = out->moveOver(manifest.c_str());
  if (written) written = files.flushFolder(folder.c_str());
  if (!written) {
    out->discard();
    return failed("cannot write", manifest, written.error());
  }
  RecordLine line(work.record, RecordLevel::kInfo);
  line << "kept what the patch replaces in ";
  line.value(folder) << ": " << static_cast<long long>(linked) << " files by a second name, "
                     << static_cast<long long>(copied) << " copied, "
                     << static_cast<long long>(kept.values.size()) << " registry values, level "
                     << kept.levelKey.c_str() << " as it was; on disk";
  return Outcome::kSuccess;
}

void DigestOldFiles(const Plan& plan, Files& files, Hashing& hashing, OldDigests& digests) {
  digests.assign(plan.files.size(), std::nullopt);
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const FileOperation& operation = plan.files[i];
    if (!operation.exists) continue;
    // One open: the time first, then every byte.
    Result<std::unique_ptr<ReadableFile>> old = files.openReadShared(operation.destination());
    if (!old) continue;
    const Result<FileTimes> times = old->times();
    if (!times) continue;
    const auto digest = DigestAndSize(*old, hashing);
    if (digest) digests[i] = OldDigest{digest->second, times->lastWrite, digest->first};
  }
}

void KeepStamped(const RunContext& context, FileWork& work) {
  const std::string path = KeptFolderOf(context, work.process) + "\\" + kStampedName;
  const auto warn = [&](std::uint32_t code) {
    RecordLine line(work.record, RecordLevel::kWarning);
    line << "kept copy: the stamped install information could not be kept in ";
    line.value(path) << ": ";
    line.error(code) << "; taking the patch back writes its level alone";
  };
  const Result<std::string> install =
      ReadAll(work.files, context.productIniPath.str(), kInstallBound);
  if (!install) return warn(install.error());
  if (const Result<void> removed = work.files.remove(path.c_str());
      !removed && removed.error() != error::kFileNotFound)
    return warn(removed.error());
  Result<std::unique_ptr<WritableFile>> out =
      work.files.createWrite(path.c_str(), CreateMode::kNew);
  if (!out) return warn(out.error());
  Result<void> written = out->write(install->data(), install->size());
  if (written) written = out->flush();
  if (!written) {
    out->discard();
    return warn(written.error());
  }
}

void RemoveKeptCopy(const std::string& folder, FileWork& work) {
  if (!EmptyFolder(folder, work)) return;
  if (const Result<void> removed = work.files.removeFolder(folder.c_str()); !removed) {
    RecordLine line(work.record, RecordLevel::kWarning);
    line << "kept copy: the folder ";
    line.value(folder) << " could not be removed: ";
    line.error(removed.error());
    return;
  }
  RecordLine line(work.record, RecordLevel::kInfo);
  line << "kept copy ";
  line.value(folder) << " removed";
}

}  // namespace kvr
