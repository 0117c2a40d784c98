// The backend's pattern scorer against the table the page's copy runs too,
// and the choices made from its scores.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "mapping/source_match.h"

namespace tabulane::mapping {
namespace {

TEST(SourceMatch, SharedScoreTable) {
  std::ifstream in(std::string(TABULANE_FIXTURES) + "/mapping/pattern_scores.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const nlohmann::json table = nlohmann::json::parse(ss.str());
  ASSERT_FALSE(table["cases"].empty());
  for (const auto& c : table["cases"]) {
    std::optional<uint32_t> got = score_source_patterns(c["sheet"].get<std::string>(), c["path"].get<std::string>(),
                                                        {c["pattern"].get<std::string>()});
    if (c["backend"].is_null()) EXPECT_FALSE(got.has_value()) << c.dump() << " gave " << got.value_or(0);
    else EXPECT_EQ(got, std::optional<uint32_t>(c["backend"].get<uint32_t>())) << c.dump();
  }
}

TEST(SourceMatch, DefaultSheetNames) {
  for (const char* name : {"", "  ", "Sheet1", "SHEET", "sheet12", "工作表", "工作表3", "工作表工作表2", "工作表工作表", "Sheet007"})
    EXPECT_TRUE(is_default_sheet_name(name)) << name;
  for (const char* name : {"Sheet 1", "Sheet_1", "Sheets", "工作表A", "Sheet１", "销售表"})
    EXPECT_FALSE(is_default_sheet_name(name)) << name;
}

TEST(SourceMatch, ScoresOfSeveralPatternsTakeTheBest) {
  EXPECT_EQ(score_source_patterns("Sheet1", "D:\\省份\\广东.xlsx", {"", "广东", "Sheet1", "东"}), 10006u);
  EXPECT_FALSE(score_source_patterns("Sheet1", "/a.xlsx", {}).has_value());
  EXPECT_FALSE(score_source_patterns("Sheet1", "/a.xlsx", {"", "   "}).has_value());
}

TEST(SourceMatch, FirstOfEqualScoresWinsAndAGroupReplacesTheMappings) {
  ColumnMapping m{"姓名", "姓名", std::nullopt, {}, {}};
  m.overrides = {{{"广东"}, "甲", std::nullopt, ""}, {{"广东"}, "乙", std::nullopt, ""}, {{"x"}, "丙", std::nullopt, ""}};
  EXPECT_EQ(resolve_column_source(m, "广东", "/d/a.xlsx").source_column, "甲");
  m.overrides.push_back({{"广东"}, "丁", std::nullopt, ""});
  m.overrides.push_back({{"广东省"}, "戊", std::nullopt, ""});
  EXPECT_EQ(resolve_column_source(m, "广东省", "/d/a.xlsx").source_column, "戊");  // 10003 beats 6002
  EXPECT_EQ(resolve_column_source(m, "江苏", "/d/a.xlsx").source_column, "姓名");
  // An override that fits best but names no source leaves the column empty.
  m.overrides = {{{"江苏"}, "", std::nullopt, ""}};
  ResolvedSource none = resolve_column_source(m, "江苏", "/d/a.xlsx");
  EXPECT_EQ(none.source_column, "");
  EXPECT_EQ(none.combine, nullptr);

  std::vector<MappingGroup> groups = {{"g1", "a", {"广东省"}, {}}, {"g2", "b", {"广东·Sheet1"}, {}}};
  EXPECT_EQ(choose_mapping_group(groups, "广东省数据", "/d/x.xlsx"), &groups[0]);
  EXPECT_EQ(choose_mapping_group(groups, "Sheet1", "/d/广东.xlsx"), &groups[1]);
  EXPECT_EQ(choose_mapping_group(groups, "Sheet1", "/d/江苏.xlsx"), nullptr);
}

TEST(SourceMatch, FileNamesAndStems) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
    const char* stem;
  } cases[] = {{"D:\\data\\广东.xlsx", "广东.xlsx", "广东"}, {"/x/a.b.xlsx", "a.b.xlsx", "a.b"}, {"/x/.xlsx", ".xlsx", ".xlsx"},
               {"/x/广东.xlsx/", "广东.xlsx", "广东"},    {"", std::nullopt, "未知"},           {"/", std::nullopt, "未知"},
               {"D:\\", std::nullopt, "未知"},             {"/x/..", std::nullopt, "未知"}};
  for (const Case& c : cases) {
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_file_stem(c.path), c.stem) << c.path;
  }
}

}  // namespace
}  // namespace tabulane::mapping
