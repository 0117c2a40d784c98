// The AI chat's messages as the chat panel shows them and the session panel
// keeps them, and whether a turn is running. Both panels share this one
// record, as the grid and the chat share the AI table: the chat panel appends
// and says so with `chatChanged`; the session panel replaces the whole list
// when another session opens and says so with `chatReplaced`.

import type { SessionMessage } from "../../lib/ai/aiSessions";
import type { LastAiTurn } from "../../lib/ai/aiDiagnostics";

type Listener = () => void;

export const aiChatLog = {
  messages: [] as SessionMessage[],
  /** True from the moment a turn starts until its reply is applied or fails. */
  busy: false,
  /** The last turn as the diagnostics report it, or null before the first. */
  lastAi: null as LastAiTurn | null,
};

const changed: Listener[] = [];
const replaced: Listener[] = [];

/** A message was added or edited (the session panel saves after a pause). */
export function chatChanged(): void {
  for (const listener of changed) listener();
}

/** The whole list was replaced (the chat panel redraws it). */
export function chatReplaced(): void {
  for (const listener of replaced) listener();
}

export function onChatChanged(listener: Listener): void {
  changed.push(listener);
}

export function onChatReplaced(listener: Listener): void {
  replaced.push(listener);
}
