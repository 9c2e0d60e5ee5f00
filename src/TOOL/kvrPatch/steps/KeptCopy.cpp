#include "steps/KeptCopy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/RecordLine.h"
#include "plan/EntryRules.h"
#include "plan/KeptManifest.h"
#include "settings/SettingsNames.h"

namespace kvr {
namespace {

constexpr char kKeptNew[] = "kept.new";

Result<std::pair<Sha256Digest, std::uint64_t>> DigestAndSize(Files& files, Hashing& hashing,
                                                             const std::string& path) {
  Result<std::unique_ptr<ReadableFile>> opened = files.openReadShared(path.c_str());
  if (!opened) return Failure(opened.error());
  return DigestAndSize(*opened, hashing);
}

// Every name in the kept folder removed; false when one could not be.
bool EmptyFolder(const std::string& folder, FileWork& work) {
  const Result<std::vector<std::string>> names = work.files.namesIn(folder.c_str(), "*");
  if (!names) return false;
  bool emptied = true;
  // The manifest first: a folder without it holds no kept copy.
  std::vector<std::string> ordered;
  for (const std::string& name : *names)
    (FoldedLetters(name) == FoldedLetters(kKeptManifestName) ? ordered.insert(ordered.begin(), name)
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
  const Result<std::string> install = ReadWhole(files, context.productIniPath.str(), kInstallBound);
  if (!install) return failed("cannot read", context.productIniPath.str(), install.error());
  kept.installBefore = *install;
  std::size_t linked = 0, copied = 0;
  std::vector<std::string> seen;  // a destination named twice is kept once, as it was first
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const FileOperation& operation = plan.files[i];
    const std::size_t entry = static_cast<std::size_t>(operation.entry - context.files.data());
    const std::string destination = operation.destination();
    if (std::find(seen.begin(), seen.end(), FoldedLetters(destination)) != seen.end()) continue;
    seen.push_back(FoldedLetters(destination));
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
  const std::string path = KeptFolderOf(context, work.process) + "\\" + kKeptStampedName;
  const auto warn = [&](std::uint32_t code) {
    RecordLine line(work.record, RecordLevel::kWarning);
    line << "kept copy: the stamped install information could not be kept in ";
    line.value(path) << ": ";
    line.error(code) << "; taking the patch back writes its level alone";
  };
  const Result<std::string> install =
      ReadWhole(work.files, context.productIniPath.str(), kInstallBound);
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
