// The chart picture of the pivot tool: one bar per group on a canvas,
// exported as PNG bytes.

import { largest } from "../../lib/largest";
import { displayNumber } from "./pivotRules";

export type ChartBar = { key: string; value: number };

function roundedBar(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  const radius = Math.min(r, w / 2, h / 2);
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.arcTo(x + w, y, x + w, y + h, radius);
  ctx.arcTo(x + w, y + h, x, y + h, radius);
  ctx.arcTo(x, y + h, x, y, radius);
  ctx.arcTo(x, y, x + w, y, radius);
  ctx.closePath();
  ctx.fill();
}

function cutToWidth(ctx: CanvasRenderingContext2D, text: string, max: number): string {
  if (ctx.measureText(text).width <= max) return text;
  const chars = Array.from(text);
  while (chars.length > 0 && ctx.measureText(chars.join("")).width > max) chars.pop();
  return chars.join("") + "…";
}

/** Draws the chart; null when the canvas cannot draw or export. */
export async function drawPivotChart(title: string, bars: readonly ChartBar[], total: number): Promise<Uint8Array | null> {
  try {
    const canvas = document.createElement("canvas");
    canvas.width = 720;
    canvas.height = 40 + 40 * bars.length + 16;
    const ctx = canvas.getContext("2d");
    if (!ctx) return null;
    const font = "system-ui, -apple-system, 'Segoe UI', 'Noto Sans CJK SC', sans-serif";
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = "#334155";
    ctx.font = `600 15px ${font}`;
    ctx.textBaseline = "alphabetic";
    ctx.fillText(`${title}占比图`, 14, 26);
    const top = largest(bars.map((b) => b.value), 1);
    const whole = total > 0 ? total : 1;
    bars.forEach((bar, i) => {
      const y = 40 + 40 * i;
      ctx.font = `13px ${font}`;
      ctx.fillStyle = "#334155";
      ctx.fillText(cutToWidth(ctx, bar.key, 138), 14, y + 16);
      ctx.fillStyle = "#eef2f7";
      roundedBar(ctx, 150, y + 3, 392, 20, 10);
      ctx.fillStyle = "#2563eb";
      roundedBar(ctx, 150, y + 3, Math.max(3, (bar.value / top) * 392), 20, 10);
      ctx.font = `12px ${font}`;
      ctx.fillStyle = "#64748b";
      ctx.fillText(`${displayNumber(bar.value)} · ${((bar.value / whole) * 100).toFixed(1)}%`, 556, y + 16);
    });
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob) return null;
    return new Uint8Array(await blob.arrayBuffer());
  } catch {
    return null;
  }
}
