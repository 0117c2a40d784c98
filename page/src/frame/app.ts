// Page start, in this order: the error hooks, the frame's markup and
// navigation, every view, the help menu and about box, the tool-bar order
// dialog, the feedback form, the update prompt, the drop router and the
// Escape key; three seconds after that the automatic update check.

import "./frame.css";
import { installErrorHooks } from "../lib/errorLog";
import { renderFrame } from "./markup";
import { bindNavigation, buildMoreToolsMenu, currentViewId, setViewChangeHook } from "./navigation";
import { bindNavOrderDialog, closeNavOrderDialog, isNavOrderDialogOpen } from "./navOrderDialog";
import { routeFileDrop } from "../lib/dropRouter";
import { bindEscapeKey, ESCAPE_ORDER, registerEscapeCloser } from "../lib/escapeKey";
import { bindFeedbackForm } from "./feedback";
import { bindHelpMenu } from "./helpMenu";
import { bindUpdatePrompt, checkForUpdate } from "./updatePrompt";
import { renderPlaceholderView } from "./placeholder";
import { VIEWS } from "./views";
import { appName, appVersion } from "../lib/shell";
import { bindMergeView } from "../views/merge/merge";
import { bindSplitFileView } from "../views/split/splitFile";
import { bindSplitRowsView } from "../views/split/splitRows";
import { bindReplaceView } from "../views/replace/replace";
import { bindOverlayView } from "../views/overlay/overlay";
import { bindDimsView } from "../views/dims/dims";
import {
  bindDedupeView,
  bindGroupView,
  bindInsertView,
  bindKeepView,
  bindNamesView,
  bindSplitView,
  bindSumView,
} from "../views/text/textTools";
import { bindCleanView } from "../views/page_tools/clean";
import { bindPivotView } from "../views/text/pivot";
import { bindGroupFileView } from "../views/page_tools/groupFile";
import { installBuiltinFormats } from "../lib/sheet/workbook";
import { fillToolSample } from "../lib/toolSamples";
import { bindTemplateFillView } from "../views/template_fill/templateFill";
import { bindAiView } from "../views/ai/ai";
import { bindDiffView } from "../views/compare/diff";
import { bindLookupView } from "../views/keys/lookup";
import { bindKeepListView } from "../views/keys/keepList";
import { bindMappingView } from "../views/mapping/mapping";

const AUTO_CHECK_DELAY_MS = 3000;

// Views whose tools are built; every other view shows its frame and a note.
const BUILT_VIEWS = new Set([
  "merge", "overlay", "replace", "dims", "template-fill", "group-file", "clean",
  "split-file", "split-rows", "diff", "lookup", "keep-list", "mapping",
  "group", "names", "insert", "split", "keep", "dedupe", "sum", "pivot",
  "ai",
]);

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
  installBuiltinFormats();
  renderFrame(root);
  buildMoreToolsMenu("files");
  buildMoreToolsMenu("text");
  bindNavigation();

  bindMergeView();
  bindSplitFileView();
  bindSplitRowsView();
  bindReplaceView();
  bindOverlayView();
  bindDimsView();
  bindGroupView();
  bindNamesView();
  bindInsertView();
  bindSplitView();
  bindKeepView();
  bindDedupeView();
  bindSumView();
  bindPivotView();
  bindGroupFileView();
  bindCleanView();
  bindTemplateFillView();
  bindAiView();
  bindDiffView();
  bindLookupView();
  bindKeepListView();
  bindMappingView();
  for (const view of VIEWS) if (!BUILT_VIEWS.has(view.id)) renderPlaceholderView(view.id);

  bindHelpMenu();
  bindNavOrderDialog();
  registerEscapeCloser({ isOpen: isNavOrderDialogOpen, close: closeNavOrderDialog, order: ESCAPE_ORDER.navOrder });
  bindFeedbackForm();
  bindUpdatePrompt();
  routeFileDrop(currentViewId);
  bindEscapeKey();
  window.setTimeout(() => void checkForUpdate(), AUTO_CHECK_DELAY_MS);
  setViewChangeHook(fillToolSample);
  fillToolSample(currentViewId());
  await showBrand();
}
