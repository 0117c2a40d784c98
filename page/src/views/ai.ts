// The AI view ("AI 助手"): its head with the title and the "AI 设置" button.

import { attachAiSettings } from "./aiSettings";

export function bindAiView(): void {
  const section = document.getElementById("view-ai");
  if (!section) return;
  const head = document.createElement("div");
  head.className = "view-head";
  const title = document.createElement("h1");
  title.className = "view-title";
  title.textContent = "AI 助手";
  head.appendChild(title);
  const status = document.createElement("p");
  status.className = "view-status";
  status.id = "ai-status";
  section.replaceChildren(head, status);
  attachAiSettings(head);
}
