// Reading the answer of one chat turn. A valid command wins; an invalid one
// earns the model exactly one correction request, built from the turn's
// first exchange and the validator's errors and never anything else of the
// conversation; without a command the older forms, then the user's colour
// words, are read. A command's edits are never mixed with the older forms'.
//
// The turn asks `interpretReply` about the streamed answer. When it calls for
// a correction, the turn sends those messages once and hands the answer (or
// null when the request failed) to `interpretCorrection`, which always
// settles: there is no second correction.

import type { CellEdit, TitleRow } from "../aiGrid/edits";
import { colorWordFallback } from "./colorWords";
import { headerTexts } from "./command";
import { parseCommandReply } from "./commandEdits";
import { buildTableExcerpt } from "./excerpt";
import { findLegacyTitle, parseLegacyEdits } from "./legacy";
import { systemPrompt } from "./prompt";
import { buildRetryMessage } from "./validate";

export type AiMessage = { role: "system" | "user" | "assistant"; content: string };

/** What the user asked, the table rows it was asked about, and the editor's selection text. */
export type ChatTurn = { text: string; rows: unknown; selection: string };

/** The reply a turn settled on, with the edits and title read from it. */
export type ReplyReading = { reply: string; edits: CellEdit[]; titleRow: TitleRow | null };

export type ReplyDecision = { apply: ReplyReading } | { correct: AiMessage[] };

/** The two messages a turn sends: the system prompt and the user's words with the table excerpt. */
export function turnMessages(turn: ChatTurn): AiMessage[] {
  return [
    { role: "system", content: systemPrompt },
    { role: "user", content: buildTableExcerpt(turn.text, turn.rows, turn.selection) },
  ];
}

function olderForms(reply: string, turn: ChatTurn, withColorWords: boolean): ReplyReading {
  let edits = parseLegacyEdits(reply);
  if (!edits.length && withColorWords) edits = colorWordFallback(turn.text, reply, turn.rows);
  return { reply, edits, titleRow: findLegacyTitle(reply) };
}

export function interpretReply(turn: ChatTurn, reply: string): ReplyDecision {
  const command = parseCommandReply(reply, turn.rows);
  if (command && "errors" in command) {
    const retry = buildRetryMessage(command.errors, headerTexts(turn.rows));
    return {
      correct: [...turnMessages(turn), { role: "assistant", content: reply }, { role: "user", content: retry }],
    };
  }
  if (command) return { apply: { reply, edits: command.edits, titleRow: command.titleRow ?? findLegacyTitle(reply) } };
  return { apply: olderForms(reply, turn, true) };
}

/** The turn's reading once its one correction request answered (`corrected`) or failed (null). */
export function interpretCorrection(turn: ChatTurn, firstReply: string, corrected: string | null): ReplyReading {
  if (corrected === null) return olderForms(firstReply, turn, true);
  const command = parseCommandReply(corrected, turn.rows);
  if (command && !("errors" in command)) {
    return { reply: corrected, edits: command.edits, titleRow: command.titleRow ?? findLegacyTitle(corrected) };
  }
  return olderForms(corrected, turn, false);
}
