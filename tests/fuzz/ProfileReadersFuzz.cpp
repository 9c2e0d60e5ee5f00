// The three readers of a settings file, fed the same arbitrary bytes as one INI
// file, must give the same value for every section and key asked:
//  - the one-pass reader (settings/OnePassProfile.h) over the in-memory PC,
//    whose file hands its bytes out in short pieces, so lines, CRs and LFs
//    fall across the reader's blocks; for text it does not index it falls
//    back to the per-key reader below;
//  - the per-key reading by the profile rules (ReadProfileValue), which the
//    in-memory PC's profile does for every key and the contract tests pin
//    against the real profile functions;
//  - kvrPack's Linux host, reading the bytes from a real file.
// The names asked are taken from the text itself (its section and key names
// as written, in the other letter case and with blanks around them, and each
// key under another section's name), so names that are present, absent, in a
// later section of the same name or in no section are all asked.
//
// Also: the one-pass reader indexes exactly the plain text it promises to
// (bytes 1..0x7F, a CR only before an LF) and reads such a file once for all
// its keys; no value is longer than 1023 bytes; and after one write through
// each (the same section, key and value), both files hold the same bytes and
// the readers agree again, the one-pass reader having forgotten its index.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FakeFiles.h"
#include "FakeProfile.h"
#include "host/HostPlatform.h"
#include "settings/OnePassProfile.h"
#include "settings/ProfileText.h"

namespace {

using kvr::fake::FakeFiles;

constexpr std::size_t kMostQueries = 96;
constexpr std::size_t kReadLimit = 1023;
const char kFakePath[] = "C:\\cfg\\profile.ini";

void Require(bool condition) {
  if (!condition) std::abort();
}

// A file that hands out at most `piece` bytes per read, however many are asked.
class PieceReadable : public kvr::ReadableFile {
 public:
  PieceReadable(std::unique_ptr<kvr::ReadableFile> file, std::size_t piece)
      : file_(std::move(file)), piece_(piece) {}
  kvr::Result<std::size_t> read(void* buffer, std::size_t size) override {
    return file_->read(buffer, std::min(size, piece_));
  }
  kvr::Result<kvr::FileTimes> times() override { return file_->times(); }
  kvr::Result<std::uint64_t> size() override { return file_->size(); }

 private:
  std::unique_ptr<kvr::ReadableFile> file_;
  std::size_t piece_;
};

// The in-memory files, whose shared reads come in pieces.
class PieceFiles : public FakeFiles {
 public:
  explicit PieceFiles(std::size_t piece) : piece_(piece) {}
  kvr::Result<std::unique_ptr<kvr::ReadableFile>> openReadShared(const char* path) override {
    ++sharedOpens;
    auto file = FakeFiles::openReadShared(path);
    if (!file) return file;
    std::unique_ptr<kvr::ReadableFile> whole = std::move(file);
    return std::make_unique<PieceReadable>(std::move(whole), piece_);
  }
  int sharedOpens = 0;

 private:
  std::size_t piece_;
};

// The text the one-pass reader promises to index.
bool PlainText(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0 || byte >= 0x80) return false;
    if (byte == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
  }
  return true;
}

std::string FlipCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A name as a caller passes it: up to its first 0 byte.
std::string CName(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

struct Query {
  std::string section, key;
};

// Section and key names taken from each line, naively: the text after a
// leading '[' up to a ']', or before the first '='.
std::vector<Query> QueriesOf(std::string_view bytes) {
  std::vector<std::string> sections = {""};
  std::vector<Query> found;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    const std::size_t open = line.find('[');
    const std::size_t eq = line.find('=');
    if (open != std::string_view::npos && open < eq) {
      std::string_view name = line.substr(open + 1);
      name = name.substr(0, name.rfind(']'));
      if (sections.size() < 16) sections.push_back(CName(name));
    } else if (found.size() < 24) {
      found.push_back({sections.back(), CName(line.substr(0, eq))});
    }
  }
  std::vector<Query> queries;
  std::set<std::pair<std::string, std::string>> asked;
  auto ask = [&](std::string section, std::string key) {
    if (queries.size() < kMostQueries && asked.emplace(section, key).second)
      queries.push_back({std::move(section), std::move(key)});
  };
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Query& q = found[i];
    ask(q.section, q.key);
    ask(FlipCase(q.section), FlipCase(q.key));
    ask(" " + q.section + "\t", "\t" + q.key + " ");
    ask(sections[(i + 1) % sections.size()], q.key);
  }
  for (const std::string& section : sections) ask(section, "");
  return queries;
}

// The real file kvrPack's Linux host reads and writes, one per process.
class HostFile {
 public:
  HostFile() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::exists("/dev/shm", error)
                                       ? "/dev/shm"
                                       : std::filesystem::temp_directory_path();
    folder /= "kvr-fuzz-profile-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    hostPath_ = (folder / "profile.ini").string();
  }
  ~HostFile() {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(hostPath_).parent_path(), error);
  }
  void Put(const std::string& bytes) const {
    std::ofstream out(hostPath_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Require(static_cast<bool>(out));
  }
  std::string Bytes() const {
    std::ifstream in(hostPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string& path() const { return hostPath_; }

 private:
  std::string hostPath_;
};

const HostFile& TheHostFile() {
  static const HostFile* file = [] {
    const HostFile* made = new HostFile();
    std::atexit([] { delete &TheHostFile(); });
    return made;
  }();
  return *file;
}

void CheckAgree(const std::vector<Query>& queries, const std::string& bytes,
                kvr::OnePassProfile& onePass, kvr::Profile& host, const char* hostPath) {
  for (const Query& q : queries) {
    const std::string perKey = kvr::ReadProfileValue(bytes, q.section, q.key);
    Require(perKey.size() <= kReadLimit);
    Require(onePass.read(q.section.c_str(), q.key.c_str(), kFakePath) == perKey);
    Require(host.read(q.section.c_str(), q.key.c_str(), hostPath) == perKey);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Pieces of 1 to 64 bytes, or whole reads, as the bytes decide.
  std::size_t sum = 0;
  for (unsigned char c : bytes) sum += c;
  const std::size_t piece = sum % 5 == 0 ? std::size_t(1) << 20 : 1 + sum % 64;

  PieceFiles files(piece);
  kvr::fake::FakeProfile perKeyProfile(files);
  files.put(kFakePath, bytes);
  kvr::OnePassProfile onePass(perKeyProfile, files);
  // A new host for each input, made and gone within it: it keeps what it
  // parsed while the file's size and time of change stay, and the next input
  // may be written within the same tick.
  const HostFile& hostFile = TheHostFile();
  hostFile.Put(bytes);
  const std::unique_ptr<kvr::pack::HostPlatform> hostPlatform = kvr::pack::MakeHostPlatform();
  const std::optional<std::string> seam = hostPlatform->SeamPath(hostFile.path());
  Require(seam.has_value());
  const char* const hostPath = seam->c_str();
  kvr::Profile& host = hostPlatform->profile();

  const bool plain = PlainText(bytes);
  Require(onePass.indexed(kFakePath) == plain);
  const std::vector<Query> queries = QueriesOf(bytes);
  CheckAgree(queries, bytes, onePass, host, hostPath);
  // Plain text is read once for all its keys.
  if (plain) Require(files.sharedOpens == 1);

  // One write through each, of a name and value from the text.
  if (queries.empty()) return 0;
  const Query& q = queries[sum % queries.size()];
  const std::string value = CName(queries[(sum / 7) % queries.size()].key);
  if (!onePass.write(q.section.c_str(), q.key.c_str(), value.c_str(), kFakePath)) return 0;
  Require(static_cast<bool>(host.write(q.section.c_str(), q.key.c_str(), value.c_str(), hostPath)));
  const std::string written = files.at(kFakePath).bytes;
  Require(hostFile.Bytes() == written);
  Require(onePass.indexed(kFakePath) == PlainText(written));
  CheckAgree(queries, written, onePass, host, hostPath);
  return 0;
}
