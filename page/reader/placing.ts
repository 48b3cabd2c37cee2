// Where the paragraphs of a new document go among those shown: by their
// numbers where the document has them, else by their texts. No DOM here.

// A document's placement: "s" counts the paragraphs that have left the top of the display so
// far, "p" numbers each paragraph once for the whole run.
export interface Placement {
  readonly s: number;
  readonly p: readonly number[];
}

// For each new paragraph the index of the shown one it replaces (-1: new), how many shown
// paragraphs at the top went away (they scrolled off and are kept), and whether text may have
// been missed in between.
export interface Plan {
  readonly map: readonly number[];
  readonly scrolled: number;
  readonly missed: boolean;
}

const SIMILAR_SPAN = 128;
const ALIGN_MAX_CELLS = 40000;

export function commonHead(a: string, b: string, limit: number): number {
  const n = Math.min(a.length, b.length, limit);
  let k = 0;
  while (k < n && a.charCodeAt(k) === b.charCodeAt(k)) k++;
  return k;
}

// The same paragraph after a line was added or taken back at its end, start or middle.
export function similar(a: string, b: string): boolean {
  if (a === "" || b === "") return false;
  const shorter = Math.min(a.length, b.length);
  const head = commonHead(a, b, SIMILAR_SPAN);
  const tailLimit = Math.min(shorter - head, SIMILAR_SPAN);
  let tail = 0;
  while (tail < tailLimit && a.charCodeAt(a.length - 1 - tail) === b.charCodeAt(b.length - 1 - tail)) tail++;
  return head + tail >= Math.min(Math.ceil(shorter * 0.6), SIMILAR_SPAN);
}

// Matches the new document against the shown one by texts: equal paragraphs first, then
// similar ones (changed in place); nothing at all matched is text possibly missed.
export function align(prev: readonly string[], next: readonly string[]): Plan {
  const m = prev.length;
  const n = next.length;
  const map: number[] = next.map(() => -1);
  let head = 0;
  while (head < m && head < n && prev[head] === next[head]) {
    map[head] = head;
    head++;
  }
  let tail = 0;
  while (tail < m - head && tail < n - head && prev[m - 1 - tail] === next[n - 1 - tail]) {
    map[n - 1 - tail] = m - 1 - tail;
    tail++;
  }
  const pm = m - head - tail;
  const nm = n - head - tail;
  let firstMatch = -1;
  if (pm > 0 && nm > 0 && pm * nm <= ALIGN_MAX_CELLS) {
    // Weighted longest common subsequence: 2 for an equal paragraph, 1 for a similar one.
    const width = nm + 1;
    const score = new Int32Array((pm + 1) * width);
    const weight = new Uint8Array(pm * nm);
    const at = (i: number, j: number) => score[i * width + j]!;
    for (let i = pm - 1; i >= 0; i--) {
      for (let j = nm - 1; j >= 0; j--) {
        const a = prev[head + i]!;
        const b = next[head + j]!;
        const w = a === b ? 2 : similar(a, b) ? 1 : 0;
        weight[i * nm + j] = w;
        let best = Math.max(at(i + 1, j), at(i, j + 1));
        if (w > 0) best = Math.max(best, at(i + 1, j + 1) + w);
        score[i * width + j] = best;
      }
    }
    let i = 0;
    let j = 0;
    while (i < pm && j < nm) {
      const here = at(i, j);
      const w = weight[i * nm + j]!;
      if (w > 0 && here === at(i + 1, j + 1) + w) {
        map[head + j] = head + i;
        if (firstMatch < 0) firstMatch = i;
        i++;
        j++;
      } else if (here === at(i + 1, j)) {
        i++;
      } else {
        j++;
      }
    }
  }
  let scrolled = 0;
  let missed = false;
  if (head === 0) {
    scrolled = firstMatch >= 0 ? firstMatch : pm;
    missed = firstMatch < 0 && tail === 0 && n > 0 && prev.some((s) => s !== "");
  }
  return { map, scrolled, missed };
}

// Places the new document by its paragraph numbers: a number shown already is that paragraph
// (changed in place, or not); of those that went away, the first ones went off the top, as many
// as the document says left it since the shown one (whose "s" is lastTop, null when it had
// none), and the others were taken back. More gone off the top than were shown: text was
// missed in between. prev: the numbers of the shown paragraphs.
export function placeByNumbers(
  prev: readonly (number | undefined)[],
  lastTop: number | null,
  placement: Placement,
): Plan {
  const at = new Map<number | undefined, number>();
  let firstKept = prev.length;
  prev.forEach((n, i) => at.set(n, i));
  const map = placement.p.map((n) => {
    const i = at.get(n) ?? -1;
    if (i >= 0 && i < firstKept) firstKept = i;
    return i;
  });
  const left = lastTop === null ? 0 : Math.max(0, placement.s - lastTop);
  const scrolled = Math.min(left, firstKept);
  return { map, scrolled, missed: left > scrolled };
}

// What a changed paragraph gained at its end, for the screen-reader log.
export function addedPart(before: string, after: string): string {
  return after.slice(commonHead(before, after, after.length)).trim();
}
