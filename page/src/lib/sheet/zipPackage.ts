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
