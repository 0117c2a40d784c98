// The compare family's commands through tabulane-call: the key compare's
// reply form and argument refusals, and the two exports written to a path,
// read back by openpyxl and LibreOffice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "dispatch/dispatch.h"
#include "support/command_call.h"
#include "support/temp_dir.h"
#include "xlsx/support/readback.h"

namespace tabulane::compare {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

// tabulane-call COMMAND with `args`, in a folder of its own, with the test's
// own environment.
CommandCall call(const char* command, const Json& args) {
  TempDir dir;
  return command_call_of(run_tabulane_call(command, args.dump(), dir.path));
}

// A valid set of arguments, built anew for each caller so a test may spoil its own copy. Row 0 of
// both grids is the header. Below it key 007 stands on both sides with 100 against 150, key 2 only
// in the base and key 3 only in the compare data, which gives one Modified, one Deleted and one
// Added.
Json compare_args() {
  return Json::parse(R"({"baseData":[["工号","工资"],["007","100"],["2","200"]],
    "compareData":[["工号","工资"],["007","150"],["3","300"]],
    "keyColumns":[0],"compareColumns":[1],"matchMode":"exact","columnNames":["工号","工资"]})");
}

TEST(CompareCommand, AnswersResultsAndFourCounts) {
  const CommandCall c = call("compare_by_key_columns_command", compare_args());
  ASSERT_EQ(c.status, 0) << c.text;
  // Compared as raw text rather than parsed JSON, which also pins the order of the fields, the
  // explicit null for the side a row lacks and the empty `changes` list. The reply is one array of
  // five: the results, then the counts. The leading 0 is the count of equal rows, as no key has
  // the same values on both sides.
  EXPECT_EQ(c.text,
            R"([[{"key":"007","change_type":"Modified","base_row":["007","100"],"compare_row":["007","150"],)"
            R"("changes":[{"column":1,"column_name":"工资","base_value":"100","compare_value":"150"}]},)"
            R"({"key":"2","change_type":"Deleted","base_row":["2","200"],"compare_row":null,"changes":[]},)"
            R"({"key":"3","change_type":"Added","base_row":null,"compare_row":["3","300"],"changes":[]}],0,1,1,1])");
}

// Each case takes the valid arguments and spoils or removes a single key, so the refusal can only
// be about that key. The wanted texts name both the key and the command, and a wrong type also
// names what was found and what was expected.
TEST(CompareCommand, RefusesBadArguments) {
  const std::string cmd = "compare_by_key_columns_command";
  struct Case {
    const char* key;
    Json value;  // discarded: the key is removed
    std::string want;
  } cases[] = {
      {"baseData", Json::value_t::discarded, "command " + cmd + " missing required key baseData"},
      {"compareData", Json::parse(R"([["a",1]])"), "invalid args `compareData` for command `" + cmd + "`: invalid type: integer `1`, expected a string"},
      {"keyColumns", Json::parse("[-1]"), "invalid args `keyColumns` for command `" + cmd + "`: invalid value: integer `-1`, expected u64"},
      {"keyColumns", Json::parse("[1.5]"), "invalid args `keyColumns` for command `" + cmd + "`: invalid type: floating point `1.5`, expected u64"},
      {"compareColumns", "0", "invalid args `compareColumns` for command `" + cmd + "`: invalid type: string \"0\", expected a sequence"},
      {"matchMode", nullptr, "invalid args `matchMode` for command `" + cmd + "`: invalid type: null, expected a string"},
      {"columnNames", Json::value_t::discarded, "command " + cmd + " missing required key columnNames"},
  };
  for (const auto& c : cases) {
    Json args = compare_args();
    // The discarded value works as a mark here and is never sent. That leaves null free as a case
    // of its own: a null `matchMode` is refused for its type, while an absent `columnNames` is
    // reported as a missing key.
    if (c.value.is_discarded()) args.erase(c.key);
    else args[c.key] = c.value;
    const CommandCall got = call(cmd.c_str(), args);
    EXPECT_EQ(got.status, 1) << c.key;
    EXPECT_EQ(got.reply, c.want) << c.key;
  }
}

// A report's `results`, as objects or as arrays of field values.
Json report_results() {
  // The accepted record shapes, mixed. The first file is an object, the second an array of its
  // seven fields in order. Among the rows, one is an array and gives its change type as the map
  // {"Added":null} instead of a plain string, some leave out `base_row` or `compare_row`, and one
  // carries an unknown key, `extra`, which must not cause a refusal.
  return Json::parse(R"([
    {"file_name":"本月.xlsx","total":4,"same":1,"modified":1,"added":1,"deleted":1,"rows":[
      {"key":"007","change_type":"Modified","base_row":["007","张","100"],"compare_row":["007","张","150"],
       "changes":[{"column":2,"column_name":"工资","base_value":"100","compare_value":"150"}]},
      {"key":"8","change_type":"Same","base_row":["8","李","1"],"compare_row":["8","李","1"],"changes":[]},
      ["110105199003071234", {"Added":null}, null, null, []],
      {"key":"5","change_type":"Deleted","base_row":["5","","42"],"changes":[], "extra":1}
    ]},
    ["次月.xlsx", 1, 1, 0, 0, 0, [
      {"key":"9","change_type":"Added","compare_row":["9","钱","0012"],"changes":[]}]]
  ])");
}

// Gives null for a cell the dump does not hold. The result is a value and not const, so indexing
// it with "value" yields null again instead of throwing, and a wanted nullptr matches an absent
// cell. The `contains` check has to come first, since operator[] on a const object requires the
// key to exist.
Json cell(const Json& dump, size_t sheet, const std::string& ref) {
  const Json& cells = dump["sheets"][sheet]["cells"];
  return cells.contains(ref) ? cells[ref] : Json();
}

// The ARGB text of a solid fill, or "" both for a cell that is absent and for one without a solid
// fill, so a wanted "" means uncoloured in either case.
std::string fill_of(const Json& dump, size_t sheet, const std::string& ref) {
  const Json c = cell(dump, sheet, ref);
  // The null test must stay first: `c` is const, and a const null cannot be indexed by key.
  if (c.is_null() || c["fill"]["pattern"] != "solid") return "";
  return c["fill"]["fg"]["rgb"].get<std::string>();
}

// Row 1 is the legend, row 2 the header, and the changes follow from row 3. File, key and change
// type take A to C; after them each data column k takes two sheet columns, the base value and then
// the compare value. Column 2, the salary, therefore sits in H and I, and column 1 of the base
// side in F.
TEST(ReportExport, WritesLegendHeaderAndOneColouredLinePerChange) {
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string out = dir + "/报告.xlsx";
  // Row 4 of the first result was added: its compare row is given here.
  Json results = report_results();
  // This row is in array form, so its fields go by position: key, change type, base row, compare
  // row, changes. Index 3 is the compare row, null until here.
  results[0]["rows"][2][3] = {"110105199003071234", "王", "7"};
  // The expected lines below all come from `results`; `baseFile` is only a placeholder text here.
  const CommandCall c = call("export_diff_to_excel_command",
                        {{"baseFile", "x"}, {"results", results}, {"columnNames", {"工号", "姓名", "工资"}}, {"outputPath", out}});
  ASSERT_EQ(c.status, 0) << c.text;
  EXPECT_EQ(c.text, "null");

  const Json d = xlsx_test::openpyxl_dump(out);
  ASSERT_FALSE(d.contains("error")) << d.dump();
  ASSERT_EQ(d["sheets"].size(), 1u);
  EXPECT_EQ(d["sheets"][0]["name"], "差异结果");
  struct Want {
    const char* ref;
    // Json rather than text because the key column holds numbers where no digit is lost: key "5"
    // reads back as the number 5 and "9" as 9, while "007" and the 18-digit key stay text. Data
    // columns stay text throughout, so D5 is "5" beside the number in B5.
    Json value;
    const char* fill;
  } wants[] = {
      {"A1", "图例", ""}, {"B1", "修改", "FFFFF3C7"}, {"C1", "新增", "FFDCFCE7"}, {"D1", "删除", "FFFEE2E2"},
      {"A2", "对比文件", "FFF1F5F9"}, {"B2", "关键值", "FFF1F5F9"}, {"C2", "变化类型", "FFF1F5F9"},
      {"D2", "工号(原)", "FFF1F5F9"}, {"E2", "工号(新)", "FFF1F5F9"}, {"H2", "工资(原)", "FFF1F5F9"},
      {"I2", "工资(新)", "FFF1F5F9"},
      // Modified: the changed column yellow on both sides, the others plain.
      {"A3", "本月.xlsx", ""}, {"B3", "007", ""}, {"C3", "修改", "FFFFF3C7"},
      {"D3", "007", ""}, {"E3", "007", ""}, {"H3", "100", "FFFFF3C7"}, {"I3", "150", "FFFFF3C7"},
      // Same takes no line; Added: compare values green, the key kept whole.
      {"B4", "110105199003071234", ""}, {"C4", "新增", "FFDCFCE7"}, {"E4", "110105199003071234", "FFDCFCE7"},
      {"I4", "7", "FFDCFCE7"},
      // Deleted: a red band across the base row, its empty cell included.
      {"B5", 5, ""}, {"C5", "删除", "FFFEE2E2"}, {"D5", "5", "FFFEE2E2"}, {"H5", "42", "FFFEE2E2"},
      {"A6", "次月.xlsx", ""}, {"B6", 9, ""}, {"I6", "0012", "FFDCFCE7"},
  };
  for (const auto& w : wants) {
    EXPECT_EQ(cell(d, 0, w.ref)["value"], w.value) << w.ref;
    EXPECT_EQ(fill_of(d, 0, w.ref), w.fill) << w.ref;
  }
  EXPECT_EQ(cell(d, 0, "F5")["fill"]["fg"]["rgb"], "FFFEE2E2");  // the empty 姓名 of the deleted row
  // Two rows of legend and header, three changes from the first file and one from the second: 2 +
  // 3 + 1 = 6. A line for the Same row would make it 7.
  EXPECT_EQ(d["sheets"][0]["max_row"], 6);

  // LibreOffice opens it and shows the same lines.
  const auto csv = xlsx_test::libreoffice_csv(out);
  ASSERT_EQ(csv.size(), 1u);
  const std::string text = csv.begin()->second;
  // All 18 digits in the CSV show that the key was stored as text; a double cannot hold that many
  // exactly.
  EXPECT_NE(text.find("本月.xlsx,110105199003071234,新增"), std::string::npos) << text;
  EXPECT_NE(text.find("次月.xlsx,9,新增"), std::string::npos) << text;
  // A failed ASSERT returns from the test at once, so the folder is removed here only when the
  // ones above held.
  fs::remove_all(dir);
}

// A file whose rows are all Same adds nothing below row 2. The column names are empty too, yet C2
// still has its title: the first three header cells do not depend on `columnNames`.
TEST(ReportExport, OnlySameRowsGiveLegendAndHeaderAlone) {
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string out = dir + "/r.xlsx";
  const Json results = Json::parse(R"([{"file_name":"f","total":1,"same":1,"modified":0,"added":0,"deleted":0,
      "rows":[{"key":"1","change_type":"Same","base_row":["1"],"compare_row":["1"],"changes":[]}]}])");
  ASSERT_EQ(call("export_diff_to_excel_command", {{"baseFile", ""}, {"results", results}, {"columnNames", Json::array()}, {"outputPath", out}}).status, 0);
  const Json d = xlsx_test::openpyxl_dump(out);
  EXPECT_EQ(d["sheets"][0]["max_row"], 2);
  EXPECT_EQ(cell(d, 0, "C2")["value"], "变化类型");
  fs::remove_all(dir);
}

TEST(ReportExport, RefusesMalformedRecordsBeforeWriting) {
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string out = dir + "/r.xlsx";
  const std::string pre = "invalid args `results` for command `export_diff_to_excel_command`: ";
  const Json row = Json::parse(R"({"key":"1","change_type":"Same","changes":[]})");
  // Wraps one row in an otherwise well-formed file record, so that only the row can be at fault.
  // In the inner braces `{r}` becomes a one-element array, except when `r` is itself a two-element
  // array starting with a string: the JSON library reads a list of such pairs as an object. The
  // array rows passed here have four or six elements.
  auto file_with = [&](const Json& r) {
    return Json::array({{{"file_name", "f"}, {"total", 0}, {"same", 0}, {"modified", 0}, {"added", 0}, {"deleted", 0}, {"rows", {r}}}});
  };
  struct Case {
    Json results;
    // The text after the shared prefix. For array forms the length is checked against the number
    // of fields, 7 for a file, 5 for a row and 4 for a change, so ["1","Same",null,null] gives
    // "invalid length 4". A row with too many elements gets a different message, as the
    // six-element one shows.
    std::string want;
  } cases[] = {
      {file_with(Json::parse(R"({"key":"1","change_type":"same","changes":[]})")),
       "unknown variant `same`, expected one of `Modified`, `Added`, `Deleted`, `Same`"},
      {file_with(Json::parse(R"({"key":"1","change_type":{"Same":null,"Added":null},"changes":[]})")),
       "invalid value: map, expected map with a single key"},
      {file_with(Json::parse(R"({"key":"1","change_type":{"Same":1},"changes":[]})")),
       "invalid type: integer `1`, expected unit variant"},
      {file_with(Json::parse(R"({"key":"1","change_type":3,"changes":[]})")),
       "invalid type: integer `3`, expected enum ChangeType"},
      {file_with(Json::parse(R"({"key":"1","change_type":"Same"})")), "missing field `changes`"},
      {file_with(Json::parse(R"(["1","Same",null,null])")), "invalid length 4, expected struct RowDiffResult with 5 elements"},
      {file_with(Json::parse(R"(["1","Same",null,null,[],1])")), "invalid length 6, expected fewer elements in array"},
      {file_with(Json::parse(R"({"key":"1","change_type":"Same","changes":[[1,"a","b"]]})")),
       "invalid length 3, expected struct CellChange with 4 elements"},
      {file_with(Json::parse(R"({"key":"1","change_type":"Same","changes":[{"column":-1,"column_name":"a","base_value":"","compare_value":""}]})")),
       "invalid value: integer `-1`, expected u64"},
      {file_with(Json::parse(R"({"key":"1","change_type":"Same","changes":["x"]})")),
       "invalid type: string \"x\", expected struct CellChange"},
      {Json::array({Json::array({"f", 0, 0, 0, 0, 0})}), "invalid length 6, expected struct FileDiffResult with 7 elements"},
      {Json::array({7}), "invalid type: integer `7`, expected struct FileDiffResult"},
      {Json::array({{{"file_name", "f"}, {"total", 0}, {"same", 0}, {"modified", 0}, {"added", 0}, {"deleted", 0}, {"rows", {5}}}}),
       "invalid type: integer `5`, expected struct RowDiffResult"},
  };
  for (const auto& c : cases) {
    const CommandCall got = call("export_diff_to_excel_command",
                            {{"baseFile", ""}, {"results", c.results}, {"columnNames", Json::array()}, {"outputPath", out}});
    EXPECT_EQ(got.status, 1) << c.want;
    EXPECT_EQ(got.reply, pre + c.want);
  }
  (void)row;
  // Every case named the same output path, so one look after the loop shows that no refusal left a
  // file behind.
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(dir);
}

// Callers may write a tiny grid in braces: {{"1"}} is one row with one cell. A single row of two
// strings in that form would be read as an object with one key, so wider grids are better parsed
// from JSON text.
Json pair_args(Json a, Json b, std::string left, std::string right, std::string out) {
  return {{"rowsA", std::move(a)}, {"rowsB", std::move(b)}, {"nameLeft", left}, {"nameRight", right}, {"outputPath", out}};
}

// The data sheets have no legend or extra header above them, so grid position and cell reference
// match: `a[2][1]`, "20", is B3 on sheet 1, and its counterpart "21" is B3 on sheet 2. The legend
// sheet takes its name first, which is why two sides wished under that same name end up with _2
// and _3.
TEST(PairExport, LegendThenBothSidesColouredFromA1) {
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string out = dir + "/差异结果.xlsx";
  const Json a = Json::parse(R"([["编号","金额","备注"],["1","10","a\u00a0"],["2","20","Ab"],["3","", "x"],["4","9"]])");
  const Json b = Json::parse(R"([["编号","金额","备注"],["1","10","a"],["2","21","ab"],["3","5",""],["4","9"],["5","\u200b","新"]])");
  const CommandCall c = call("export_diff_pair_to_excel_command", pair_args(a, b, "说明", "说明", out));
  ASSERT_EQ(c.status, 0) << c.text;

  const Json d = xlsx_test::openpyxl_dump(out);
  ASSERT_FALSE(d.contains("error")) << d.dump();
  ASSERT_EQ(d["sheets"].size(), 3u);
  EXPECT_EQ(d["sheets"][0]["name"], "说明");
  EXPECT_EQ(d["sheets"][1]["name"], "说明_2");
  EXPECT_EQ(d["sheets"][2]["name"], "说明_3");
  struct Legend {
    const char* ref;
    const char* text;
    const char* fill;
  } legend[] = {
      {"A1", "说明", ""},
      {"A2", "本工作簿含两张对比表：「原来的」与「要对比的」。单元格底色含义如下：", ""},
      {"A4", "颜色", "FFF1F5F9"}, {"B4", "含义", "FFF1F5F9"},
      {"A5", "黄", "FFFFF3C7"}, {"B5", "两边都有，但值不同", ""},
      {"A6", "红", "FFFEE2E2"}, {"B6", "仅「原来的」有，或对比侧缺失", ""},
      {"A7", "绿", "FFDCFCE7"}, {"B7", "仅「要对比的」有（新增）", ""},
      {"A9", "提示：数据表从第 1 行开始，与源表行列对齐，便于对照。", ""},
  };
  for (const auto& l : legend) {
    EXPECT_EQ(cell(d, 0, l.ref)["value"], l.text) << l.ref;
    EXPECT_EQ(fill_of(d, 0, l.ref), l.fill) << l.ref;
  }
  // Row 3 separates the introduction from the colour table and has no cell in the dump.
  EXPECT_TRUE(cell(d, 0, "A3").is_null());

  // `base` is looked up on sheet 1 and `cmp` on sheet 2. A cell empty on one side still gets its
  // colour there: B4 has no value on the base sheet but is red, while the compare sheet shows "5"
  // on green. Emptiness is judged after normalising, yet the raw text is what gets written, so B6
  // keeps its zero-width space and stays uncoloured.
  struct Pos {
    const char* ref;
    Json base, cmp;
    const char* base_fill;
    const char* cmp_fill;
  } pos[] = {
      {"A1", "编号", "编号", "", ""},
      {"C2", "a\u00a0", "a", "", ""},                    // a trailing no-break space is no difference
      {"B3", "20", "21", "FFFFF3C7", "FFFFF3C7"},
      {"C3", "Ab", "ab", "FFFFF3C7", "FFFFF3C7"},        // letter case is
      {"B4", nullptr, "5", "FFFEE2E2", "FFDCFCE7"},      // only the compare side
      {"C4", "x", nullptr, "FFFEE2E2", "FFFEE2E2"},      // only the base side
      {"B6", nullptr, "\u200b", "", ""},                 // a zero-width space alone counts as empty
      {"C6", nullptr, "新", "FFFEE2E2", "FFDCFCE7"},     // an extra compare row
  };
  for (const auto& p : pos) {
    EXPECT_EQ(cell(d, 1, p.ref)["value"], p.base) << p.ref;
    EXPECT_EQ(cell(d, 2, p.ref)["value"], p.cmp) << p.ref;
    EXPECT_EQ(fill_of(d, 1, p.ref), p.base_fill) << p.ref;
    EXPECT_EQ(fill_of(d, 2, p.ref), p.cmp_fill) << p.ref;
  }
  // Values are text even where they look like numbers.
  EXPECT_EQ(cell(d, 1, "B2")["type"], "s");

  const auto csv = xlsx_test::libreoffice_csv(out);
  ASSERT_EQ(csv.size(), 3u);
  // The compare row ["3","5",""] reads as "3,5,": its empty third cell keeps its place.
  EXPECT_NE(csv.at("说明_3").find("3,5,"), std::string::npos) << csv.at("说明_3");
  fs::remove_all(dir);
}

TEST(PairExport, SheetNamesAreCleanedCutAndDistinctWithoutRegardToCase) {
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string out = dir + "/p.xlsx";
  const std::string forty = "月度/工资:" + std::string(40, 'x');
  ASSERT_EQ(call("export_diff_pair_to_excel_command", pair_args({{"1"}}, {{"2"}}, forty, "'Q1'", out)).status, 0);
  Json d = xlsx_test::openpyxl_dump(out);
  // The slash and the colon each turn into a middle dot, which makes six characters before the
  // x's. The limit of 31 then leaves room for 25 of the 40.
  EXPECT_EQ(d["sheets"][1]["name"], "月度·工资·" + std::string(25, 'x'));
  EXPECT_EQ(d["sheets"][2]["name"], "Q1");
  ASSERT_EQ(call("export_diff_pair_to_excel_command", pair_args({{"1"}}, {{"2"}}, "data · A", "DATA · a", out)).status, 0);
  d = xlsx_test::openpyxl_dump(out);
  EXPECT_EQ(d["sheets"][2]["name"], "DATA · a_2");
  fs::remove_all(dir);
}

// One target goes through the failures first and the success last, because "old bytes" must still
// be there after each refusal. The lock file has to be gone before the final export, or that one
// would be refused as well.
TEST(PairExport, ReplacesAFileOnlyWhole) {
  const std::string dir = xlsx_test::make_temp_dir();
  const std::string out = dir + "/p.xlsx";
  xlsx_test::write_file(out, "old bytes");
  // Nothing to write: the old file stays as it was.
  for (const Json& empty : {Json::array(), Json::parse(R"([[],[]])")}) {
    // Both forms of nothing are refused alike: no rows at all, and rows that hold no cells.
    const CommandCall c = call("export_diff_pair_to_excel_command", pair_args(empty, empty, "a", "b", out));
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.reply, "无数据可导出");
  }
  EXPECT_EQ(xlsx_test::read_file(out), "old bytes");
  // A cell the writer refuses (over 32,767 characters) fails before the file is touched.
  const CommandCall big = call("export_diff_pair_to_excel_command", pair_args({{std::string(40000, 'x')}}, {{"1"}}, "a", "b", out));
  EXPECT_EQ(big.status, 1);
  EXPECT_EQ(xlsx_test::read_file(out), "old bytes");
  // An office lock file beside it: held open, not replaced.
  xlsx_test::write_file(dir + "/.~lock.p.xlsx#", "lock");
  const CommandCall held = call("export_diff_pair_to_excel_command", pair_args({{"1"}}, {{"2"}}, "a", "b", out));
  EXPECT_EQ(held.status, 1);
  // rfind with position 0 tests how the text begins; the reason after the prefix is left open.
  EXPECT_EQ(held.reply.get<std::string>().rfind("写入文件失败：", 0), 0u) << held.text;
  EXPECT_EQ(xlsx_test::read_file(out), "old bytes");
  fs::remove(dir + "/.~lock.p.xlsx#");
  // Written: the whole new workbook replaces it, and no temporary file is left.
  ASSERT_EQ(call("export_diff_pair_to_excel_command", pair_args({{"1"}}, {{"2"}}, "a", "b", out)).status, 0);
  EXPECT_EQ(xlsx_test::openpyxl_dump(out)["sheets"].size(), 3u);
  // The lock file was removed above, so the workbook must be the only regular file; a leftover
  // temporary file would make it two.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  fs::remove_all(dir);
}

// The reply ends with the system's own reason and error number. A missing parent folder and an
// empty path both give number 2, and a path that is itself a folder gives 21.
TEST(PairExport, WriteFailures) {
  const std::string dir = xlsx_test::make_temp_dir();
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {dir + "/missing/p.xlsx", "写入文件失败：No such file or directory (os error 2)"},
      {dir, "写入文件失败：Is a directory (os error 21)"},
      {"", "写入文件失败：No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const CommandCall got = call("export_diff_pair_to_excel_command", pair_args({{"1"}}, {{"2"}}, "a", "b", c.path));
    EXPECT_EQ(got.status, 1) << c.path;
    EXPECT_EQ(got.reply, c.want) << c.path;
  }
  // The export must not create missing parent folders on its way to failing.
  EXPECT_FALSE(fs::exists(dir + "/missing"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tabulane::compare
