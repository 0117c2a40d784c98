// Workbooks as other writers leave them (tests/fixtures/writers, made by
// make_writers.py from openpyxl's output), and crafted ones that cost far
// more to read than their size: literal CR LF line breaks, folder entries,
// a package relationship part failing its checksum, a password-protected
// workbook, an old compound file, cells pointing at one long shared string.
// Each is read, listed, previewed, merged or edited as the commands do, and
// what the commands write is read back by openpyxl.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/child_run.h"
#include "support/temp_dir.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_listing.h"
#include "workbook/single_preview.h"
#include "xlsx/editor.h"
#include "xlsx/support/craft_workbook.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
namespace wbk = tabulane::workbook;
using Json = nlohmann::json;

std::string writers_fixture(const std::string& name) { return std::string(TABULANE_FIXTURES) + "/writers/" + name; }

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

long max_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// openpyxl's view of a written workbook: the values of its first sheet and
// the names of its zip entries.
Json read_back(const std::string& workbook, const std::string& dir) {
  const std::string out = dir + "/read_back.json";
  const std::string cmd =
      "/usr/bin/python3 -c 'import json,sys,zipfile; from openpyxl import load_workbook; "
      "ws = load_workbook(sys.argv[1]).worksheets[0]; "
      "print(json.dumps({\"values\": [[c.value for c in r] for r in ws.iter_rows()], "
      "\"entries\": zipfile.ZipFile(sys.argv[1]).namelist()}, ensure_ascii=False))' '" +
      workbook + "' > '" + out + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << workbook;
  return Json::parse(file_bytes(out));
}

Json folder_entries(const Json& entries) {
  Json out = Json::array();
  for (const auto& e : entries)
    if (!e.get<std::string>().empty() && e.get<std::string>().back() == '/') out.push_back(e);
  return out;
}

const Json kCrlfRow = Json::array({"第一行\n第二行", "x\ry", "a\rb", "甲\n乙"});

TEST(OtherWriters, LiteralLineBreaksShowAsOneLineFeed) {
  auto preview = wbk::preview_single_excel(writers_fixture("crlf.xlsx"), "备注", 1, 200);
  ASSERT_TRUE(preview.ok()) << preview.error();
  ASSERT_EQ(preview->rows.size(), 2u);
  EXPECT_EQ(Json(preview->rows[1]), kCrlfRow);
}

// A cell read with a literal CR LF is written back with the one line feed it
// showed, never with a carriage return the source did not hold; the real
// carriage returns stay, written as Excel writes one ("_x000D_", which
// openpyxl leaves as it stands). No output lists folder entries, though the
// source does.
TEST(OtherWriters, MergeAndReplaceWriteBackWhatTheCellsShowed) {
  TempDir dir;
  fs::create_directories(dir.file("Downloads"));
  const std::string source = dir.file("crlf.xlsx");
  fs::copy_file(writers_fixture("crlf.xlsx"), source);
  {
    const Json args = {{"paths", {source}}, {"selectedFiles", nullptr}, {"includeSource", false}, {"headerRow", 1}};
    ChildRun merge = run_tabulane_call("merge_excel", args.dump(), dir.path, dir.path);
    ASSERT_EQ(merge.status, 0) << merge.out;
    const std::string merged = dir.file("Downloads/merged.xlsx");
    ASSERT_TRUE(fs::exists(merged)) << merge.out;
    const Json back = read_back(merged, dir.path);
    EXPECT_EQ(back["values"][1], Json::array({"第一行\n第二行", "x_x000D_y", "a_x000D_b", "甲\n乙"}));
    EXPECT_EQ(folder_entries(back["entries"]), Json::array());
  }
  {
    const std::string output = dir.file("replaced.xlsx");
    const Json args = {{"path", source},
                       {"sheetNames", {"备注"}},
                       {"rules", Json::array({{{"find", "第一行"}, {"replace", "首行"}}, {{"find", "甲"}, {"replace", "丙"}}})},
                       {"mode", "partial"},
                       {"scope", Json::object()},
                       {"outputPath", output}};
    ChildRun replace = run_tabulane_call("apply_batch_replace", args.dump(), dir.path, dir.path);
    ASSERT_EQ(replace.status, 0) << replace.out;
    const Json back = read_back(output, dir.path);
    // The cells left alone keep their bytes.
    EXPECT_EQ(back["values"][1], Json::array({"首行\n第二行", "x\ry", "a_x000D_b", "丙\n乙"}));
    EXPECT_EQ(folder_entries(back["entries"]), Json::array());
    // The edited copy keeps every part of the source, and only its parts.
    Json parts = Json::array();
    const Json source_back = read_back(source, dir.path);
    for (const auto& e : source_back["entries"])
      if (e.get<std::string>().back() != '/') parts.push_back(e);
    EXPECT_EQ(back["entries"], parts);
  }
}

TEST(OtherWriters, APasswordProtectedWorkbookIsSaidToBeOneWhereverItIsOpened) {
  const std::string encrypted = writers_fixture("encrypted.xlsx");
  const std::string text = "文件已加密（受密码保护），请先在 Excel 中取消密码后再试。";
  EXPECT_EQ(wbk::list_excel_sheets(encrypted).error(), encrypted + ": " + text);
  EXPECT_EQ(wbk::preview_single_excel(encrypted, "数据", 1, 200).error(), encrypted + ": " + text);
  EXPECT_EQ(wbk::open_workbook_checked(encrypted).error(), encrypted + ": " + text);
  EXPECT_EQ(xlsx::WorkbookEditor::open_path(encrypted).error(), text);
  EXPECT_EQ(xlsx::Workbook::open_bytes(file_bytes(encrypted)).error(), text);
  // An old .xls under an .xlsx name keeps its own texts.
  const std::string old_book = writers_fixture("old_compound.xlsx");
  EXPECT_EQ(wbk::list_excel_sheets(old_book).error(), old_book + ": 找不到 ZIP 目录（可能不是 xlsx）");
  EXPECT_EQ(wbk::open_workbook_checked(old_book).error(),
            old_book + ": 不是有效的 xlsx 文件（可能是加密的工作簿或旧版 .xls 文件）");
  // The merge names it with its problem and goes on.
  TempDir dir;
  const Json args = {{"paths", {encrypted}}, {"selectedFiles", nullptr}, {"includeSource", false}, {"headerRow", 1}};
  ChildRun preview = run_tabulane_call("preview_merge_excel", args.dump(), dir.path, dir.path);
  ASSERT_EQ(preview.status, 0) << preview.out;
  EXPECT_EQ(Json::parse(preview.out)["errors"], Json::array({encrypted + ": " + text}));
}

TEST(OtherWriters, TheSheetListingRefusesAPackageThatFailsItsChecksumAsThePreviewDoes) {
  const std::string damaged = writers_fixture("rels_bad_crc.xlsx");
  const std::string text = damaged + ": _rels/.rels: 校验和错误，文件已损坏";
  EXPECT_EQ(wbk::preview_single_excel(damaged, "数据", 1, 200).error(), text);
  EXPECT_EQ(wbk::list_excel_sheets(damaged).error(), text);

  // The workbook part is checked the same way; the names of an intact one
  // are listed as before.
  TempDir dir;
  auto wb = zip_craft::stored("xl/workbook.xml", "<workbook><sheets><sheet name=\"s\"/></sheets></workbook>");
  zip_craft::write_file(dir.file("good.xlsx"), zip_craft::build({wb}));
  EXPECT_EQ(*wbk::list_excel_sheets(dir.file("good.xlsx")), std::vector<std::string>{"s"});
  // Relationships in a compression the listing does not inflate are left to
  // the reader.
  auto other_method = zip_craft::stored("_rels/.rels", "BZh9");
  other_method.method = 12;
  zip_craft::write_file(dir.file("bzip2_rels.xlsx"), zip_craft::build({other_method, wb}));
  EXPECT_EQ(*wbk::list_excel_sheets(dir.file("bzip2_rels.xlsx")), std::vector<std::string>{"s"});
  wb.crc ^= 1;
  zip_craft::write_file(dir.file("bad.xlsx"), zip_craft::build({wb}));
  EXPECT_EQ(wbk::list_excel_sheets(dir.file("bad.xlsx")).error(),
            dir.file("bad.xlsx") + ": xl/workbook.xml: 校验和错误，文件已损坏");
}

// `cells` cells in rows of 24, each pointing at the one shared string of
// `mib` MiB.
std::string long_string_references(uint32_t cells, uint32_t mib) {
  std::string sst = "<sst><si><t>" + std::string(size_t(mib) << 20, 'x') + "</t></si></sst>";
  std::string data;
  for (uint32_t i = 0; i < cells; ++i) {
    if (i % 24 == 0) data += (i ? "</row><row r=\"" : "<row r=\"") + std::to_string(i / 24 + 1) + "\">";
    data += "<c t=\"s\"><v>0</v></c>";
  }
  data += "</row>";
  return craft::workbook({craft::sheet("s", craft::sheet_xml(data))}, {}, sst);
}

// Text reached through the shared-string table counts as the sheet's text,
// and the preview's reply has a bound of its own.
TEST(OtherWriters, TextReferencedThroughSharedStringsIsBounded) {
  TempDir dir;
  struct Case {
    uint32_t cells, mib;
    std::string refusal;  // after "{path}: "
  } cases[] = {
      // 12,000 references to one 1 MiB entry: 12 GB of text in a small file.
      {12'000, 1, "xl/worksheets/sheet1.xml: 工作表的文本（含所引用的共享字符串）超过 512 MiB，超出读取上限，文件可能已损坏或被篡改"},
      // Within what a sheet may hold, past what one reply may carry.
      {40, 1, "预览的内容超过 32 MiB，超出回复上限，文件可能已损坏或被篡改"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    const std::string path = dir.file("refs.xlsx");
    zip_craft::write_file(path, long_string_references(c.cells, c.mib));
    EXPECT_LT(fs::file_size(path), 200'000u);
    const long before = max_rss_mib();
    auto preview = wbk::preview_single_excel(path, "s", 1, 500);
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(preview.error(), path + ": " + c.refusal);
    EXPECT_LT(max_rss_mib() - before, 512);
  }
  // The reader refuses the first case whoever asks.
  auto book = xlsx::Workbook::open_bytes(long_string_references(12'000, 1));
  ASSERT_TRUE(book.ok()) << book.error();
  EXPECT_FALSE(book->sheet(0).ok());
  // A few references to a long entry read as before.
  auto few = wbk::preview_single_excel((zip_craft::write_file(dir.file("few.xlsx"), long_string_references(3, 1)),
                                        dir.file("few.xlsx")),
                                       "s", 1, 500);
  ASSERT_TRUE(few.ok()) << few.error();
  EXPECT_EQ(few->rows.at(0).at(2).size(), size_t{1} << 20);
}

}  // namespace
