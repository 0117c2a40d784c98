// Helpers of the AI end-to-end tests: the loopback chat service of
// tests/ai_server and a Secret Service of the test's own (a session bus,
// and GNOME Keyring on it unlocked with a password made for the test),
// each started by the test and stopped by it.
import { spawn, execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { ROOT, until } from "./harness.mjs";

function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const nl = out.indexOf("\n");
      if (nl >= 0) resolve(out.slice(0, nl).trim());
    });
    child.on("exit", (code) => reject(new Error(`${what} exited (${code})`)));
  });
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => child.on("exit", resolve));
  child.kill("SIGTERM");
  return exited;
}

/**
 * The chat service on 127.0.0.1: base(scenario), requests(), forget(),
 * get(path), script(answers) for the scenario "scripted", release() of a
 * held stream, stop().
 */
export async function startChatService() {
  const child = spawn("/usr/bin/python3", [path.join(ROOT, "tests", "ai_server", "ai_test_server.py")], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const port = Number(await firstLine(child, "the chat service"));
  const origin = `http://127.0.0.1:${port}`;
  return {
    port,
    base: (scenario) => `${origin}/${scenario}/v1`,
    get: async (p) => (await fetch(origin + p)).json(),
    requests: async () => (await fetch(`${origin}/__requests`)).json(),
    forget: () => fetch(`${origin}/__requests`, { method: "DELETE" }),
    script: (replies) => fetch(`${origin}/__script`, { method: "POST", body: JSON.stringify({ replies }) }),
    release: () => fetch(`${origin}/__release`, { method: "POST" }),
    stop: () => stopChild(child),
  };
}

export function run(file, args, env) {
  return new Promise((resolve) => {
    execFile(file, args, { env: { ...process.env, ...env } }, (err, stdout, stderr) =>
      resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }),
    );
  });
}

/**
 * A session bus of its own; with `keyring` GNOME Keyring serves the Secret
 * Service on it. env: what a program needs to use that bus (and, for
 * secret-tool, the keyring). stop() ends both and removes their folder.
 */
export async function startSessionBus({ keyring }) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "tabulane-bus-"));
  // A bus of the test's own with no service folders: nothing is started on
  // demand, so without `keyring` no Secret Service is there at all.
  const config = path.join(dir, "bus.conf");
  await writeFile(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`,
  );
  const bus = spawn("dbus-daemon", ["--nofork", "--print-address=1", `--config-file=${config}`], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await firstLine(bus, "dbus-daemon");
  const env = {
    DBUS_SESSION_BUS_ADDRESS: address,
    XDG_RUNTIME_DIR: dir,
    HOME: dir,
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_CONFIG_HOME: path.join(dir, "config"),
  };
  let daemon;
  if (keyring) {
    daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
      stdio: ["pipe", "ignore", "ignore"],
      env: { ...process.env, ...env },
    });
    daemon.stdin.end("tabulane-test-password\n");
    // Serving once the Secret Service's name has its owner on the bus.
    await until(async () => {
      const r = await run("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], env);
      return r.stdout.includes("boolean true") ? true : undefined;
    }, "the keyring on the session bus");
  }
  return {
    env,
    /** secret-tool lookup of the program's entry: the secret, or null when there is none. */
    async lookup() {
      const r = await run("secret-tool", ["lookup", "application", "tabulane", "entry", "ai-api-key"], env);
      return r.code === 0 ? r.stdout : null;
    },
    async stop() {
      if (daemon) await stopChild(daemon);
      await stopChild(bus);
      await rm(dir, { recursive: true, force: true });
    },
  };
}
