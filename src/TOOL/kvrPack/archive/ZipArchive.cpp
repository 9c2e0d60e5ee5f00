#include "archive/ZipArchive.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "files/FileBytes.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfCentral = 0x06054b50;
constexpr std::uint32_t kEndOfCentral64 = 0x06064b50;
constexpr std::uint32_t kEndOfCentral64Locator = 0x07064b50;
constexpr std::uint16_t kVersionStored = 10;  // 1.0: stored entries
constexpr std::uint16_t kVersionMadeBy = 20;  // 2.0, by an MS-DOS/Windows host (high byte 0)
constexpr std::uint16_t kVersionZip64 = 45;   // 4.5: the 64-bit extension
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint16_t kDosTime = 0;                        // 00:00:00
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kEndOfCentralSize = 22;

const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void Put64(std::string& out, std::uint64_t value) {
  Put32(out, static_cast<std::uint32_t>(value & kMax32));
  Put32(out, static_cast<std::uint32_t>(value >> 32));
}

struct Entry {
  std::string name;  // UTF-8, '/' between folders
  fs::path path;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // of its local header
  std::string extra;         // the extra field of its name (none for ASCII)
};

std::uint16_t FlagsOf(const std::string& name) {
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? 0 : kFlagUtf8Name;
}

// The extra field of a name: for one that is not ASCII, the Info-ZIP Unicode
// Path field (0x7075: version 1, the CRC-32 of the name field, the UTF-8 name)
// beside the UTF-8 flag, since some unzip programs honour only the field for a
// name from a Windows host; none for an ASCII name, whose bytes stay as they were.
std::string ExtraOf(const std::string& name) {
  if (FlagsOf(name) == 0) return std::string();
  std::string data(1, '\x01');
  Put32(data, Crc32(name, 0));
  data += name;
  std::string field;
  Put16(field, 0x7075);
  Put16(field, static_cast<std::uint32_t>(data.size()));
  return field + data;
}

// Where an entry needs the 64-bit extension: its size, or (in the central
// header only) its local header's offset, does not fit 32 bits. The 32-bit
// field then holds 0xFFFFFFFF and the extra field the value.
bool SizeNeeds64(const Entry& entry, const ZipLimits& limits) {
  return entry.size >= limits.max32;
}
bool OffsetNeeds64(const Entry& entry, const ZipLimits& limits) {
  return entry.offset >= limits.max32;
}

// The fields a local and a central header share, from "version needed" on;
// `extra` is the length of the extra field that follows the name.
std::string CommonFields(const Entry& entry, bool size64, bool any64, std::size_t extra) {
  std::string out;
  Put16(out, any64 ? kVersionZip64 : kVersionStored);
  Put16(out, FlagsOf(entry.name));
  Put16(out, 0);  // stored
  Put16(out, kDosTime);
  Put16(out, kDosDate);
  Put32(out, entry.crc);
  const std::uint32_t size = size64 ? kMax32 : static_cast<std::uint32_t>(entry.size);
  Put32(out, size);  // compressed
  Put32(out, size);
  Put16(out, static_cast<std::uint32_t>(entry.name.size()));
  Put16(out, static_cast<std::uint32_t>(extra));
  return out;
}

// A local header's extra field: both sizes when the size needs 64 bits.
std::string LocalExtra(const Entry& entry, const ZipLimits& limits) {
  std::string extra;
  if (!SizeNeeds64(entry, limits)) return extra;
  Put16(extra, kZip64ExtraId);
  Put16(extra, 16);
  Put64(extra, entry.size);
  Put64(extra, entry.size);
  return extra;
}

// A central header's extra field: the sizes and the offset that need 64 bits.
std::string CentralExtra(const Entry& entry, const ZipLimits& limits) {
  std::string values;
  if (SizeNeeds64(entry, limits)) {
    Put64(values, entry.size);
    Put64(values, entry.size);
  }
  if (OffsetNeeds64(entry, limits)) Put64(values, entry.offset);
  std::string extra;
  if (values.empty()) return extra;
  Put16(extra, kZip64ExtraId);
  Put16(extra, static_cast<std::uint32_t>(values.size()));
  return extra + values;
}

// Every regular file under `folder`, sorted by its name in the archive;
// nullopt with `why` set when the folder cannot be listed.
std::optional<std::vector<Entry>> ListFiles(const fs::path& folder, std::string& why) {
  std::error_code error;
  std::vector<Entry> entries;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    Entry entry;
    entry.path = it->path();
    entry.name = it->path().lexically_relative(folder).generic_u8string();
    entry.extra = ExtraOf(entry.name);
    entries.push_back(std::move(entry));
  }
  if (error) {
    why = Utf8Of(folder) + " cannot be listed (" + error.message() + ")";
    return std::nullopt;
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  const auto& table = CrcTable();
  crc = ~crc;
  for (const char c : bytes) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string WriteFolderZip(const fs::path& folder, const fs::path& archive) {
  return WriteFolderZip(folder, archive, ZipLimits());
}

std::string WriteFolderZip(const fs::path& folder, const fs::path& archive,
                           const ZipLimits& limits) {
  std::string why;
  std::optional<std::vector<Entry>> entries = ListFiles(folder, why);
  if (!entries) return why;
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  if (!out) return Utf8Of(archive) + " cannot be written";
  std::uint64_t at = 0;
  std::vector<char> block(1 << 20);
  for (Entry& entry : *entries) {
    std::error_code error;
    entry.size = fs::file_size(entry.path, error);
    if (error) return Utf8Of(entry.path) + " cannot be read";
    entry.offset = at;
    const bool size64 = SizeNeeds64(entry, limits);
    const std::string extra = LocalExtra(entry, limits) + entry.extra;
    // The header is written with the CRC still 0, and completed once the
    // bytes have been copied and counted.
    std::string header;
    Put32(header, kLocalHeader);
    out << header << CommonFields(entry, size64, size64, extra.size()) << entry.name << extra;
    std::ifstream in(entry.path, std::ios::binary);
    if (!in) return Utf8Of(entry.path) + " cannot be read";
    std::uint64_t copied = 0;
    std::uint32_t crc = 0;
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const auto got = static_cast<std::size_t>(in.gcount());
      crc = Crc32(std::string_view(block.data(), got), crc);
      out.write(block.data(), static_cast<std::streamsize>(got));
      copied += got;
    }
    if (in.bad() || copied != entry.size)
      return Utf8Of(entry.path) + " changed or failed while read";
    entry.crc = crc;
    const std::uint64_t next =
        at + kLocalHeaderSize + entry.name.size() + extra.size() + entry.size;
    out.seekp(static_cast<std::streamoff>(at + 4));
    out << CommonFields(entry, size64, size64, extra.size());
    out.seekp(static_cast<std::streamoff>(next));
    at = next;
  }
  std::string central;
  for (const Entry& entry : *entries) {
    const bool size64 = SizeNeeds64(entry, limits);
    const std::string zip64 = CentralExtra(entry, limits);
    const std::string extra = zip64 + entry.extra;
    Put32(central, kCentralHeader);
    Put16(central, zip64.empty() ? kVersionMadeBy : kVersionZip64);
    central += CommonFields(entry, size64, !zip64.empty(), extra.size());
    Put16(central, 0);  // no comment
    Put16(central, 0);  // disk 0
    Put16(central, 0);  // no internal attributes
    Put32(central, 0);  // no external attributes
    Put32(central,
          OffsetNeeds64(entry, limits) ? kMax32 : static_cast<std::uint32_t>(entry.offset));
    central += entry.name;
    central += extra;
  }
  // The trailer's counts and places, each in 16 or 32 bits or, when one does
  // not fit, in the 64-bit trailer that comes before it.
  const std::uint64_t count = entries->size();
  const bool count64 = count > limits.maxCount;
  const bool centralSize64 = central.size() >= limits.max32;
  const bool centralAt64 = at >= limits.max32;
  std::string end;
  if (count64 || centralSize64 || centralAt64) {
    const std::uint64_t end64At = at + central.size();
    Put32(end, kEndOfCentral64);
    Put64(end, 44);  // the size of the rest of this record
    Put16(end, kVersionZip64);
    Put16(end, kVersionZip64);
    Put32(end, 0);  // this disk
    Put32(end, 0);  // the disk where the central directory starts
    Put64(end, count);
    Put64(end, count);
    Put64(end, central.size());
    Put64(end, at);
    Put32(end, kEndOfCentral64Locator);
    Put32(end, 0);  // the disk of the 64-bit trailer
    Put64(end, end64At);
    Put32(end, 1);  // disks in all
  }
  const std::string comment = kZipComment;
  const std::uint32_t count16 = count64 ? 0xFFFF : static_cast<std::uint32_t>(count);
  Put32(end, kEndOfCentral);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, count16);
  Put16(end, count16);
  Put32(end, centralSize64 ? kMax32 : static_cast<std::uint32_t>(central.size()));
  Put32(end, centralAt64 ? kMax32 : static_cast<std::uint32_t>(at));
  Put16(end, static_cast<std::uint32_t>(comment.size()));
  end += comment;
  out << central << end;
  out.flush();
  if (!out) return Utf8Of(archive) + " cannot be written";
  return std::string();
}

bool IsPackZip(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::string comment = kZipComment;
  const std::streamoff tail = static_cast<std::streamoff>(kEndOfCentralSize + comment.size());
  if (!in || in.tellg() < tail) return false;
  in.seekg(-tail, std::ios::end);
  std::string bytes(static_cast<std::size_t>(tail), '\0');
  in.read(bytes.data(), tail);
  return in && bytes.compare(0, 4, "PK\x05\x06") == 0 &&
         bytes.compare(kEndOfCentralSize, std::string::npos, comment) == 0;
}

}  // namespace kvr::pack
