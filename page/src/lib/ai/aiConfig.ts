// The AI settings (`AiConfig`): the record in local storage under
// `tabulane.aiConfig` without its key, the key in the desktop's credential
// store through the backend (load_ai_api_key / save_ai_api_key), whether the
// assistant counts as configured, and the chat request built from them.
//
// A record of an earlier version that still holds a key is moved once, when
// the AI view starts: the key goes to the credential store and the record is
// written back without it. Where the desktop has no credential store the
// record is written back without it all the same: the backend keeps the key
// for this run only, as it keeps a key saved in the dialog then, and no
// storage of the page holds it past the run.
//
// A chat turn reads the settings through loadChatAiConfig: the record from
// local storage each time, the key from the credential store once, its
// answer then kept in this page's memory (never in any storage) until the
// settings are saved again, so a turn sends its request without waiting for
// that round trip. A read that failed is not kept but tried again.

import { aiChatCompletion, loadAiApiKey, saveAiApiKey } from "../commands";
import { readText, writeJson } from "../storage";

export const AI_CONFIG_KEY = "tabulane.aiConfig";

export interface AiConfig {
  baseUrl: string;
  apiKey: string;
  model: string;
  temperature: number;
  maxTokens: number;
}

export interface AiMessage {
  role: string;
  content: string;
}

export interface AiChatRequest {
  baseUrl: string;
  apiKey: string;
  model: string;
  messages: AiMessage[];
  temperature: number | null;
  maxTokens: number | null;
}

export function defaultAiConfig(): AiConfig {
  return { baseUrl: "", apiKey: "", model: "", temperature: 0.3, maxTokens: 4096 };
}

export function normalizeAiConfig(value: unknown): AiConfig {
  const out = defaultAiConfig();
  if (typeof value !== "object" || value === null || Array.isArray(value)) return out;
  const v = value as Record<string, unknown>;
  if (typeof v.baseUrl === "string") out.baseUrl = v.baseUrl.trim();
  if (typeof v.apiKey === "string") out.apiKey = v.apiKey.trim();
  if (typeof v.model === "string") out.model = v.model.trim();
  if (typeof v.temperature === "number" && Number.isFinite(v.temperature))
    out.temperature = Math.min(2, Math.max(0, v.temperature));
  if (typeof v.maxTokens === "number" && Number.isFinite(v.maxTokens) && v.maxTokens > 0)
    out.maxTokens = Math.floor(v.maxTokens);
  return out;
}

function readStoredRecord(): unknown {
  const text = readText(AI_CONFIG_KEY);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function writeRecord(config: AiConfig): void {
  const { baseUrl, model, temperature, maxTokens } = config;
  writeJson(AI_CONFIG_KEY, { baseUrl, model, temperature, maxTokens });
}

async function storedKey(): Promise<string> {
  try {
    const key = await loadAiApiKey();
    return typeof key === "string" ? key : "";
  } catch {
    return "";
  }
}

// Saves begun or ended: a kept key read before the latest of them is stale.
let saves = 0;
let keptKey: { saves: number; key: Promise<string> } | null = null;

function chatKey(): Promise<string> {
  if (keptKey === null || keptKey.saves !== saves) {
    const kept = {
      saves,
      key: loadAiApiKey().then((key) => (typeof key === "string" ? key : "")),
    };
    keptKey = kept;
    kept.key.catch(() => {
      if (keptKey === kept) keptKey = null;
    });
  }
  return keptKey.key.catch(() => "");
}

/** The settings for a chat turn: those of loadAiConfig, with the key read once and kept until the next save. */
export async function loadChatAiConfig(): Promise<AiConfig> {
  const config = normalizeAiConfig(readStoredRecord());
  if (config.apiKey !== "") return loadAiConfig();
  config.apiKey = await chatKey();
  return config;
}

/** Starts reading the key loadChatAiConfig needs, so that a turn finds it read. */
export function prepareChatAiConfig(): void {
  void chatKey();
}

// The move under way, shared by every caller that finds the older record.
let moving: Promise<void> | null = null;

/** Moves the key out of a record of an earlier version (see the head of this file); nothing for any other record. */
export function moveOlderAiKey(): Promise<void> {
  moving ??= moveKey().finally(() => {
    moving = null;
  });
  return moving;
}

async function moveKey(): Promise<void> {
  const text = readText(AI_CONFIG_KEY);
  const config = normalizeAiConfig(readStoredRecord());
  if (config.apiKey === "") return;
  saves++;
  try {
    await saveAiApiKey({ apiKey: config.apiKey });
  } catch {
    // No credential store: the backend holds the key for this run.
  } finally {
    saves++;
  }
  // Settings saved meanwhile stay as they were saved.
  if (readText(AI_CONFIG_KEY) === text) writeRecord(config);
}

/** The settings, the key from the credential store (after the one-time move of an older record's key). */
export async function loadAiConfig(): Promise<AiConfig> {
  await moveOlderAiKey();
  const config = normalizeAiConfig(readStoredRecord());
  config.apiKey = await storedKey();
  return config;
}

/**
 * Saves the settings: the record without its key to local storage, the key
 * to the credential store (an empty key removes it). Resolves with the
 * normalised record and, when the credential store could not keep the key,
 * the backend's text saying so (the key then lasts for this run only).
 */
export async function saveAiConfig(config: unknown): Promise<{ config: AiConfig; keyNote: string }> {
  const normalized = normalizeAiConfig(config);
  writeRecord(normalized);
  let keyNote = "";
  saves++;
  try {
    await saveAiApiKey({ apiKey: normalized.apiKey });
  } catch (err) {
    keyNote = String(err);
  } finally {
    saves++;
  }
  return { config: normalized, keyNote };
}

export function isAiConfigured(config: unknown): boolean {
  const c = normalizeAiConfig(config);
  return c.baseUrl !== "" && c.model !== "";
}

export function chatEndpoint(config: unknown): string {
  const base = normalizeAiConfig(config).baseUrl.replace(/\/+$/, "");
  if (base.toLowerCase().endsWith("/chat/completions")) return base;
  return `${base}/chat/completions`;
}

export function buildChatRequest(config: AiConfig, messages: AiMessage[]): AiChatRequest {
  return {
    baseUrl: chatEndpoint(config),
    apiKey: config.apiKey || "",
    model: config.model || "",
    messages,
    temperature: config.temperature,
    maxTokens: config.maxTokens > 0 ? config.maxTokens : null,
  };
}

/** One short plain exchange with the configured service: its answer text, or the failure text. */
export async function testAiConnection(config: AiConfig): Promise<string> {
  const request = buildChatRequest({ ...config, temperature: 0, maxTokens: 8 }, [{ role: "user", content: "ping" }]);
  const answer = await aiChatCompletion({ request });
  return typeof answer === "string" ? answer : String(answer ?? "");
}
