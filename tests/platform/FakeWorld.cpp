#include <atomic>

#include "FakePlatform.h"
#include "World.h"

namespace kvr::contract {
namespace {

class FakeWorld : public World {
 public:
  Platform& platform() override { return pc_.platform; }
  bool real() const override { return false; }
  std::string fullVolumeFile() override {
    pc_.files.failWritesAfter(0);
    return freshFolder() + "\\full.bin";
  }
  std::string freshFolder() override {
    const std::string folder = "C:\\contract\\" + std::to_string(++counter_);
    pc_.files.addFolder(folder);
    return folder;
  }
  void putFile(const std::string& path, const std::string& bytes) override {
    pc_.files.put(path, bytes);
  }
  std::optional<std::string> fileBytes(const std::string& path) override {
    auto f = pc_.files.find(path);
    if (!f) return std::nullopt;
    return f->bytes;
  }
  void plantLink(const std::string& link, const std::string& target, bool hard) override {
    if (hard) {
      pc_.files.putHardLink(link, target);
    } else {
      pc_.files.putLink(link);
    }
  }
  bool takeName(const std::string& path, const std::string& bytes,
                const std::string& linkTarget) override {
    if (linkTarget.empty()) {
      pc_.files.put(path, bytes);
    } else {
      pc_.files.putLink(path);
    }
    return true;
  }
  std::shared_ptr<void> holdOpen(const std::string& path, std::uint32_t share) override {
    static_assert(kShareRead == fake::kShareRead && kShareWrite == fake::kShareWrite &&
                  kShareDelete == fake::kShareDelete);
    if (!pc_.files.exists(path)) return nullptr;
    pc_.files.holdOpen(path, {}, share);
    fake::FakeFiles* files = &pc_.files;
    return std::shared_ptr<void>(new std::string(path), [files](void* held) {
      auto* heldPath = static_cast<std::string*>(held);
      files->release(*heldPath);
      delete heldPath;
    });
  }
  void putSecurity(const std::string& path, const std::string& sddl) override {
    pc_.files.setSecurity(path, sddl);
  }
  std::string securityOf(const std::string& path) override {
    auto f = pc_.files.find(path);
    return f ? f->security : std::string();
  }
  std::string freshRegistryKey() override {
    const std::string path = "Software\\kvrcontract\\" + std::to_string(++counter_);
    pc_.registry.addKey(RootKey::kCurrentUser, path);
    return path;
  }
  void removeRegistryKey(const std::string& keyPath) override {
    pc_.registry.removeKey(RootKey::kCurrentUser, keyPath);
  }
  void openWindow(const std::string& className, const std::string& title) override {
    pc_.desktop.open(className, title);
  }

 private:
  fake::FakePlatform pc_;
  int counter_ = 0;
};

}  // namespace

std::unique_ptr<World> MakeWorld() {
  return std::make_unique<FakeWorld>();
}

}  // namespace kvr::contract
