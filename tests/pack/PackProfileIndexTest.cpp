// The parsed profile kvrPack keeps on Linux gives, for every section and key,
// exactly what the profile rules give for the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/ProfileIndex.h"
#include "settings/ProfileText.h"

namespace kvr {
namespace {

TEST(PackProfileIndexTest, AnswersAsTheProfileRulesDo) {
  const std::vector<std::string> texts = {
      "[INSTALL]\r\nTARGET=KTK)\r\nfile1 = a;b \r\n",
      "\xEF\xBB\xBF[ install ]\nTarget=1\nTARGET=2\n[INSTALL]\nPTNO=9\n",
      "[A]\nk\nk=1\n[]\nx=2\n[B\ny=3\n[A]\nz=4\n",
      "[S]\n  key  =  \"quoted\"  \nq='x\nlong=" + std::string(1100, 'v') + "\n",
      "no section=1\n[S]\r\n\r\nv=a\0b\n[s]\nv=other\n",
      "[S]\nv=\"" + std::string(1023, 'q') + "\"\nw=\"" + std::string(1024, 'q') + "\"\n",
  };
  const std::vector<std::string> names = {
      "INSTALL", " install ", "TARGET", "target", "file1",      "PTNO", "A", "k",
      "",        "x",         "B",      "y",      "z",          "S",    "s", "key",
      "q",       "long",      "v",      "w",      "no section", "[B"};
  std::string noise;
  for (int i = 0; i < 4000; ++i) noise += "[]=\n\r ;abkKSs\"'"[(i * 7919) % 15];
  std::vector<std::string> all = texts;
  all.push_back(noise);
  for (const std::string& text : all) {
    const ProfileIndex index(text);
    for (const std::string& section : names)
      for (const std::string& key : names)
        ASSERT_EQ(index.value(section, key), ReadProfileValue(text, section, key))
            << "[" << section << "] " << key << " in:\n"
            << text;
  }
}

}  // namespace
}  // namespace kvr
