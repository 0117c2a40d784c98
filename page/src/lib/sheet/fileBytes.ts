// Whole files through the raw file commands: bytes travel as bytes (the
// transport's frames); a reply spelled as a list of integers 0 to 255 is
// taken too.

import { readWholeFile, writeMergeFile } from "../commands";

export async function readFileBytes(path: string): Promise<Uint8Array> {
  const reply = await readWholeFile({ path });
  if (reply instanceof Uint8Array) return reply;
  if (!Array.isArray(reply)) throw new Error("read_file_bytes 的回复不是字节列表");
  return Uint8Array.from(reply as number[]);
}

export async function writeFileBytes(path: string, bytes: Uint8Array): Promise<void> {
  await writeMergeFile({ path, data: bytes });
}

/** The message of a thrown value: an Error's message, a rejected text as it is. */
export function failureMessage(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err ?? "");
}
