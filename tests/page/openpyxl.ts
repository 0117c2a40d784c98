// A written workbook read back by openpyxl: the script gets the file as its
// one argument and prints JSON. It runs beside the test rather than blocking
// its worker, as a loaded machine can make it slow enough that the worker
// would miss the test runner's calls.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const execFileAsync = promisify(execFile);

export async function readWithPython(script: string, file: string): Promise<any> {
  const { stdout } = await execFileAsync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8", maxBuffer: 1 << 28 });
  return JSON.parse(stdout);
}
