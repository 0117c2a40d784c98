// The reply as the chat shows it: command objects, fenced or bare, are the
// program's business and are cut out; other JSON the model shows stays.

import { balancedObjects, isCommandLike, parseJson } from "./jsonScan";

const FENCED = /```(?:json)?\s*(\{[\s\S]*?\})\s*```/g;
const COMMAND_KEY = /"(?:edits|ops|title|action)"\s*:/;

function withoutFencedCommands(text: string): string {
  return text.replace(FENCED, (span, inner: string) =>
    isCommandLike(parseJson(inner)) || COMMAND_KEY.test(inner) ? "" : span,
  );
}

function firstBareCommand(text: string): { start: number; end: number } | null {
  for (const found of balancedObjects(text)) if (isCommandLike(found.value)) return found;
  return null;
}

export function stripCommandJson(reply: unknown): string {
  let text = withoutFencedCommands(typeof reply === "string" ? reply : "");
  for (let cut = firstBareCommand(text); cut; cut = firstBareCommand(text)) {
    text = text.slice(0, cut.start) + text.slice(cut.end);
  }
  return text.trim();
}
