// The key's save when the Secret Service is reached but refuses: a bus
// address that is empty, and a real GNOME Keyring on a session bus of the
// test's own that has no login collection to keep the key in (no prompt can
// make one there). The text gives the store's reason once, then what that
// means for the key, and the key still serves this run.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "dispatch/dispatch.h"
#include "storage/temp_home.h"

namespace tabulane::ai {
namespace {

using dispatch::Json;

constexpr const char* kStoreKey = "sk-keyring-test-0123456789";
constexpr const char* kKeyLostMeaning =
    "。API Key 无法长期保存：它只在本次运行中有效，不会写入任何文件，下次启动后需要重新填写。";

// Sets a variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

pid_t start_process(const std::vector<std::string>& argv, int out_fd) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out_fd >= 0 ? out_fd : null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// A session bus with nothing to start on demand, and GNOME Keyring serving
// the Secret Service on it, locked: started never unlocked, so it holds no
// login collection. The process's environment points at the bus.
class LockedKeyring {
 public:
  explicit LockedKeyring(const std::filesystem::path& dir) {
    const std::string conf = (dir / "bus.conf").string();
    std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << dir.string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>";
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    bus_ = start_process({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + conf}, out[1]);
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[512] = {0};
    if (!f || !fgets(line, sizeof line, f)) throw std::runtime_error("dbus-daemon printed no address");
    fclose(f);
    std::string address(line);
    while (!address.empty() && address.back() == '\n') address.pop_back();
    bus_env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address);
    runtime_env_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", dir.string());
    keyring_ = start_process({"gnome-keyring-daemon", "--foreground", "--components=secrets"}, -1);
    // Serving once the Secret Service's name has its owner on the bus.
    const std::string ask =
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null";
    for (;;) {
      FILE* p = popen(ask.c_str(), "r");
      std::string reply;
      char buf[256];
      while (p && fgets(buf, sizeof buf, p)) reply += buf;
      if (p) pclose(p);
      if (reply.find("boolean true") != std::string::npos) break;
      int status = 0;
      if (waitpid(keyring_, &status, WNOHANG) == keyring_) throw std::runtime_error("gnome-keyring-daemon exited");
    }
  }
  ~LockedKeyring() {
    for (pid_t pid : {keyring_, bus_}) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }

 private:
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  std::unique_ptr<ScopedEnv> bus_env_, runtime_env_;
};

void expect_one_refusal_text(const std::string& text, const char* what) {
  const std::string lead = "无法访问系统密钥环：";
  EXPECT_EQ(text.rfind(lead, 0), 0u) << what << ": " << text;
  ASSERT_GT(text.size(), lead.size() + std::string(kKeyLostMeaning).size()) << what << ": " << text;
  EXPECT_EQ(text.substr(text.size() - std::string(kKeyLostMeaning).size()), kKeyLostMeaning) << what << ": " << text;
  // One reason, then the meaning: never the text of a missing store beside it.
  EXPECT_EQ(text.find("未找到系统密钥环"), std::string::npos) << what << ": " << text;
  EXPECT_EQ(text.find(".。"), std::string::npos) << what << ": " << text;
  EXPECT_EQ(text.find(kStoreKey), std::string::npos) << what << ": " << text;
}

TEST(AiKeyStore, AnEmptyBusAddressIsNamedAsTheReason) {
  tabulane::testing::TempHome home;
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "");
  dispatch::Reply r = dispatch::call_command("save_ai_api_key", Json{{"apiKey", kStoreKey}});
  ASSERT_FALSE(r.ok);
  expect_one_refusal_text(r.failure_text(), "empty address");
  EXPECT_EQ(dispatch::call_command("load_ai_api_key", Json::object()).json, Json(kStoreKey).dump());
}

TEST(AiKeyStore, AKeyringWithoutALoginCollectionIsNamedAsTheReason) {
  tabulane::testing::TempHome home;
  LockedKeyring keyring(home.root());
  dispatch::Reply r = dispatch::call_command("save_ai_api_key", Json{{"apiKey", kStoreKey}});
  ASSERT_FALSE(r.ok);
  expect_one_refusal_text(r.failure_text(), "no login collection");
  EXPECT_NE(r.failure_text().find("collection/login"), std::string::npos) << r.failure_text();
  EXPECT_EQ(dispatch::call_command("load_ai_api_key", Json::object()).json, Json(kStoreKey).dump());
}

}  // namespace
}  // namespace tabulane::ai
