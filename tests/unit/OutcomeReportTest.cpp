/*
 * Checks that ReportOutcome turns each run outcome into its exit code and, unless the run is
 * silent, into one message box whose text, caption and style the tests compare. Every call goes
 * through the fixture's Report, which passes the fixture's RunContext and RunState together with
 * the fake platform. Tests therefore set those fields first, then read what the fake recorded: the
 * boxes shown and the clock's sleeps. Both records build up across calls, so loops clear them
 * before each report.
 */
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "OutcomeReport.h"

namespace kvr {
namespace {

using fake::Sjis;

// One row of the outcome table. The exit code is always compared; the caption and style are
// checked only when text is not nullptr, which means exactly one box is expected.
struct ReportCase {
  Outcome outcome;
  int exitCode;
  const char* text;  // expected box text; nullptr: no box
  std::uint32_t style;
};

class OutcomeReportTest : public ::testing::Test {
 protected:
  // Fills every placeholder a message can use, so each expected text below has concrete values.
  // The module name appears in captions, the product name and display version in product texts,
  // and the failed file and registry value in write-failure texts.
  OutcomeReportTest() {
    context.moduleName.assign("Patch 3");
    context.productName.assign("KOVRASTUDIO");
    context.versionDisp.assign("V10");
    context.version.assign("10.0");
    state.failedFile.assign("C:\\K\\a.dll");
    state.failedRegistryValue.assign("HKEY_LOCAL_MACHINE\\SOFTWARE\\K\\Path");
  }
  int Report(Outcome value) {
    // A fresh catalogue is built for each report over the fake's messages, so nothing cached
    // carries between calls except what pc itself records.
    MessageCatalogue catalogue(pc.messages);
    return ReportOutcome(value, context, state, pc.platform, catalogue);
  }
  fake::FakePlatform pc;
  RunContext context;
  RunState state;
};

TEST_F(OutcomeReportTest, EachOutcomeGivesItsExitCodeMessageAndBox) {
  // The final four rows cast numbers that have no named outcome; they are expected to give exit
  // code 0 and no box, just as kNotConfirmed does.
  const ReportCase cases[] = {
      {Outcome::kSuccess, 0, "Patch 3 has been successfully applied. Please start \nKOVRASTUDIO.",
       0x50000},
      {Outcome::kProductRunning, 3,
       "KOVRASTUDIO has been started.\nAfter the KOVRASTUDIO is terminated, please run again "
       "apply program.",
       0x50010},
      {Outcome::kVersionMismatch, 1,
       "This program is KOVRASTUDIO V10 only.\nBecause the version / level of products that are "
       "installed on your PC is different you can not run this program .",
       0x50010},
      {Outcome::kNotConfirmed, 0, nullptr, 0},
      {Outcome::kNotInstalled, 4,
       "After you have installed the product version of KOVRASTUDIO V10, please run.", 0x50010},
      {Outcome::kAlreadyRunning, 9, "Patch 3 is already started .", 0x50010},
      {Outcome::kOrsaInstalled, 10,
       "This program is Standard / Professional only.\nCan not be performed because of the "
       "product is Security enhanced version that are installed.",
       0x50010},
      {Outcome::kOrsaMissing, 10,
       "This program is Security enhanced version only.\nProduct can not be executed because of "
       "Standard / Professional is installed.",
       0x50010},
      {Outcome::kAlreadyApplied, 12, "Are already up-to-date Patch apply.", 0x50010},
      {Outcome::kBadParameter, 13, "Parameter is invalid.", 0x50010},
      {Outcome::kFileNotWritten, 2,
       "I failed to update the file (C:\\K\\a.dll).\nPlease check to see if not read-only, or "
       "have access permissions.",
       0x50010},
      {Outcome::kRegistryFailed, 6,
       "Failed to update the registry value (HKEY_LOCAL_MACHINE\\SOFTWARE\\K\\Path).\nPlease "
       "check that the value exists and that you have access permissions.",
       0x50010},
      {Outcome::kUnexpected, 99, "Exception error has occurred.\nPatch 3 will terminate?", 0x50010},
      {static_cast<Outcome>(1), 0, nullptr, 0},
      {static_cast<Outcome>(3), 0, nullptr, 0},
      {static_cast<Outcome>(14), 0, nullptr, 0},
      {static_cast<Outcome>(31), 0, nullptr, 0},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    // Cleared for each case so that the size check of 1 counts only this report's box.
    pc.messages.shown.clear();
    EXPECT_EQ(Report(c.outcome), c.exitCode);
    if (c.text == nullptr) {
      EXPECT_TRUE(pc.messages.shown.empty());
      continue;
    }
    ASSERT_EQ(pc.messages.shown.size(), 1u);
    EXPECT_EQ(pc.messages.shown[0].text, c.text);
    EXPECT_EQ(pc.messages.shown[0].caption, "Patch 3");
    EXPECT_EQ(pc.messages.shown[0].style, c.style);
  }
}

// Only success pauses: one sleep of 1000 ms before its box. With silentMode set, the same outcome
// neither sleeps nor shows anything, yet still returns 0.
TEST_F(OutcomeReportTest, SuccessPausesASecondBeforeItsBoxAndSilentSuccessNeither) {
  EXPECT_EQ(Report(Outcome::kSuccess), 0);
  EXPECT_EQ(pc.clock.sleeps, std::vector<std::uint32_t>{1000});
  ASSERT_EQ(pc.messages.shown.size(), 1u);

  pc.clock.sleeps.clear();
  pc.messages.shown.clear();
  state.silentMode = true;
  EXPECT_EQ(Report(Outcome::kSuccess), 0);
  EXPECT_TRUE(pc.clock.sleeps.empty());
  EXPECT_TRUE(pc.messages.shown.empty());
}

// Two failing outcomes are reported in a row while silent; their exit codes 2 and 99 still come
// back, but neither adds a box or a sleep.
TEST_F(OutcomeReportTest, SilentRunShowsNoErrorBoxButKeepsTheExitCode) {
  state.silentMode = true;
  EXPECT_EQ(Report(Outcome::kFileNotWritten), 2);
  EXPECT_EQ(Report(Outcome::kUnexpected), 99);
  EXPECT_TRUE(pc.messages.shown.empty());
  EXPECT_TRUE(pc.clock.sleeps.empty());
}

TEST_F(OutcomeReportTest, SettingsFailureWithoutModuleNameShowsTheDefaultCaption) {
  const std::string defaultCaption = Sjis("パッチ・SP適用ファイル");
  // Ties the literal to kDefaultModuleCaption and to its 22-byte length, so the caption and text
  // checks below compare the same bytes the report uses.
  ASSERT_EQ(defaultCaption, kDefaultModuleCaption);
  ASSERT_EQ(defaultCaption.size(), 22u);

  context.moduleName.clear();
  EXPECT_EQ(Report(Outcome::kSettingsUnusable), 5);
  ASSERT_EQ(pc.messages.shown.size(), 1u);
  EXPECT_EQ(pc.messages.shown[0].caption, defaultCaption);
  EXPECT_EQ(pc.messages.shown[0].text,
            "A failure occurred loading " + defaultCaption + " information.");

  pc.messages.shown.clear();
  context.moduleName.assign("Patch 3");
  Report(Outcome::kSettingsUnusable);
  EXPECT_EQ(pc.messages.shown[0].text, "A failure occurred loading Patch 3 information.");
}

// An empty module name is substituted as it stands, not replaced by the default caption. The
// caption is empty and the placeholder vanishes, leaving " is already started ." with its leading
// space.
TEST_F(OutcomeReportTest, EmptyModuleNameGivesEmptyTitlesAndPlaceholders) {
  context.moduleName.clear();
  Report(Outcome::kAlreadyRunning);
  Report(Outcome::kUnexpected);
  ASSERT_EQ(pc.messages.shown.size(), 2u);
  EXPECT_EQ(pc.messages.shown[0].caption, "");
  EXPECT_EQ(pc.messages.shown[0].text, " is already started .");
  EXPECT_EQ(pc.messages.shown[1].text, "Exception error has occurred.\n will terminate?");
}

// In these cases only the second character matters: '5' in "15" and '9' in "X9.1" give Enterprise,
// while '4', '0', 'A' and versions shorter than two characters give the security wording.
TEST_F(OutcomeReportTest, EditionWordFollowsTheSecondCharacterOfTheVersion) {
  const struct {
    const char* version;
    const char* word;
  } cases[] = {{"15", "Enterprise"},
               {"X9.1", "Enterprise"},
               {"14", "Security enhanced version"},
               {"10", "Security enhanced version"},
               {"1A", "Security enhanced version"},
               {"1", "Security enhanced version"},
               {"", "Security enhanced version"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    pc.messages.shown.clear();
    context.version.assign(c.version);
    Report(Outcome::kOrsaInstalled);
    ASSERT_EQ(pc.messages.shown.size(), 1u);
    EXPECT_NE(pc.messages.shown[0].text.find(std::string("product is ") + c.word + " that"),
              std::string::npos);
  }
}

// Only module type 0 selects the patch word; 1, 2 and -1 all give the service pack word.
TEST_F(OutcomeReportTest, LevelWordIsPatchOnlyForModuleTypeZero) {
  const struct {
    std::int32_t moduleType;
    const char* text;
  } cases[] = {{0, "Are already up-to-date Patch apply."},
               {1, "Are already up-to-date Service Pack apply."},
               {2, "Are already up-to-date Service Pack apply."},
               {-1, "Are already up-to-date Service Pack apply."}};
  for (const auto& c : cases) {
    pc.messages.shown.clear();
    context.moduleType = c.moduleType;
    Report(Outcome::kAlreadyApplied);
    EXPECT_EQ(pc.messages.shown.at(0).text, c.text);
  }
}

TEST_F(OutcomeReportTest, JapaneseUserGetsJapaneseTextsAndWords) {
  // Switches the fake platform to Japanese, so both the message texts and the inserted words, such
  // as the patch word for module type 0, come from the Japanese set.
  pc.useJapanese();
  context.moduleType = 0;
  Report(Outcome::kAlreadyApplied);
  Report(Outcome::kOrsaMissing);
  Report(Outcome::kBadParameter);
  ASSERT_EQ(pc.messages.shown.size(), 3u);
  EXPECT_EQ(pc.messages.shown[0].text, Sjis("既に最新の 修正パッチ が適用されています。"));
  EXPECT_EQ(pc.messages.shown[1].text,
            Sjis("当プログラムは セキュリティ強化版 専用です。\nインストールされている製品は "
                 "Standard / Professional のため実行できません。"));
  EXPECT_EQ(pc.messages.shown[2].text, Sjis("引数が不正です。"));
}

TEST_F(OutcomeReportTest, LongPlaceholdersAreCutAtTheBoundOnACharacterBoundary) {
  pc.useJapanese();
  // 259 bytes of destination: 129 double-byte characters and one ASCII byte.
  std::string path = "C";
  // The path is one ASCII byte followed by 129 two-byte characters, 259 bytes in all. The report
  // must cut it so the whole text stays within 253 to 254 bytes.
  for (int i = 0; i < 129; ++i) path += "\x83\x74";
  state.failedFile.assign(path);
  Report(Outcome::kFileNotWritten);
  const std::string& text = pc.messages.shown.at(0).text;
  EXPECT_LE(text.size(), 254u);
  EXPECT_GE(text.size(), 253u);
  // Every double-byte character is whole.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = pc.process.charLength(text.c_str() + i);
    ASSERT_LE(i + length, text.size());
    i += length;
  }
}

}  // namespace
}  // namespace kvr
