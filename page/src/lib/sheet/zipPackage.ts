// The one place the page writes an xlsx package after changing its parts
// (frozen panes, pictures). The zip library adds a folder entry for every
// folder of a part it is given ("xl/", "xl/worksheets/"); a package holds
// parts only, and some readers take a folder entry for a broken part, so
// those entries are dropped before the package is written.

import JSZip from "jszip";

export async function openPackage(bytes: Uint8Array): Promise<JSZip> {
  return JSZip.loadAsync(bytes);
}

export function writePackage(zip: JSZip): Promise<Uint8Array> {
  for (const name of Object.keys(zip.files)) {
    // Removing through the library would take the folder's parts with it.
    if (zip.files[name].dir) delete zip.files[name];
  }
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}
