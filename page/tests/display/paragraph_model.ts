// The paragraphs that the main display shows for fragments in display
// order, from the fragments' own paragraph roles: a fragment runs on in the
// paragraph of the visible fragment before it unless that one ends its
// paragraph or this one heads a new one, and each further line of it starts
// a paragraph of its own. Taken-back fragments are not shown.
import { DisplayFragment } from "../../scripts/display/display_fragment";
import type { DisplayLog } from "../../scripts/display/display_log";
import { EstimateData } from "../../scripts/messaging/net/estimate_data";
import { NativeConst } from "../../scripts/messaging/net/native_const";

export function paragraphsOf(fragments: Iterable<DisplayFragment>): string[] {
  const out: string[] = [];
  let prev: DisplayFragment | undefined;
  for (const f of fragments) {
    if (!f.isVisible()) continue;
    const lines = f.cloneArrayOfIdAndLine().map((l) => l.line);
    if (prev !== undefined && !prev.isLastOfParagraph() && !f.isHeadOfNewParagraph()) {
      out[out.length - 1] += lines.shift()!;
    }
    out.push(...lines);
    prev = f;
  }
  return out;
}

export function fragmentsOf(log: DisplayLog): DisplayFragment[] {
  return Array.from({ length: log.length }, (_, i) => log.at(i)!);
}

// The paragraphs of native display messages with these bodies, one after
// the other.
export function paragraphsOfBodies(bodies: readonly string[]): string[] {
  return paragraphsOf(
    bodies.map(
      (content, i) =>
        new DisplayFragment(
          EstimateData.toEstimate({
            address: "10.0.0.1",
            receivedMsec: i,
            channel: 0,
            group: "A",
            sentTime: i,
            memberType: NativeConst.PORT0_TAVURO,
            contentType: NativeConst.TYPE_DISPLAY,
            flag: NativeConst.FLAG_NORMAL,
            length: content.length,
            content,
          }),
        ),
    ),
  );
}

// The paragraphs, as text, that a member knowing only the continue mark
// shows for native display messages with these bodies: a body ending in
// the mark runs on from the paragraph before unless that one ended, and
// ends its own only with an empty last line; any other body is a paragraph
// of its own. The marks it does not know show as nothing.
export function paragraphsByTheMarkAlone(bodies: readonly string[]): string[] {
  const out: string[] = [];
  let open = false;
  for (const body of bodies) {
    const continued = body.endsWith(NativeConst.IDENT_CONTINUE_LINE);
    const lines = (continued ? body.slice(0, -1) : body).replace(/\r\n?/g, "\n").split("\n");
    const visible = lines.map((l) => l.replace(/[\u200B\u2060]/g, ""));
    if (open && continued) out[out.length - 1] += visible.shift()!;
    out.push(...visible);
    open = continued && lines[lines.length - 1] !== "";
  }
  return out;
}
