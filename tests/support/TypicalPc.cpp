#include "TypicalPc.h"

#include "settings/ValueCodec.h"

namespace kvr::testing {

void TypicalPc::PutDescription(fake::FakePlatform& pc) const {
  std::vector<IniEntry> install = {
      Enc("TARGET", "0"),    Enc("MODULE_TYPE", "0"),    Enc("MODULE_NM_E", "Patch 3"),
      Enc("VERSION", "V80"), Enc("VERSION_DISP", "8.0"), Enc("PTNO", "3")};
  install.insert(install.end(), moreDescription.begin(), moreDescription.end());
  install.push_back(
      Enc("FILES", std::to_string(fileCount >= 0 ? fileCount : static_cast<int>(files.size()))));
  for (std::size_t n = 0; n < files.size(); ++n) {
    const TypicalFile& file = files[n];
    install.push_back(Enc("FILE" + std::to_string(n + 1),
                          (file.shifted ? "1," : "0,") + file.name + "," + file.destination));
  }
  install.push_back(Enc("REGISTRIES", std::to_string(values.size())));
  for (std::size_t n = 0; n < values.size(); ++n)
    install.push_back(
        Enc("REGISTRY" + std::to_string(n + 1),
            std::string("0,HKEY_LOCAL_MACHINE,") + kTypicalKey + "," + values[n].name + ",x"));
  pc.files.put(kTypicalPatchIni, EncodedIniText({{"INSTALL", install}}));
}

void TypicalPc::Install(fake::FakePlatform& pc) const {
  PutDescription(pc);
  for (const TypicalFile& file : files)
    pc.files.put("C:\\patch\\SET\\x86\\" + file.name,
                 file.shifted ? Shifted(file.newBytes) : file.newBytes, file.sourceTimes);
  for (const TypicalFile& file : files)
    if (!file.oldBytes.empty()) pc.files.put(Destination(file), file.oldBytes, file.oldTimes);
  std::vector<IniEntry> license = {Enc("VERSION", "V80"), Enc("PTNO", "2"),
                                   Enc("ORSA_INST", fake::Sjis("ORSA未インストール")),
                                   Enc("DIR", "C:\\K")};
  license.insert(license.end(), moreInstallInfo.begin(), moreInstallInfo.end());
  pc.files.put(kTypicalInstallInfo, EncodedIniText({{"LICENSE", license}}));
  for (const TypicalValue& value : values)
    pc.registry.putText(RootKey::kLocalMachine, kTypicalKey, value.name, value.data);
}

std::string TypicalPc::Destination(const TypicalFile& file) {
  return "C:\\K\\" + file.destination;
}

TypicalPc SmallTypicalPc() {
  TypicalPc pc;
  pc.files = {{false, "a.dll", "bin\\a.dll", "new a", "old a"},
              {true, "b.dat", "bin\\b.dat", "new b", "old b"}};
  pc.values = {{"Path", "C:\\K\\k.exe"}};
  return pc;
}

std::string Shifted(std::string plain) {
  for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) + 1);
  return plain;
}

std::string InstalledValue(fake::FakePlatform& pc, const char* key) {
  const std::optional<std::string> plain =
      DecodeValue(pc.profile.read("LICENSE", key, kTypicalInstallInfo));
  return plain ? plain->c_str() : "<undecodable>";
}

}  // namespace kvr::testing
