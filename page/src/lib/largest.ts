// The largest of many numbers without spreading them into one call (a
// spread of a long list overflows the call stack).

export function largest(values: Iterable<number>, atLeast = -Infinity): number {
  let best = atLeast;
  for (const v of values) if (v > best) best = v;
  return best;
}
