// The one place the page writes an xlsx package after changing its parts
// (frozen panes, pictures). The zip library adds a folder entry for every
// folder of a part it is given ("xl/", "xl/worksheets/"); a package holds
// parts only, and some readers take a folder entry for a broken part, so
// those entries are dropped before the package is written. Every entry is
// dated now: the spreadsheet library writes its parts with no date, which
// zip readers show as a day in 2107.

import JSZip from "jszip";

export async function openPackage(bytes: Uint8Array): Promise<JSZip> {
  return JSZip.loadAsync(bytes);
}

// A zip entry's time is the clock time where it was written, while the zip
// library stores a date's UTC fields: the date it is given is shifted by the
// zone's offset.
function localClock(now: Date): Date {
  return new Date(now.getTime() - now.getTimezoneOffset() * 60000);
}

export function writePackage(zip: JSZip): Promise<Uint8Array> {
  const date = localClock(new Date());
  for (const name of Object.keys(zip.files)) {
    // Removing through the library would take the folder's parts with it.
    if (zip.files[name].dir) delete zip.files[name];
    else zip.files[name].date = date;
  }
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}

// ---- a package the spreadsheet library wrote, rewritten at once --------------------------
//
// A package the spreadsheet library writes uncompressed holds its parts as
// they are: they are read straight from its bytes and written again
// compressed by the browser's own compressor, which takes a fraction of the
// time the zip library's reading and compressing in script take on a large
// sheet. The package written holds the same parts in the same order, dated
// now, as writePackage writes them.

/** One part of a package: its name and its bytes. */
export type PackagePart = { name: string; data: Uint8Array };

const LOCAL_SIG = 0x04034b50;
const CENTRAL_SIG = 0x02014b50;
const END_SIG = 0x06054b50;

/**
 * The parts of a package whose parts are all stored uncompressed, in their
 * order; null for any other package (or bytes that are not one).
 */
export function storedParts(bytes: Uint8Array): PackagePart[] | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); i--) {
    if (view.getUint32(i, true) === END_SIG) {
      end = i;
      break;
    }
  }
  if (end < 0) return null;
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const names = new TextDecoder();
  const parts: PackagePart[] = [];
  for (let n = 0; n < count; n++) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== CENTRAL_SIG) return null;
    const flags = view.getUint16(at + 8, true);
    const method = view.getUint16(at + 10, true);
    const size = view.getUint32(at + 20, true);
    const nameLength = view.getUint16(at + 28, true);
    const skip = nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    const local = view.getUint32(at + 42, true);
    // Only plain stored parts are read here: anything else is left to the zip library.
    if (method !== 0 || (flags & 0x0009) !== 0 || size !== view.getUint32(at + 24, true)) return null;
    if (local + 30 > bytes.length || view.getUint32(local, true) !== LOCAL_SIG) return null;
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    if (start + size > bytes.length) return null;
    const name = names.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    if (!name.endsWith("/")) parts.push({ name, data: bytes.subarray(start, start + size) });
    at += 46 + skip;
  }
  return parts;
}

/** Whether the browser compresses by itself (packPartsNow can be used). */
export function canPackParts(): boolean {
  return typeof CompressionStream === "function";
}

let crcTable: Uint32Array | null = null;

function crc32(data: Uint8Array): number {
  if (crcTable === null) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  const t = crcTable;
  let crc = 0xffffffff;
  for (let i = 0; i < data.length; i++) crc = t[(crc ^ data[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// The bytes go straight into the compressor: a Blob of them would first be
// copied out to the browser's store of blobs, which on a large sheet takes
// about as long as compressing it.
async function deflateRaw(data: Uint8Array): Promise<Uint8Array> {
  const deflater = new CompressionStream("deflate-raw");
  const writer = deflater.writable.getWriter();
  const written = writer.write(data as Uint8Array<ArrayBuffer>).then(() => writer.close());
  const [out] = await Promise.all([new Response(deflater.readable).arrayBuffer(), written]);
  return new Uint8Array(out);
}

/** The parts as a package, each compressed and dated now (the clock time where it is written). */
export async function packPartsNow(parts: readonly PackagePart[]): Promise<Uint8Array> {
  const now = new Date();
  const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
  const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  const encoder = new TextEncoder();
  const packed = await Promise.all(
    parts.map(async (p) => {
      const name = encoder.encode(p.name);
      return { name, utf8: name.some((b) => b >= 0x80), crc: crc32(p.data), size: p.data.length, data: await deflateRaw(p.data) };
    }),
  );
  let total = 22;
  for (const p of packed) total += 30 + 46 + 2 * p.name.length + p.data.length;
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  // The fields a local header and a central record share, from `at`.
  const common = (at: number, p: (typeof packed)[number]) => {
    view.setUint16(at, 20, true);
    view.setUint16(at + 2, p.utf8 ? 0x0800 : 0, true);
    view.setUint16(at + 4, 8, true);
    view.setUint16(at + 6, time, true);
    view.setUint16(at + 8, date, true);
    view.setUint32(at + 10, p.crc, true);
    view.setUint32(at + 14, p.data.length, true);
    view.setUint32(at + 18, p.size, true);
    view.setUint16(at + 22, p.name.length, true);
  };
  let at = 0;
  const offsets: number[] = [];
  for (const p of packed) {
    offsets.push(at);
    view.setUint32(at, LOCAL_SIG, true);
    common(at + 4, p);
    out.set(p.name, at + 30);
    out.set(p.data, at + 30 + p.name.length);
    at += 30 + p.name.length + p.data.length;
  }
  const central = at;
  packed.forEach((p, i) => {
    view.setUint32(at, CENTRAL_SIG, true);
    view.setUint16(at + 4, 20, true);
    common(at + 6, p);
    view.setUint32(at + 42, offsets[i], true);
    out.set(p.name, at + 46);
    at += 46 + p.name.length;
  });
  view.setUint32(at, END_SIG, true);
  view.setUint16(at + 8, packed.length, true);
  view.setUint16(at + 10, packed.length, true);
  view.setUint32(at + 12, at - central, true);
  view.setUint32(at + 16, central, true);
  return out;
}
