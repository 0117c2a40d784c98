// Page start: the frame's markup, navigation, the views, the frame's dialogs,
// the drop router and the Escape key, in this order.

import "./frame.css";
import { installErrorHooks } from "../lib/errorLog";
import { renderFrame } from "./markup";
import { bindNavigation, buildMoreToolsMenu } from "./navigation";
import { bindNavOrderDialog, closeNavOrderDialog, isNavOrderDialogOpen } from "./navOrderDialog";
import { routeFileDrop } from "./dropRouter";
import { bindEscapeKey, registerEscapeCloser } from "./escapeKey";
import { renderPlaceholderView } from "./placeholder";
import { VIEWS } from "./views";
import { appName, appVersion } from "../lib/shell";
import { bindMergeView } from "../views/merge";
import { bindTemplateFillView } from "../views/templateFill";

// Views whose tools are built; every other view shows its frame and a note.
const BUILT_VIEWS = new Set(["merge", "template-fill"]);

// The brand shows the configured name and version; #app-status records
// whether the backend answered (data-state "ready" or "error").
async function showBrand(): Promise<void> {
  const status = document.getElementById("app-status");
  try {
    const [name, version] = await Promise.all([appName(), appVersion()]);
    const title = document.querySelector(".app-title");
    const ver = document.querySelector(".app-version");
    if (title && typeof name === "string" && name !== "") title.textContent = name;
    if (ver) ver.textContent = String(version ?? "");
    if (status) {
      status.textContent = "后端已连接";
      status.title = "后端已连接";
      status.dataset.state = "ready";
    }
  } catch (err) {
    if (status) {
      status.textContent = `后端未响应：${String(err)}`;
      status.dataset.state = "error";
    }
  }
}

export async function startFrame(root: HTMLElement): Promise<void> {
  installErrorHooks();
  renderFrame(root);
  buildMoreToolsMenu("files");
  buildMoreToolsMenu("text");
  bindNavigation();

  bindMergeView();
  bindTemplateFillView();
  for (const view of VIEWS) if (!BUILT_VIEWS.has(view.id)) renderPlaceholderView(view.id);

  bindNavOrderDialog();
  registerEscapeCloser({ isOpen: isNavOrderDialogOpen, close: closeNavOrderDialog });
  routeFileDrop();
  bindEscapeKey();
  await showBrand();
}
