// The two overlay commands: overlay_preview answers the marks and texts of
// every base sheet (at most 80 rows by 48 columns each) with the first 80
// conflicts; overlay_apply writes the taken values into a copy of the base
// and hands the workbook's bytes back for the page to save. Nothing is
// written to disk.
#pragma once

#include <span>

#include "common/result.h"
#include "dispatch/busy.h"
#include "dispatch/page_call.h"
#include "dispatch/registry.h"
#include "overlay/overlay_engine.h"
#include "overlay/overlay_replies.h"

namespace tabulane::overlay {

// Held by overlay_apply while it works.
extern dispatch::BusyFlag overlay_lock;

inline constexpr uint32_t kPreviewRows = 80;
inline constexpr uint32_t kPreviewCols = 48;
inline constexpr size_t kPreviewConflicts = 80;

// Reads `req`: an object {basePath, overlayPaths} or the two-element array
// [basePath, overlayPaths]; anything else is the argument failure.
Result<OverlayRequest> take_overlay_request_arg(const dispatch::PageCall& call, std::string_view key);

// The preview of an engine result.
OverlayPreviewResult preview_of(const OverlayResult& result);

Result<OverlayPreviewResult> overlay_preview_body(const OverlayRequest& request);

// Body of overlay_apply, with overlay_lock taken by the caller: the engine,
// then the base read again and every marked cell set to its value as text
// (its style kept, a formula removed), every other part of the package
// copied byte for byte. Failures: the engine's, the base's opening text,
// "写入叠表结果失败：{}".
Result<OverlayApplyResult> overlay_apply_body(const OverlayRequest& request);

// Whole command: takes overlay_lock without waiting (busy: the reply
// "正在叠表，请勿重复点击。" with zero counts and no bytes), runs the body,
// releases the flag.
Result<OverlayApplyResult> overlay_apply_command(const OverlayRequest& request);

// The family's entries: overlay_preview and overlay_apply.
std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::overlay
