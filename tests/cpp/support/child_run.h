// Runs tabulane-call as a child process and reports its reply, its exit
// status and its own peak memory, so a hostile-input test can bound what one
// call costs. The call is started by a small python process, which forks,
// execs and reads the call's peak resident set with wait4: a child started
// straight from the test would carry the test process's own peak (Linux
// keeps the peak of the memory a process had before exec).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ChildRun {
  int status = -1;       // exit status (negative: killed by that signal; -1 also when not run)
  std::string out;       // what it wrote to stdout
  long max_rss_kb = 0;   // its peak resident set, in KiB
};

// tabulane-call COMMAND - with `args_json` on stdin; `home` (when given)
// becomes HOME and XDG_CONFIG_HOME's parent, and `dir` holds the files of
// the exchange.
inline ChildRun run_tabulane_call(const std::string& command, const std::string& args_json, const std::string& dir,
                                  const std::string& home = "") {
  const std::string in = dir + "/call_args.json", out = dir + "/call_reply.json";
  std::ofstream(in, std::ios::binary) << args_json;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env_text;
  if (!home.empty()) env_text = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string stats = dir + "/call_stats.txt";
  std::string python = "/usr/bin/python3", dash_c = "-c",
              script =
                  "import os, sys\n"
                  "pid = os.fork()\n"
                  "if pid == 0:\n"
                  "    os.execv(sys.argv[2], sys.argv[2:])\n"
                  "_, status, usage = os.wait4(pid, 0)\n"
                  "open(sys.argv[1], 'w').write('%d %d' % (os.waitstatus_to_exitcode(status), usage.ru_maxrss))\n",
              stats_arg = stats, program = TABULANE_CALL, cmd = command, dash = "-";
  char* argv[] = {python.data(), dash_c.data(), script.data(), stats_arg.data(), program.data(), cmd.data(),
                  dash.data(), nullptr};
  ChildRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, python.c_str(), &actions, nullptr, argv, home.empty() ? environ : env.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      std::ifstream(stats) >> run.status >> run.max_rss_kb;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream reply(out, std::ios::binary);
  std::stringstream ss;
  ss << reply.rdbuf();
  run.out = ss.str();
  return run;
}

// A call's body with the value "@" replaced by a list of a million `item`s:
// the body of a hostile call that names more of something than anything holds.
inline std::string with_list(const std::string& body, const std::string& item) {
  std::string list = "[" + item;
  list.reserve(1'000'000 * (item.size() + 1) + 1);
  for (int i = 1; i < 1'000'000; ++i) list += "," + item;
  list += "]";
  const size_t at = body.find("\"@\"");
  return body.substr(0, at) + list + body.substr(at + 3);
}
