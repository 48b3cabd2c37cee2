// The hand-over point of the Zoom feed: the main display passes each newly
// added caption. While no caption address is set the feed is off and answers
// nothing.
import type { ZoomResultList } from "./main_ordering";

export namespace ZoomManager {
  // Posts a newly added caption, run on from the last one or not.
  export function addMain(_message: string, _continueLine: boolean): ZoomResultList | undefined {
    return undefined;
  }

  // Posts the lines of a gross block.
  export function addGross(_lines: string[]): ZoomResultList | undefined {
    return undefined;
  }
}
