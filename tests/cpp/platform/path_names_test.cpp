// File and path names as texts: the last component, what messages show of a
// path, names cut to the file system's length, and refused path texts.
#include "platform/path_names.h"

#include <gtest/gtest.h>

namespace tabulane::platform {
namespace {

TEST(PathNames, LastComponentAndShownNames) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/a/b/报表.xlsx", "报表.xlsx"}, {"a/b/", "b"},          {"a/b/.", "b"}, {"a/./", "a"}, {"x.xlsx", "x.xlsx"},
      {".", std::nullopt},           {"..", std::nullopt}, {"a/..", std::nullopt},       {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    auto got = last_component(path);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, want) << path;
  }
  // Shown: the last component, else the whole path; invalid UTF-8 repaired.
  EXPECT_EQ(shown_file_name("."), ".");
  EXPECT_EQ(shown_file_name("/"), "/");
  EXPECT_EQ(shown_file_name("/a/bad\xff.xlsx"), "bad\xEF\xBF\xBD.xlsx");
  // A job's name is the file name as it stands, else the whole path.
  EXPECT_EQ(job_file_name("/d/模板.xlsx"), "模板.xlsx");
  EXPECT_EQ(job_file_name("/d/"), "/d/");
  EXPECT_EQ(job_file_name("/d/bad\xff.xlsx"), "/d/bad\xff.xlsx");
  EXPECT_EQ(parent_folder("/d/e.xlsx"), "/d");
  EXPECT_EQ(parent_folder("/e.xlsx"), "/");
  EXPECT_EQ(parent_folder("e.xlsx"), "");
  EXPECT_EQ(join_path("/d/", "e.xlsx"), "/d/e.xlsx");
  EXPECT_EQ(join_path("", "e.xlsx"), "e.xlsx");
}

TEST(PathNames, MadeNamesFitAtACharacterBoundary) {
  std::string emoji;
  for (int i = 0; i < 70; ++i) emoji += "\xF0\x9F\x98\x80";  // 280 bytes
  const std::string name = fit_file_name("销售_" + emoji, "_2.xlsx");
  EXPECT_LE(name.size(), kMaxFileNameBytes);
  EXPECT_GT(name.size(), kMaxFileNameBytes - 4);
  EXPECT_EQ(name.substr(name.size() - 7), "_2.xlsx");
  // What is left before the suffix is whole characters only.
  const std::string kept = name.substr(0, name.size() - 7);
  EXPECT_EQ((kept.size() - std::string("销售_").size()) % 4, 0u);
  // Short names stay as they are.
  EXPECT_EQ(fit_file_name("销售_北京", ".xlsx"), "销售_北京.xlsx");
  EXPECT_EQ(cut_at_character("a\xE4\xB8\xAD", 3), "a");
  EXPECT_EQ(cut_at_character("ab", 5), "ab");
}

TEST(PathNames, ControlCharactersAreRefused) {
  for (std::string bad : {std::string("a\0b.xlsx", 8), std::string("a\nb.xlsx"), std::string("a\tb"),
                          std::string("x\x7f")}) {
    Status s = check_path_text(bad);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), kControlCharacterPathText);
  }
  EXPECT_TRUE(check_path_text("/d/报表 (1).xlsx").ok());
  EXPECT_TRUE(has_nul(std::string("a\0b", 3)));
  EXPECT_FALSE(has_nul("a\nb"));
}

}  // namespace
}  // namespace tabulane::platform
