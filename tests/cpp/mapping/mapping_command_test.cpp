// The mapping commands on openpyxl fixtures of three layouts
// (tests/fixtures/mapping/make_fixtures.py): the rows, caps and messages of
// the column listing, the mapping, the preview and the two generating
// commands, and the result workbook as openpyxl and LibreOffice read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dispatch/dispatch.h"
#include "dispatch/reply_text.h"
#include "mapping/mapping_commands.h"
#include "mapping/mapping_engine.h"
#include "storage/temp_home.h"
#include "support/temp_dir.h"
#include "xlsx/support/readback.h"
#include "xlsx/workbook_writer.h"
#include "support/fixture_paths.h"
#include "support/folder_files.h"
#include "support/sheet_fixtures.h"

namespace tabulane::mapping {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

const fs::path kFixtures = fs::path(TABULANE_FIXTURES) / "mapping";

// The body is taken by value and moved on. A refused call comes back as a reply too, with ok
// false, so tests of bad arguments can read its failure text.
dispatch::Reply run(const char* command, Json body) { return dispatch::call_command(command, std::move(body)); }

// The whole text of a reply, byte arrays included.
std::string whole_text(dispatch::Reply reply) {
  // The reader takes the reply over and hands out its text piece by piece. A read of 0 bytes ends
  // the loop, so texts longer than the 64 KiB buffer are joined whole.
  dispatch::ReplyTextReader reader(std::move(reply));
  std::string out;
  char chunk[65536];
  while (size_t n = reader.read(chunk, sizeof chunk)) out.append(chunk, n);
  return out;
}

// For calls that must be accepted. It returns a value, so it cannot use ASSERT: a refused call
// records the failure text and gives a null Json. Refusals by the mapping itself, such as no
// readable source, still arrive here as accepted replies with a message.
Json ok_json(const char* command, Json body) {
  dispatch::Reply r = run(command, std::move(body));
  EXPECT_TRUE(r.ok) << r.failure_text();
  return r.ok ? Json::parse(whole_text(std::move(r))) : Json();
}

// Three sources giving 2, 1 and 2 rows. The third is written as a [path, sheet name] pair instead
// of an object, with blanks around the sheet name, so both spellings and the trimming are covered
// wherever this list is used.
Json sources() {
  return Json::array({{{"path", mapping_fixture("广东.xlsx")}, {"sheetName", "Sheet1"}},
                      {{"path", mapping_fixture("浙江.xlsx")}, {"sheetName", "浙江"}},
                      Json::array({mapping_fixture("汇总.xlsx"), " 江苏数据 "})});
}

// The return every layout maps onto: the source name first (the template
// has it first, headed 来源), a combined 地区 with a rule, an override for
// the 浙江 layout, a fixed 类别.
Json scheme() {
  // Each override built below starts from this pattern, so it replaces the source column for the
  // 浙江 source only; the others keep the column of the mapping itself.
  Json zhejiang = {{"patterns", {"浙江"}}};
  auto over = [&](const char* column) {
    Json o = zhejiang;
    o["sourceColumn"] = column;
    return o;
  };
  // The blanks in "姓名 " and " 来源 " are deliberate: names must match without them. 类别 has both a
  // mapping from 姓名 and a fixed value, and the expected rows hold 正式, so the fixed value wins. In
  // 地区 only 市 is labeled, which gives 市=深圳 after the separator.
  return {{"id", ""},
          {"name", "月报"},
          {"updatedAt", ""},
          {"target",
           {{"columns", {"来源", "姓名", "手机", "地区", "入职日期", "工号", "类别"}},
            {"outputHeaders", {"来源", "姓名", "手机号", "地区", "入职日期", "工号", "类别"}}}},
          {"province", {{"targetColumn", " 来源 "}}},
          {"mappings",
           {{{"targetColumn", "姓名"}, {"sourceColumn", "姓名 "}, {"overrides", {over("名字")}}},
            {{"targetColumn", "手机"}, {"sourceColumn", "手机"}, {"overrides", {over("电话号码")}}},
            {{"targetColumn", "地区"},
             {"combine", {{"separator", "-"}, {"parts", {{{"column", "省"}}, {{"column", "市"}, {"labeled", true}}}}}},
             {"transforms", {{{"type", "replace_text"}, {"from", "省"}, {"to", ""}}}},
             {"overrides", {over("地址")}}},
            {{"targetColumn", "入职日期"}, {"sourceColumn", "入职日期"}, {"overrides", {over("日期")}}},
            {{"targetColumn", "工号"}, {"sourceColumn", "工号"}},
            {{"targetColumn", "类别"}, {"sourceColumn", "姓名"}}}},
          {"fixedValues", {{"类别", "正式"}}}};
}

using Rows = std::vector<std::vector<std::string>>;

// Rows stand in source order, then sheet order. A column the source lacks gives an empty text, so
// each row keeps seven cells. 江苏数据 has no 市, and its 地区 is then the bare 江苏, without separator or
// label. Dates keep the spelling of their source.
const Rows kAllRows = {
    {"广东", "张三", "13800000001", "广东-市=深圳", "2024-03-01", "001", "正式"},
    {"广东", "李四", "13800000002", "广东-市=深圳", "2024-03-02", "002", "正式"},
    {"浙江", "王五", "13900000003", "浙江杭州市", "2024/3/5", "", "正式"},
    {"江苏数据", "赵六", "13700000004", "江苏", "", "", "正式"},
    {"江苏数据", "孙七", "", "江苏", "", "", "正式"},
};
const std::vector<std::string> kHeaders = {"来源", "姓名", "手机号", "地区", "入职日期", "工号", "类别"};
// A missing column is reported but its source still takes part. Only 工号 is named here, because the
// overrides supply the other columns under the names this layout uses.
const char* kZhejiangMissing = "浙江.xlsx · 浙江：缺少原始列「工号」，对应结果将为空或只合并已有列";
// Names come in the order of the mappings. 市 is listed although it is just one part of the
// combined 地区, whose other part is present.
const char* kJiangsuMissing = "汇总.xlsx · 江苏数据：缺少原始列「市、入职日期、工号」，对应结果将为空或只合并已有列";

TEST(MappingCommands, MapsThreeLayoutsOntoTheTarget) {
  // A header row of 0 is taken as row 1: the headers and rows are those the other tests get with
  // 1.
  Json r = ok_json("map_mapping_sources", {{"sources", sources()}, {"scheme", scheme()}, {"sourceHeaderRow", 0}});
  EXPECT_TRUE(r["success"]);
  EXPECT_EQ(r["headers"].get<std::vector<std::string>>(), kHeaders);
  EXPECT_EQ(r["rows"].get<Rows>(), kAllRows);
  EXPECT_EQ(r["totalRowCount"], 5);
  // Problems do not turn success off. All three sources count as read, and the two with missing
  // columns are listed under the summary.
  EXPECT_EQ(r["message"], std::string("已读取 3 个源表，5 行。\n部分未参与：\n- ") + kZhejiangMissing + "\n- " + kJiangsuMissing);
}

// Three ways a source can fail: no such file, no such sheet, and a path of blanks. Each gives one
// line, in source order, and none stops the others from being tried.
TEST(MappingCommands, SourcesThatCannotBeReadAreReported) {
  Json s = Json::array({{{"path", mapping_fixture("缺失.xlsx")}, {"sheetName", "Sheet1"}},
                        {{"path", mapping_fixture("汇总.xlsx")}, {"sheetName", "没有"}},
                        {{"path", " "}, {"sheetName", "x"}}});
  Json r = ok_json("map_mapping_sources", {{"sources", s}, {"scheme", scheme()}, {"sourceHeaderRow", 1}});
  EXPECT_FALSE(r["success"]);
  // The headers come from the scheme, so they are given even when no source was read.
  EXPECT_EQ(r["headers"].get<std::vector<std::string>>(), kHeaders);
  EXPECT_EQ(r["rows"], Json::array());
  EXPECT_EQ(r["message"], "没有成功读取任何源表。\n- 文件不存在：缺失.xlsx\n- 汇总.xlsx · 找不到工作表：没有\n- 存在无效的源表引用。");

  // One readable source among four is enough for success; the same three failures then become
  // notes below the count.
  Json partly = s;
  partly.push_back({{"path", mapping_fixture("汇总.xlsx")}, {"sheetName", "江苏数据"}});
  Json p = ok_json("map_mapping_sources", {{"sources", partly}, {"scheme", scheme()}, {"sourceHeaderRow", 1}});
  EXPECT_TRUE(p["success"]);
  // rfind with position 0 matches at the start only, so this checks a prefix and leaves the rest
  // of the problem list open.
  EXPECT_EQ(p["message"].get<std::string>().rfind("已读取 1 个源表，2 行。\n部分未参与：\n- 文件不存在：缺失.xlsx\n- 汇总.xlsx", 0), 0u)
      << p["message"];

  // Requests refused before any source counts. Without sources the mapping and the preview word
  // the refusal differently; without target columns they use the same text.
  struct Refusal {
    Json sources;
    Json columns;
    const char* map;
    const char* preview;
  } refusals[] = {{Json::array(), {"x"}, "请先添加至少一个源表。", "请先添加至少一个源表（文件 + 工作表）。"},
                  {sources(), Json::array(), "请先上传目标模板以确定目标列。", "请先上传目标模板以确定目标列。"}};
  for (const Refusal& c : refusals) {
    Json sc = scheme();
    sc["target"]["columns"] = c.columns;
    Json body = {{"sources", c.sources}, {"scheme", sc}, {"sourceHeaderRow", 1}};
    Json m = ok_json("map_mapping_sources", body);
    // The whole reply is compared, so an extra or missing key fails as well. The outer parentheses
    // keep the commas of the braced list from splitting the macro's arguments.
    EXPECT_EQ(m, (Json{{"success", false}, {"message", c.map}, {"headers", Json::array()}, {"rows", Json::array()}, {"totalRowCount", 0}}));
    EXPECT_EQ(ok_json("preview_mapping_merge", body)["message"], c.preview);
  }
}

// Each call has more than one thing wrong or is otherwise complete, and the text names the first
// bad argument. In the first call the scheme is no object either, yet the missing sources are what
// is reported.
TEST(MappingCommands, ArgumentsAreReadInOrder) {
  EXPECT_EQ(run("map_mapping_sources", {{"scheme", 1}}).failure_text(), "command map_mapping_sources missing required key sources");
  EXPECT_EQ(run("map_mapping_sources", {{"sources", {{{"path", "a"}}}}}).failure_text(),
            "invalid args `sources` for command `map_mapping_sources`: missing field `sheetName`");
  // The pair form of a source takes exactly a path and a sheet name; a third element is refused,
  // not ignored.
  EXPECT_EQ(run("map_mapping_sources", {{"sources", {{"a", "b", "c"}}}}).failure_text(),
            "invalid args `sources` for command `map_mapping_sources`: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(run("preview_mapping_merge", {{"sources", sources()}, {"scheme", scheme()}, {"sourceHeaderRow", 1}, {"maxRowsPerSheet", -1}})
                .failure_text(),
            "invalid args `maxRowsPerSheet` for command `preview_mapping_merge`: invalid value: integer `-1`, expected u32");
  // okCount and errors are absent too, but rows is read before them. Cells must be texts: a number
  // is not converted.
  EXPECT_EQ(run("finalize_mapping_apply", {{"headers", {"a"}}, {"rows", {{1}}}}).failure_text(),
            "invalid args `rows` for command `finalize_mapping_apply`: invalid type: integer `1`, expected a string");
}

TEST(MappingCommands, PreviewCapsRowsPerSheetAndInAll) {
  // max is what the caller asks for and per_sheet what is applied: 3 when left out, and otherwise
  // held within 1 to 20, so 0 becomes 1 and 50 becomes 20. With sheets of 2, 1 and 2 rows, a limit
  // of 1 shows 3 rows and a limit of 2 already shows all 5.
  struct Case {
    Json max;
    size_t per_sheet;
    size_t rows;
  } cases[] = {{nullptr, 3, 5}, {0, 1, 3}, {50, 20, 5}, {2, 2, 5}};
  for (const Case& c : cases) {
    Json body = {{"sources", sources()}, {"scheme", scheme()}, {"sourceHeaderRow", 1}};
    // The default is tested by leaving the key out, not by sending a null.
    if (!c.max.is_null()) body["maxRowsPerSheet"] = c.max;
    Json r = ok_json("preview_mapping_merge", body);
    EXPECT_EQ(r["rows"].size(), c.rows) << c.max;
    EXPECT_EQ(r["message"].get<std::string>(),
              "映射预览：共 7 列；已覆盖 3 个工作表，每表最多 " + std::to_string(c.per_sheet) + " 行，合计展示 " +
                  std::to_string(c.rows) + " 行（生成标准表时会处理全部数据）。\n源表处理问题：\n- " + kZhejiangMissing +
                  "\n- " + kJiangsuMissing)
        << c.max;
  }
  // A total cap of 6 with 3 per sheet over four readable sources: the last
  // two are neither read, counted nor reported.
  std::vector<SourceSheetRef> four;
  // Each of these sheets has 2 rows, so the first three reach the total of 6. The missing file at
  // the end would add a problem if it were ever reported.
  for (int i = 0; i < 4; ++i) four.push_back({mapping_fixture("gaps.xlsx"), "间隔39"});
  four.push_back({mapping_fixture("缺失.xlsx"), "x"});
  MappingScheme s;
  s.target.columns = {"姓名"};
  s.province.enabled = false;
  s.mappings = {{"姓名", "姓名", std::nullopt, {}, {}}};
  MappingOutcome capped = map_sources_to_target(four, s, 1, RowCaps{6, 3});
  EXPECT_EQ(capped.rows.size(), 6u);  // each sheet gives its 2
  EXPECT_EQ(capped.ok_count, 3u);
  EXPECT_EQ(capped.problems.size(), 0u);
  // The first sheet gives 2 rows and the second just 1 before the total of 3 is reached, so two
  // sources count as read.
  MappingOutcome tight = map_sources_to_target(four, s, 1, RowCaps{3, 3});
  EXPECT_EQ(tight.rows.size(), 3u);
  EXPECT_EQ(tight.ok_count, 2u);
  EXPECT_TRUE(tight.problems.empty());

  Json none = ok_json("preview_mapping_merge",
                      {{"sources", {{{"path", mapping_fixture("缺失.xlsx")}, {"sheetName", "a"}}}}, {"scheme", scheme()}, {"sourceHeaderRow", 1}});
  EXPECT_EQ(none["message"], "没有成功读取任何源表，无法预览。\n\n- 文件不存在：缺失.xlsx");
  // Unlike the mapping command, a preview that read nothing gives no headers.
  EXPECT_EQ(none["headers"], Json::array());
}

// Sources are read side by side: a run over many (one file several times,
// files that fail, more sources than threads) gives what mapping them one
// at a time in source order gives, and a capped run stops where that would.
TEST(MappingEngine, ManySourcesGiveWhatOneAtATimeGives) {
  auto parsed = json_to_mapping_scheme(scheme());
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const MappingScheme s = std::move(parsed).value();
  const std::vector<SourceSheetRef> kinds = {{mapping_fixture("广东.xlsx"), "Sheet1"},
                                             {mapping_fixture("浙江.xlsx"), "浙江"},
                                             {mapping_fixture("汇总.xlsx"), "江苏数据"},
                                             {mapping_fixture("缺失.xlsx"), "x"},
                                             {mapping_fixture("汇总.xlsx"), "没有"},
                                             {mapping_fixture("gaps.xlsx"), "间隔39"}};
  std::vector<SourceSheetRef> many;
  // 5 and 6 share no factor, so the steps run through the kinds as 0, 5, 4, 3, 2, 1 and start
  // again. Good and failing sources alternate, and neighbours are never the same kind.
  for (size_t i = 0; i < 41; ++i) many.push_back(kinds[(i * 5) % kinds.size()]);

  // The pairs are total and per sheet: no cap at all, a sheet cap alone, a total reached early in
  // the list, and a total reached late.
  const RowCaps cases[] = {{}, {std::nullopt, 1}, {7, 3}, {40, 2}};
  for (const RowCaps& caps : cases) {
    MappingOutcome expected;
    for (const SourceSheetRef& one : many) {
      // Checked before the source is mapped, so a failing source behind the cap leaves no problem
      // in the expected outcome. It also keeps the unsigned subtraction below from wrapping.
      if (caps.total && expected.rows.size() >= *caps.total) break;
      RowCaps left = caps;
      // left is a copy, so caps stays whole for the next source. With a total of 7 and the 2 rows
      // of the first source gathered, the second may give 5.
      if (left.total) *left.total -= expected.rows.size();
      MappingOutcome alone = map_sources_to_target({one}, s, 1, left);
      expected.headers = alone.headers;
      expected.rows.insert(expected.rows.end(), alone.rows.begin(), alone.rows.end());
      expected.problems.insert(expected.problems.end(), alone.problems.begin(), alone.problems.end());
      expected.ok_count += alone.ok_count;
    }
    MappingOutcome got = map_sources_to_target(many, s, 1, caps);
    const std::string label = std::to_string(caps.total.value_or(0)) + "/" + std::to_string(caps.per_sheet.value_or(0));
    EXPECT_EQ(got.headers, expected.headers) << label;
    EXPECT_EQ(got.rows, expected.rows) << label;
    EXPECT_EQ(got.problems, expected.problems) << label;
    EXPECT_EQ(got.ok_count, expected.ok_count) << label;
    // Two empty outcomes would agree as well; this makes sure that something was read.
    EXPECT_GT(got.ok_count, 0u) << label;
  }
}

// A whole sheet's rows are streamed, or read whole and mapped in blocks side
// by side: what either gives is what the row-by-row reading of a capped run
// gives, wherever the gaps of empty rows (rows of blanks among them) fall
// against the blocks.
TEST(MappingEngine, WholeSheetsReadInBlocksKeepWhatRowByRowReadingKeeps) {
  TempDir dir;
  const std::string path = dir.file("长表.xlsx");
  struct Layout {
    const char* sheet;
    uint32_t last_row;
    std::vector<std::pair<uint32_t, uint32_t>> empty;  // row ranges without cells
    std::vector<std::pair<uint32_t, uint32_t>> blank;  // row ranges of blank texts only
  } layouts[] = {
      {"连续", 9000, {}, {}},
      {"间隔", 9000, {{2001, 2039}, {4100, 4119}}, {{4120, 4138}}},  // gaps of 39: every row kept
      {"截断", 9000, {{3001, 3020}, {7000, 7100}}, {{3021, 3040}}},  // 40 empty rows end the sheet at 3000
      {"远处", 6000, {{5001, 5999}}, {}},                           // one row far below a long gap
  };
  {
    xlsx::NewWorkbook wb;
    for (size_t i = 0; i < std::size(layouts); ++i) {
      const Layout& l = layouts[i];
      xlsx::SheetWriter* sheet = nullptr;
      // A new workbook already holds one sheet, so the first layout renames it and the rest add
      // their own.
      if (i == 0) {
        ASSERT_TRUE(wb.rename_sheet(0, l.sheet).ok());
        sheet = &wb.sheet(0);
      } else {
        auto added = wb.add_sheet(l.sheet);
        ASSERT_TRUE(added.ok());
        sheet = *added;
      }
      const char* heads[] = {"姓名", "数量", "备注"};
      // Cells are addressed as column, then row, both counted from 1, so the headings fill row 1
      // and the data starts at row 2.
      for (uint32_t c = 0; c < 3; ++c) ASSERT_TRUE(sheet->set_text({c + 1, 1}, heads[c]).ok());
      // Both ends belong to the range: 2001 to 2039 is 39 rows.
      auto within = [](const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t r) {
        for (auto [from, to] : ranges)
          if (r >= from && r <= to) return true;
        return false;
      };
      for (uint32_t r = 2; r <= l.last_row; ++r) {
        if (within(l.empty, r)) continue;
        if (within(l.blank, r)) {
          // The row has a cell in the file but nothing except spaces in it, so it must count as
          // empty and lengthen the gap beside it.
          ASSERT_TRUE(sheet->set_text({2, r}, "  ").ok());
          continue;
        }
        ASSERT_TRUE(sheet->set_text({1, r}, "名" + std::to_string(r)).ok());
        // Every third row lacks 数量 and only every fifth has 备注, so rows differ in which cells they
        // hold. The remainder by 7 brings up the 3 that the rule below replaces, as in row 10.
        if (r % 3) { ASSERT_TRUE(sheet->set_text({2, r}, std::to_string(r % 7)).ok()); }
        if (r % 5 == 0) { ASSERT_TRUE(sheet->set_text({3, r}, " 备 " + std::to_string(r)).ok()); }
      }
    }
    ASSERT_TRUE(wb.save(path).ok());
  }
  MappingScheme s;
  s.target.columns = {"名单", "数量", "备注", "合并"};
  // The fields are target column, source column, combination and rules, then a list left empty
  // here. 合并 has no source column of its own and is built from its two parts.
  s.mappings = {{"名单", "姓名", std::nullopt, {}, {}},
                {"数量", "数量", std::nullopt, {{"replace_text", "3", "三"}}, {}},
                {"备注", "备注", std::nullopt, {}, {}},
                {"合并", "", CombineSpec{"-", {{"姓名", false}, {"数量", true}}}, {}, {}}};
  // Rows 2 to 9000 are 8999. 间隔 loses 39 + 20 + 19 = 78 of them, leaving 8921. 截断 keeps rows 2 to
  // 3000, and 远处 rows 2 to 5000, losing row 6000 behind its gap of 999.
  const size_t kept[] = {8999, 8921, 2999, 4999};
  for (size_t i = 0; i < std::size(layouts); ++i) {
    const std::vector<SourceSheetRef> one = {{path, layouts[i].sheet}};
    MappingOutcome whole = map_sources_to_target(one, s, 1);
    MappingOutcome blocks = map_sources_to_target(one, s, 1, {}, SheetReading::whole);
    // The sheet cap is far above the rows of any layout, so it cuts nothing; it is there to choose
    // the row-by-row reading that the other two are measured against.
    MappingOutcome by_rows = map_sources_to_target(one, s, 1, RowCaps{std::nullopt, 100'000});
    EXPECT_EQ(whole.rows.size(), kept[i]) << layouts[i].sheet;
    EXPECT_EQ(whole.rows, by_rows.rows) << layouts[i].sheet;
    EXPECT_EQ(blocks.rows, by_rows.rows) << layouts[i].sheet;
    EXPECT_EQ(whole.problems, by_rows.problems) << layouts[i].sheet;
  }
}

// Runs of empty rows, the source label, the header row and the transform rules, each on the
// smallest scheme that shows it.
TEST(MappingEngine, EmptyRowRunsLabelsAndRules) {
  MappingScheme s;
  s.target.columns = {"姓名", "来源工作表"};
  s.mappings = {{"姓名", "姓名", std::nullopt, {}, {}}};
  MappingOutcome gaps = map_sources_to_target({{mapping_fixture("gaps.xlsx"), "间隔39"}, {mapping_fixture("gaps.xlsx"), "间隔40"}}, s, 1);
  // The label column is named last among the target columns but comes out first. The label is on
  // without being asked for, under the name 来源工作表.
  EXPECT_EQ(gaps.headers, (std::vector<std::string>{"来源工作表", "姓名"}));
  // After 39 empty rows 乙 is still read; a run of 40 ends the sheet, so 间隔40 gives 甲 alone.
  EXPECT_EQ(gaps.rows, (Rows{{"间隔39", "甲"}, {"间隔39", "乙"}, {"间隔40", "甲"}}));
  EXPECT_EQ(gaps.ok_count, 2u);

  // The label of a default-named sheet is the file's stem, or its name.
  s.province.strip_ext = false;
  MappingOutcome named = map_sources_to_target({{mapping_fixture("广东.xlsx"), "Sheet1"}}, s, 1);
  EXPECT_EQ(named.rows[0][0], "广东.xlsx");
  // Header row 2 reads the first data row as the header: no 姓名.
  MappingOutcome low = map_sources_to_target({{mapping_fixture("广东.xlsx"), "Sheet1"}}, s, 2);
  EXPECT_EQ(low.problems, (std::vector<std::string>{"广东.xlsx · Sheet1：缺少原始列「姓名」，对应结果将为空或只合并已有列"}));
  // Of the two data rows one served as the header. The other is still given, although the only
  // mapped column is missing.
  EXPECT_EQ(low.rows.size(), 1u);

  // replace_text works from left to right without overlap: aaa with aa to b gives ba. contains_set
  // replaces the whole value on a partial match, while exact_replace needs the whole value to
  // match. An empty from changes nothing in the first two but matches an empty value in
  // exact_replace. The type is case-sensitive, and an unknown one leaves the value alone.
  struct Rule {
    const char* type;
    const char* from;
    const char* to;
    const char* value;
    const char* out;
  } rules[] = {{"replace_text", "省", "", "广东省", "广东"},       {"replace_text", "aa", "b", "aaa", "ba"},
               {"replace_text", "", "x", "abc", "abc"},          {"contains_set", "深圳", "一线", "深圳南山", "一线"},
               {"contains_set", "", "一线", "深圳", "深圳"},      {"exact_replace", "", "无", "", "无"},
               {"exact_replace", "a", "b", "ab", "ab"},          {"REPLACE_TEXT", "a", "b", "a", "a"}};
  for (const Rule& r : rules)
    EXPECT_EQ(apply_transform_rules(r.value, {{r.type, r.from, r.to}}), r.out) << r.type << r.value;
  // Rules run in order, each on the result of the one before: 广东省 becomes 广东, which the second
  // rule then matches. In the other order the result would be 广东.
  EXPECT_EQ(apply_transform_rules("广东省", {{"replace_text", "省", "", }, {"exact_replace", "广东", "粤"}}), "粤");
}

// The temporary home has no such folder until a test creates it, and its presence decides whether
// a result is saved or returned as bytes.
fs::path downloads(const tabulane::testing::TempHome& home) { return home.root() / "Downloads"; }

TEST(MappingCommands, ApplyWritesTheResultIntoDownloads) {
  tabulane::testing::TempHome home;
  fs::create_directory(downloads(home));
  Json r = ok_json("apply_mapping_merge", {{"sources", sources()}, {"scheme", scheme()}, {"sourceHeaderRow", 1}});
  ASSERT_TRUE(r["savedPath"].is_string()) << r;
  // A result arrives one way only: with a saved path there are no bytes, and without one the bytes
  // are filled in.
  EXPECT_TRUE(r["fileData"].is_null());
  const std::string saved = r["savedPath"];
  EXPECT_EQ(fs::path(saved).parent_path(), downloads(home));
  // Just the prefix is checked, as the rest of the name depends on the time.
  EXPECT_EQ(fs::path(saved).filename().string().rfind("mapped_", 0), 0u);
  EXPECT_EQ(r["message"], std::string("处理完成。\n\n成功读取源表数：3\n输出：7 列，5 行数据。\n\n源表处理问题：\n- ") + kZhejiangMissing +
                              "\n- " + kJiangsuMissing + "\n\n已保存到：" + saved);

  Json book = xlsx_test::openpyxl_dump(saved);
  ASSERT_FALSE(book.contains("error")) << book;
  const Json& sheet = book["sheets"][0];
  EXPECT_EQ(sheet["name"], "映射结果");
  const Json& cells = sheet["cells"];
  EXPECT_EQ(cells["A1"]["value"], "来源");
  EXPECT_EQ(cells["C1"]["value"], "手机号");
  EXPECT_EQ(cells["F2"]["value"], "001");
  // Type s is text. Stored as a number, 001 would lose its zeros; phone numbers are kept as text
  // in the same way.
  EXPECT_EQ(cells["F2"]["type"], "s");
  EXPECT_EQ(cells["C2"]["value"], "13800000001");
  EXPECT_EQ(cells["C2"]["type"], "s");
  EXPECT_EQ(cells["E2"]["value"], "2024-03-01");
  EXPECT_EQ(cells["E4"]["value"], "2024/3/5");
  EXPECT_FALSE(cells.contains("F4"));  // an empty text leaves the cell out

  // LibreOffice opens it and shows the same texts.
  auto csv = xlsx_test::libreoffice_csv(saved);
  ASSERT_EQ(csv.size(), 1u);
  const std::string text = csv.begin()->second;
  EXPECT_NE(text.find("广东,张三,13800000001,广东-市=深圳,2024-03-01,001,正式"), std::string::npos) << text;
  EXPECT_NE(text.find("浙江,王五,13900000003,浙江杭州市,2024/3/5,,正式"), std::string::npos) << text;

  // A second result in the same second takes the nanosecond name; the first stays.
  const std::string first_bytes = xlsx_test::read_file(saved);
  Json again = ok_json("apply_mapping_merge", {{"sources", sources()}, {"scheme", scheme()}, {"sourceHeaderRow", 1}});
  ASSERT_TRUE(again["savedPath"].is_string());
  // This holds whether or not the clock has moved to the next second, since either way the name
  // must be a new one.
  EXPECT_NE(again["savedPath"], saved);
  EXPECT_EQ(xlsx_test::read_file(saved), first_bytes);

  Json failed = ok_json("apply_mapping_merge",
                        {{"sources", {{{"path", mapping_fixture("缺失.xlsx")}, {"sheetName", "a"}}}}, {"scheme", scheme()}, {"sourceHeaderRow", 1}});
  EXPECT_EQ(failed, (Json{{"message", "没有成功读取任何源表，无法生成。\n\n- 文件不存在：缺失.xlsx"}, {"fileData", nullptr}, {"savedPath", nullptr}}));
}

TEST(MappingCommands, WithoutDownloadsTheBytesComeBackAndNothingIsCreated) {
  tabulane::testing::TempHome home;
  // The second row is shorter than the headers and the third longer. Both are accepted: the
  // message counts the 2 headers as columns, while the third row's extra text still lands in C4.
  dispatch::Reply reply = run("finalize_mapping_apply", {{"headers", {"a", "b"}}, {"rows", {{"001", ""}, {"x"}, {"1", "2", "3"}}},
                                                          {"okCount", 2}, {"errors", {"e1", "e2"}}});
  ASSERT_TRUE(reply.ok);
  Json r = Json::parse(whole_text(std::move(reply)));
  EXPECT_TRUE(r["savedPath"].is_null());
  ASSERT_TRUE(r["fileData"].is_array());
  EXPECT_FALSE(fs::exists(downloads(home)));
  EXPECT_EQ(r["message"], "处理完成。\n\n成功读取源表数：2\n输出：2 列，3 行数据。\n\n部分源表未参与：\n- e1\n- e2");
  std::vector<uint8_t> bytes = r["fileData"].get<std::vector<uint8_t>>();
  TempDir dir;
  const std::string out = dir.file("out.xlsx");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before openpyxl opens it.
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  Json cells = xlsx_test::openpyxl_dump(out)["sheets"][0]["cells"];
  EXPECT_EQ(cells["A2"]["value"], "001");
  EXPECT_FALSE(cells.contains("B2"));
  EXPECT_EQ(cells["C4"]["value"], "3");

  struct Case {
    Json headers;
    Json rows;
    const char* message;
  } cases[] = {{Json::array(), {{"x"}}, "没有表头，无法生成。"}, {{"a"}, Json::array(), "没有数据行，无法生成。"}};
  for (const Case& c : cases)
    EXPECT_EQ(ok_json("finalize_mapping_apply", {{"headers", c.headers}, {"rows", c.rows}, {"okCount", 0}, {"errors", Json::array()}}),
              (Json{{"message", c.message}, {"fileData", nullptr}, {"savedPath", nullptr}}));

  // Held until the test ends, so the calls that are meant to succeed have to come before it. Both
  // generating commands use this lock, and a busy one answers with a message instead of waiting or
  // failing.
  dispatch::BusyGuard held(mapping_output_lock);
  EXPECT_EQ(ok_json("finalize_mapping_apply", {{"headers", {"a"}}, {"rows", {{"x"}}}, {"okCount", 1}, {"errors", Json::array()}})["message"],
            "正在生成，请勿重复点击。");
  EXPECT_EQ(ok_json("apply_mapping_merge", {{"sources", sources()}, {"scheme", scheme()}, {"sourceHeaderRow", 1}})["message"],
            "正在生成，请勿重复点击。");
}

// One output column, 编号, from the source column of that name.
Json number_scheme() {
  return {{"id", ""}, {"name", "编号"}, {"updatedAt", ""}, {"target", {{"columns", {"编号"}}}},
          {"province", {{"enabled", false}}}, {"mappings", {{{"targetColumn", "编号"}, {"sourceColumn", "编号"}}}}};
}

// Sources that map to more rows than the result sheet holds: the run stops
// once they pass it, and the commands that would write them refuse them
// with the writer's text.
TEST(MappingCommands, MoreRowsThanTheResultSheetHoldsAreRefusedOnceTheyPassIt) {
  tabulane::testing::TempHome home;
  fs::create_directory(downloads(home));
  TempDir dir;
  const std::string book = dir.file("千行.xlsx");
  {
    xlsx::NewWorkbook wb;
    xlsx::SheetWriter& s = wb.sheet(0);
    ASSERT_TRUE(s.set_text({1, 1}, "编号").ok());
    // Rows 2 to 1001 make exactly 1,000 data rows, so the number of sources gives the total in
    // thousands.
    for (uint32_t r = 2; r <= 1001; ++r) ASSERT_TRUE(s.set_number({1, r}, r).ok());
    ASSERT_TRUE(wb.save(book).ok());
  }
  // 1,049 sheets of 1,000 rows: 1,049,000 rows, past the 1,048,575 below the header.
  Json many = Json::array();
  // The same sheet is listed again and again; repeated sources are not merged, which lets one
  // small file pass the limit.
  for (int i = 0; i < 1049; ++i) many.push_back({{"path", book}, {"sheetName", "Sheet1"}});
  const Json scheme = number_scheme();
  // The row named is the first that does not fit, below a header and 1,048,575 data rows, not the
  // last one the sources would have given.
  const std::string refusal = "写入文件失败：写入 xlsx 失败：行号 1048577 超出工作表范围（1–1048576）";
  Json mapped = ok_json("map_mapping_sources", {{"sources", many}, {"scheme", scheme}, {"sourceHeaderRow", 1}});
  EXPECT_EQ(mapped, (Json{{"success", false}, {"message", refusal}, {"headers", {"编号"}}, {"rows", Json::array()},
                          {"totalRowCount", 0}}));
  Json applied = ok_json("apply_mapping_merge", {{"sources", many}, {"scheme", scheme}, {"sourceHeaderRow", 1}});
  EXPECT_EQ(applied, (Json{{"message", refusal}, {"fileData", nullptr}, {"savedPath", nullptr}}));
  // The refusal must leave nothing behind, not even a partly written workbook.
  EXPECT_TRUE(fs::is_empty(downloads(home)));
  // One source fewer fits.
  many.erase(many.size() - 1);
  mapped = ok_json("map_mapping_sources", {{"sources", many}, {"scheme", scheme}, {"sourceHeaderRow", 1}});
  EXPECT_TRUE(mapped["success"]);
  // 1,048 sources of 1,000 rows stay 575 rows below the limit.
  EXPECT_EQ(mapped["totalRowCount"], 1048000);
}

// A source of more cells than the reader takes is one problem, the reader's
// text, in the preview as in the mapping of the whole sheet.
TEST(MappingCommands, ACellBombIsTheSameProblemInThePreview) {
  TempDir dir;
  const std::string bomb = dir.file("bomb.xlsx");
  zip_craft::write_file(bomb, sheet_fixtures::cell_bomb_workbook("Sheet1", {"编号"}, 2100));
  Json sources = {{{"path", bomb}, {"sheetName", "Sheet1"}}};
  const Json scheme = number_scheme();
  Json mapped = ok_json("map_mapping_sources", {{"sources", sources}, {"scheme", scheme}, {"sourceHeaderRow", 1}});
  Json previewed = ok_json("preview_mapping_merge", {{"sources", sources}, {"scheme", scheme}, {"sourceHeaderRow", 1}});
  const std::string problem = mapped["message"];
  EXPECT_NE(problem.find("单元格超过 33554432 个"), std::string::npos) << problem;
  // The first lines of the two messages differ, so the comparison starts at the first line break
  // of the mapping's text and covers everything after it.
  EXPECT_EQ(previewed["message"], "没有成功读取任何源表，无法预览。\n" + problem.substr(problem.find('\n')));
}

// The missing file added here is left out of the listing without failing it: sheetsColumns holds
// the three readable sheets only.
TEST(MappingCommands, ColumnListingTakesTheUnionInFirstSeenOrder) {
  Json s = sources();
  s.push_back({{"path", mapping_fixture("缺失.xlsx")}, {"sheetName", "x"}});
  Json r = ok_json("list_sources_columns", {{"sources", s}, {"headerRow", 1}});
  EXPECT_EQ(r["columns"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"姓名", "手机", "省", "市", "入职日期", "工号", "名字", "电话号码", "地址", "日期"}));
  EXPECT_EQ(r["outputHeaders"], r["columns"]);
  // Each letter is the column's place in the sheet where its name was first seen. The letters
  // start again at A with 名字, the first new name from the 浙江 sheet; 江苏数据 adds no new name.
  EXPECT_EQ(r["columnsMeta"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "A", "B", "C", "D"}));
  ASSERT_EQ(r["sheetsColumns"].size(), 3u);
  // The source given as a pair with a padded sheet name comes back as an object with the name
  // trimmed, and its letters count within its own sheet.
  EXPECT_EQ(r["sheetsColumns"][2], (Json{{"path", mapping_fixture("汇总.xlsx")}, {"sheetName", "江苏数据"}, {"ok", true},
                                        {"columns", {"姓名", "手机", "省"}}, {"columnsMeta", {"A", "B", "C"}}}));
}

// A source file reached by another spelling of its path, or through a link,
// is the file named before; a copy with the same bytes, or a name that
// differs only in letter case, is another file.
TEST(MappingCommands, SameFilesAreFoundHoweverThePathIsSpelled) {
  TempDir dir;
  const std::string file = dir.file("源.xlsx");
  fs::copy_file(mapping_fixture("广东.xlsx"), file);
  fs::copy_file(file, dir.file("副本.xlsx"));
  fs::create_symlink(file, dir.file("链接.xlsx"));
  // This needs a file system that tells letter case apart; elsewhere the target would already
  // exist and the copy would throw.
  fs::copy_file(file, dir.file("源.XLSX"));
  Json paths = Json::array({file, dir.path + "//源.xlsx", dir.path + "/./源.xlsx", dir.file("副本.xlsx"),
                            dir.file("链接.xlsx"), dir.file("源.XLSX"), dir.file("无.xlsx"), dir.path + "/./无.xlsx"});
  Json r = ok_json("same_mapping_files", {{"paths", paths}});
  // Each entry is the index of the first path that names the same file, or its own index if there
  // is none. The link at 4 leads back to 0, while the copies at 3 and 5 stand alone. Files that do
  // not exist are compared too, so 7 points to 6.
  EXPECT_EQ(r, (Json{{"sameAs", {0, 0, 0, 3, 0, 5, 6, 6}}}));
  EXPECT_FALSE(run("same_mapping_files", {{"paths", "x"}}).ok);
}

}  // namespace
}  // namespace tabulane::mapping
