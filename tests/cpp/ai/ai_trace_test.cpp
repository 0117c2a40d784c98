// The trace and diagnostics commands: both trace files take every line as
// one line, with keys masked; the files stay bounded; "ai-debug.json" holds
// the last export; and when neither file can be written the page hears so.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ai/ai_key_scrub.h"
#include "ai/ai_trace.h"
#include "common/utf8.h"
#include "dispatch/dispatch.h"
#include "storage/temp_home.h"

#include "support/folder_files.h"

namespace tabulane::ai {
namespace {

namespace fs = std::filesystem;
using dispatch::Json;

TEST(AiTrace, PageLinesGoToBothFilesAsOneLineWithKeysMasked) {
  tabulane::testing::TempHome home;
  remember_api_key("sk-trace-secret-0123456789");
  dispatch::Reply r = dispatch::call_command(
      "append_ai_log", Json{{"line", "runChat error 密钥 sk-trace-secret-0123456789 无效\nsecond\r\nthird"}});
  ASSERT_TRUE(r.ok) << r.failure_text();
  EXPECT_EQ(r.json, "null");
  write_ai_debug_log("ai_chat_completion start model=m msgs=1");
  for (const fs::path& file : {home.data_folder() / "ai-debug.log", home.data_folder() / "logs" / "ai-debug.log"}) {
    const std::string text = folder_files::slurp(file);
    std::istringstream lines(text);
    std::string first, second, rest;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, rest)) << text;
    const size_t space = first.find(' ');
    ASSERT_NE(space, std::string::npos);
    EXPECT_GT(std::stoull(first.substr(0, space)), 1600000000000u);
    EXPECT_EQ(first.substr(space + 1), "runChat error 密钥 sk-tra…6789 无效 second  third") << file;
    EXPECT_EQ(second.substr(second.find(' ') + 1), "[backend] ai_chat_completion start model=m msgs=1");
  }
}

TEST(AiTrace, TheFilesStayBounded) {
  tabulane::testing::TempHome home;
  const std::string line(1000, 'x');
  const fs::path file = home.data_folder() / "ai-debug.log";
  fs::create_directories(home.data_folder());
  std::ofstream(file, std::ios::binary) << std::string(kTraceFileBound - 500, 'o');
  ASSERT_TRUE(dispatch::call_command("append_ai_log", Json{{"line", line}}).ok);
  EXPECT_LT(fs::file_size(file), 2000u);
  EXPECT_EQ(fs::file_size(fs::path(file.string() + ".1")), kTraceFileBound - 500);
  EXPECT_NE(folder_files::slurp(file).find(line), std::string::npos);
}

TEST(AiTrace, NoFileReachableFailsTheCall) {
  tabulane::testing::TempHome home;
  fs::create_directories(home.data_folder() / "logs");
  // Folders where the files should be: neither can be opened for appending.
  fs::create_directories(home.data_folder() / "ai-debug.log");
  fs::create_directories(home.data_folder() / "logs" / "ai-debug.log");
  EXPECT_EQ(dispatch::call_command("append_ai_log", Json{{"line", "x"}}).failure_text(), "无法写入日志");
  write_ai_debug_log("never fails");
}

TEST(AiTrace, TheDiagnosticsFileHoldsTheLastExportWithKeysMasked) {
  tabulane::testing::TempHome home;
  remember_api_key("sk-debug-secret-0123456789");
  dispatch::Reply a = dispatch::call_command("save_ai_debug", Json{{"content", "first"}});
  dispatch::Reply b = dispatch::call_command("save_ai_debug", Json{{"content", "{\"k\":\"sk-debug-secret-0123456789\"}"}});
  ASSERT_TRUE(a.ok && b.ok) << a.failure_text() << b.failure_text();
  EXPECT_EQ(a.json, b.json);
  const fs::path file = home.data_folder() / "ai-debug.json";
  EXPECT_EQ(Json::parse(a.json).get<std::string>(), file.string());
  EXPECT_EQ(folder_files::slurp(file), "{\"k\":\"sk-deb…6789\"}");
  EXPECT_EQ(dispatch::call_command("is_debug_build", Json::object()).json, "false");
}

TEST(AiTrace, WithAnyKeyTheDiagnosticsStayJsonAndTheTracesReadable) {
  tabulane::testing::TempHome home;
  // A placeholder key that equals a literal, and one of eight digits that
  // equals a number of the document as well as standing in its texts.
  remember_api_key("true");
  remember_api_key("12345678");
  const std::string doc =
      "{\n  \"config\": {\n    \"ready\": true,\n    \"maxTokens\": 12345678\n  },\n"
      "  \"lastAi\": {\n    \"error\": \"key 12345678 refused\\n\\\"12345678\\\"\",\n"
      "    \"note\": \"construe\"\n  },\n  \"12345678\": [true, \"a12345678\"]\n}";
  ASSERT_TRUE(Json::accept(doc)) << doc;
  ASSERT_TRUE(dispatch::call_command("save_ai_debug", Json{{"content", doc}}).ok);
  const std::string saved = folder_files::slurp(home.data_folder() / "ai-debug.json");
  ASSERT_TRUE(Json::accept(saved)) << saved;
  Json expected = Json::parse(doc);
  expected["lastAi"]["error"] = "key *** refused\n\"***\"";
  expected.erase("12345678");
  expected["***"] = Json::array({true, "a12345678"});
  EXPECT_EQ(Json::parse(saved), expected) << saved;
  // Everything but the one text and the one name is left as it was written.
  EXPECT_EQ(saved.substr(0, doc.find("\"error\"")), doc.substr(0, doc.find("\"error\"")));

  // Not JSON: the text is scrubbed as a whole, whole tokens only.
  ASSERT_TRUE(dispatch::call_command("save_ai_debug", Json{{"content", "rows 12345678, ready: true"}}).ok);
  EXPECT_EQ(folder_files::slurp(home.data_folder() / "ai-debug.json"), "rows ***, ready: true");

  ASSERT_TRUE(dispatch::call_command("append_ai_log", Json{{"line", "construe true; 12345678 a12345678"}}).ok);
  const std::string log = folder_files::slurp(home.data_folder() / "ai-debug.log");
  EXPECT_EQ(log.substr(log.find(' ') + 1), "construe true; *** a12345678\n");
}

TEST(AiTrace, ALineLongerThanAFileIsCutToTheBound) {
  tabulane::testing::TempHome home;
  // Three-byte characters, so the cut falls inside one unless it looks.
  std::string line;
  for (size_t i = 0; i < (kTraceFileBound / 3) * 5; ++i) line += "界";
  ASSERT_TRUE(dispatch::call_command("append_ai_log", Json{{"line", line}}).ok);
  for (const fs::path& file : {home.data_folder() / "ai-debug.log", home.data_folder() / "logs" / "ai-debug.log"}) {
    const std::string text = folder_files::slurp(file);
    EXPECT_LE(text.size(), kTraceFileBound) << file;
    EXPECT_GT(text.size(), kTraceFileBound - 8) << file;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(common::is_valid_utf8(text)) << file;
    EXPECT_EQ(text.find('\n'), text.size() - 1);
  }
  // The next line goes on in the file of the plain name.
  ASSERT_TRUE(dispatch::call_command("append_ai_log", Json{{"line", "next"}}).ok);
  const std::string after = folder_files::slurp(home.data_folder() / "ai-debug.log");
  EXPECT_EQ(after.substr(after.find(' ') + 1), "next\n");
}

}  // namespace
}  // namespace tabulane::ai
