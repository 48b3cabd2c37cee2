// The main display as both protocols and the network manager reach it: it
// lives in a higher layer (display/), which the page's wiring hands over as
// one object.
import type { EstimateData } from "./estimate_data";

// What the display did with a record it was handed.
export type ContentsUpdateResult =
  | "added"
  | "added-iptalk"
  | "found"
  | "undoed"
  | "undoed-iptalk"
  | "inserted"
  | "ignored"
  | "illegal"
  | "dismissed"
  | "too-old";

export const CONTENTS_UPDATE_RESULT: readonly ContentsUpdateResult[] = [
  "added",
  "added-iptalk",
  "found",
  "undoed",
  "undoed-iptalk",
  "inserted",
  "ignored",
  "illegal",
  "dismissed",
  "too-old",
];

export interface MainDisplay {
  // Places each record in turn; one result per record, in their order.
  noticeMainMessages(records: EstimateData[]): ContentsUpdateResult[];
  // The history items of the last n records shown, newest first.
  getComplements(n: number): string[];
  // Whether the last caption leaves its paragraph open.
  isParagraphOpen(): boolean;
}
