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

}  // namespace
}  // namespace tabulane::ai
