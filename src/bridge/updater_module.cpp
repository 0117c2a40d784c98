#include "bridge/updater_module.h"

#include <thread>

#include "bridge/events.h"
#include "common/text_format.h"
#include "dispatch/barrier.h"

namespace tabulane::bridge {
namespace {

using dispatch::Json;
using dispatch::Reply;
using dispatch::ReplyJson;

Result<std::optional<uint64_t>> timeout_arg(const ShellCall& call) {
  auto it = call.args.find("timeout");
  if (it == call.args.end() || it->is_null()) return std::optional<uint64_t>{};
  if (!it->is_number_unsigned()) return fail(shell_args_text(call, "timeout", "expected milliseconds"));
  return std::optional<uint64_t>(it->get<uint64_t>());
}

Result<std::optional<updater::HeaderList>> headers_arg(const ShellCall& call) {
  auto it = call.args.find("headers");
  if (it == call.args.end() || it->is_null()) return std::optional<updater::HeaderList>{};
  updater::HeaderList list;
  bool ok = it->is_array();
  if (ok) {
    for (const auto& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        ok = false;
        break;
      }
      list.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (!ok) return fail(shell_args_text(call, "headers", "expected a list of [name, value] pairs"));
  return std::optional<updater::HeaderList>(std::move(list));
}

Result<std::optional<std::string>> text_arg(const ShellCall& call, const char* key) {
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(shell_args_text(call, key, "expected a string"));
  return std::optional<std::string>(it->get<std::string>());
}

Result<uint32_t> rid_arg(const ShellCall& call, const char* key) {
  auto it = call.args.find(key);
  if (it == call.args.end()) return fail(format_template("command {} missing required key {}", {call.operation, key}));
  if (!it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX)
    return fail(shell_args_text(call, key, "expected a resource id"));
  return it->get<uint32_t>();
}

Result<std::string> channel_arg(const ShellCall& call) {
  auto it = call.args.find("onEvent");
  if (it == call.args.end()) return fail(format_template("command {} missing required key onEvent", {call.operation}));
  if (!it->is_string() || it->get_ref<const std::string&>().empty())
    return fail(shell_args_text(call, "onEvent", "expected the name of an event"));
  return it->get<std::string>();
}

Result<updater::DownloadOptions> download_options(const ShellCall& call) {
  updater::DownloadOptions o;
  RESULT_ASSIGN_OR_RETURN(o.headers, headers_arg(call));
  RESULT_ASSIGN_OR_RETURN(o.timeout_ms, timeout_arg(call));
  return o;
}

// Runs `work` off the caller's thread; it answers through `respond`.
void run_apart(const dispatch::Responder& respond, std::function<void(const dispatch::Responder&)> work) {
  std::thread([respond, work = std::move(work)] {
    dispatch::guard_call(respond, "updater", [&](const dispatch::Responder& once) { work(once); });
  }).detach();
}

}  // namespace

bool run_updater_operation(const ShellCall& call, std::shared_ptr<updater::Updater> up,
                           const dispatch::Responder& respond) {
  const std::string& op = call.operation;
  if (op == "check") {
    updater::CheckOptions o;
    auto headers = headers_arg(call);
    auto timeout = timeout_arg(call);
    auto proxy = text_arg(call, "proxy");
    auto target = text_arg(call, "target");
    bool downgrades = false;
    if (auto it = call.args.find("allowDowngrades"); it != call.args.end() && !it->is_null()) {
      if (!it->is_boolean()) return respond(Reply::failure(shell_args_text(call, "allowDowngrades", "expected a boolean"))), true;
      downgrades = it->get<bool>();
    }
    for (const std::string* error : {headers.ok() ? nullptr : &headers.error(), timeout.ok() ? nullptr : &timeout.error(),
                                     proxy.ok() ? nullptr : &proxy.error(), target.ok() ? nullptr : &target.error()})
      if (error) return respond(Reply::failure(*error)), true;
    o.headers = headers->value_or(updater::HeaderList{});
    o.timeout_ms = *timeout;
    o.proxy = *proxy;
    o.target = *target;
    o.allow_downgrades = downgrades;
    run_apart(respond, [up, o](const dispatch::Responder& once) {
      auto info = up->check(o);
      if (!info.ok()) return once(Reply::failure(info.error()));
      once(Reply::success(ReplyJson(std::move(info).value())));
    });
    return true;
  }
  if (op == "download" || op == "download_and_install") {
    auto rid = rid_arg(call, "rid");
    if (!rid.ok()) return respond(Reply::failure(rid.error())), true;
    auto channel = channel_arg(call);
    if (!channel.ok()) return respond(Reply::failure(channel.error())), true;
    auto options = download_options(call);
    if (!options.ok()) return respond(Reply::failure(options.error())), true;
    const bool and_install = op == "download_and_install";
    run_apart(respond, [up, rid = *rid, name = *channel, o = *options, and_install](const dispatch::Responder& once) {
      auto sink = [&name](const nlohmann::ordered_json& e) { emit_event(name, ReplyJson(e)); };
      if (and_install) {
        Status s = up->download_and_install(rid, o, sink);
        return s.ok() ? once(Reply::success(nullptr)) : once(Reply::failure(s.error()));
      }
      auto bytes = up->download(rid, o, sink);
      if (!bytes.ok()) return once(Reply::failure(bytes.error()));
      once(Reply::success(ReplyJson(*bytes)));
    });
    return true;
  }
  if (op == "install") {
    auto update_rid = rid_arg(call, "updateRid");
    if (!update_rid.ok()) return respond(Reply::failure(update_rid.error())), true;
    auto bytes_rid = rid_arg(call, "bytesRid");
    if (!bytes_rid.ok()) return respond(Reply::failure(bytes_rid.error())), true;
    run_apart(respond, [up, u = *update_rid, b = *bytes_rid](const dispatch::Responder& once) {
      Status s = up->install(u, b);
      s.ok() ? once(Reply::success(nullptr)) : once(Reply::failure(s.error()));
    });
    return true;
  }
  return false;
}

}  // namespace tabulane::bridge
