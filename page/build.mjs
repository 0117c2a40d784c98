// Bundles the page into <outdir>: index.html and assets/ with one script and
// one stylesheet, both named by a hash of their content.
//   node build.mjs [--outdir DIR] [--website URL] [--feedback-origin ORIGIN]
//                  [--contact-id ID]
//     --outdir           default ../build/dist
//     --website          the maker's website (about box)
//     --feedback-origin  scheme://host[:port] of the feedback endpoint; the
//                        page's content security policy admits it to connect
//                        and nothing else beyond the page's own origin
//     --contact-id       the maker's contact id
import { build } from "esbuild";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const at = argv.indexOf("--outdir");
const outdir = path.resolve(at >= 0 ? argv[at + 1] : path.join(here, "..", "build", "dist"));
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
};
const website = option("--website", "https://tabulane.invalid/");
const feedbackOrigin = option("--feedback-origin", "https://feedback.tabulane.invalid");
const contactId = option("--contact-id", "tabulane-dev");
// The origin goes into the policy as one source expression: nothing but a
// scheme, a host and a port can pass, so it can add no directive.
if (!/^https?:\/\/[A-Za-z0-9.-]+(:[0-9]{1,5})?$/.test(feedbackOrigin)) {
  throw new Error(`--feedback-origin must be scheme://host[:port], got: ${feedbackOrigin}`);
}
if (!/^https?:\/\/[^\s"'<>]+$/.test(website)) throw new Error(`--website must be an http(s) address, got: ${website}`);

await rm(outdir, { recursive: true, force: true });
await mkdir(path.join(outdir, "assets"), { recursive: true });

const result = await build({
  absWorkingDir: here,
  entryPoints: { index: "src/main.ts" },
  bundle: true,
  format: "iife",
  target: ["chrome110", "safari16"],
  minify: true,
  sourcemap: false,
  legalComments: "none",
  charset: "utf8",
  outdir: path.join(outdir, "assets"),
  entryNames: "[name]-[hash]",
  assetNames: "[name]-[hash]",
  // Pictures and fonts go inside the script or stylesheet: the page is
  // exactly one document, one script and one stylesheet.
  loader: { ".png": "dataurl", ".svg": "dataurl", ".woff2": "dataurl" },
  metafile: true,
  define: {
    __TABULANE_WEBSITE__: JSON.stringify(website),
    __TABULANE_FEEDBACK_ORIGIN__: JSON.stringify(feedbackOrigin),
    __TABULANE_CONTACT_ID__: JSON.stringify(contactId),
  },
  logLevel: "warning",
});

const outputs = Object.keys(result.metafile.outputs).map((p) => path.relative(outdir, path.resolve(here, p)));
const scripts = outputs.filter((p) => p.endsWith(".js"));
const sheets = outputs.filter((p) => p.endsWith(".css"));
if (scripts.length !== 1 || sheets.length !== 1 || outputs.length !== 2) {
  throw new Error(`expected one script and one stylesheet, got: ${outputs.join(", ")}`);
}
const url = (p) => "/" + p.split(path.sep).join("/");

let html = await readFile(path.join(here, "index.html"), "utf8");
const replaceMarker = (marker, tag) => {
  if (!html.includes(marker)) throw new Error(`index.html lacks ${marker}`);
  html = html.replace(marker, tag);
};
replaceMarker("<!-- tabulane:stylesheet -->", `<link rel="stylesheet" href="${url(sheets[0])}">`);
replaceMarker("tabulane:feedback-origin", feedbackOrigin);
replaceMarker("<!-- tabulane:script -->", `<script defer src="${url(scripts[0])}"></script>`);
await writeFile(path.join(outdir, "index.html"), html);
