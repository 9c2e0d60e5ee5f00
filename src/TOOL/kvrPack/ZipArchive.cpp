#include "ZipArchive.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "FileBytes.h"

namespace kvr::pack {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfCentral = 0x06054b50;
constexpr std::uint16_t kVersionStored = 10;  // 1.0: stored entries
constexpr std::uint16_t kVersionMadeBy = 20;  // 2.0, by an MS-DOS/Windows host (high byte 0)
constexpr std::uint16_t kFlagUtf8Name = 0x0800;
constexpr std::uint16_t kDosTime = 0;                        // 00:00:00
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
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

struct Entry {
  std::string name;  // UTF-8, '/' between folders
  fs::path path;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // of its local header
  std::string extra;         // its extra field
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

// The fields a local and a central header share, from "version needed" on.
std::string CommonFields(const Entry& entry) {
  std::string out;
  Put16(out, kVersionStored);
  Put16(out, FlagsOf(entry.name));
  Put16(out, 0);  // stored
  Put16(out, kDosTime);
  Put16(out, kDosDate);
  Put32(out, entry.crc);
  Put32(out, entry.size);  // compressed
  Put32(out, entry.size);
  Put16(out, static_cast<std::uint32_t>(entry.name.size()));
  Put16(out, static_cast<std::uint32_t>(entry.extra.size()));
  return out;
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
  std::string why;
  std::optional<std::vector<Entry>> entries = ListFiles(folder, why);
  if (!entries) return why;
  if (entries->size() > 0xFFFF) return "more than 65535 files: the archive would need ZIP64";
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  if (!out) return Utf8Of(archive) + " cannot be written";
  const std::string tooBig =
      "the archive would pass 4 GiB, which needs ZIP64; kvrPack does not write that: deploy the "
      "folder itself";
  std::uint64_t at = 0;
  std::vector<char> block(1 << 16);
  for (Entry& entry : *entries) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(entry.path, error);
    if (error) return Utf8Of(entry.path) + " cannot be read";
    if (at + kLocalHeaderSize + entry.name.size() + entry.extra.size() + size > kMax32)
      return tooBig;
    entry.offset = static_cast<std::uint32_t>(at);
    entry.size = static_cast<std::uint32_t>(size);
    // The header is written with the CRC still 0, and completed once the
    // bytes have been copied and counted.
    std::string header;
    Put32(header, kLocalHeader);
    out << header << CommonFields(entry) << entry.name << entry.extra;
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
    if (in.bad() || copied != size) return Utf8Of(entry.path) + " changed or failed while read";
    entry.crc = crc;
    const std::uint64_t next =
        at + kLocalHeaderSize + entry.name.size() + entry.extra.size() + size;
    out.seekp(static_cast<std::streamoff>(at + 4));
    out << CommonFields(entry);
    out.seekp(static_cast<std::streamoff>(next));
    at = next;
  }
  std::string central;
  for (const Entry& entry : *entries) {
    Put32(central, kCentralHeader);
    Put16(central, kVersionMadeBy);
    central += CommonFields(entry);
    Put16(central, 0);  // no comment
    Put16(central, 0);  // disk 0
    Put16(central, 0);  // no internal attributes
    Put32(central, 0);  // no external attributes
    Put32(central, entry.offset);
    central += entry.name + entry.extra;
  }
  if (at + central.size() + kEndOfCentralSize + sizeof kZipComment > kMax32) return tooBig;
  const std::string comment = kZipComment;
  std::string end;
  Put32(end, kEndOfCentral);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<std::uint32_t>(entries->size()));
  Put16(end, static_cast<std::uint32_t>(entries->size()));
  Put32(end, static_cast<std::uint32_t>(central.size()));
  Put32(end, static_cast<std::uint32_t>(at));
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
