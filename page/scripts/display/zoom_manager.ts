// The hand-over point of the Zoom feed: the main display passes each newly
// added caption. While no caption address is set the feed is off and answers
// nothing.
import type { ZoomResultList } from "./main_ordering";

export namespace ZoomManager {
  export function addMain(message: string, continueLine: boolean): ZoomResultList | undefined {
    void message;
    void continueLine;
    return undefined;
  }

  export function addGross(lines: string[]): ZoomResultList | undefined {
    void lines;
    return undefined;
  }
}
