import type { DisplayFragment } from "../scripts/display/display_fragment";
import { MainOrdering, type MainOrderingPeers, type MainScreen } from "../scripts/display/main_ordering";
import { TimeOfDay } from "../scripts/messaging/time_of_day";
import { DAY0, fillingCaption, settleGarbage } from "./caption_records";
TimeOfDay.setLaunchTimeForTest(DAY0);
class NoScreen implements MainScreen {
  insertFragmentToPane(_position: number): void {}
  removeFragment(_fragment: DisplayFragment): void {}
  startScrollIfNecessary(): void {}
  getDivsAndSpans(): string[][] { return []; }
  getNumberOfLines(): number { return 5; }
}
const noFeeds: MainOrderingPeers = { loginTimestamp: () => undefined, isAllNewline: () => false, updateHttp: () => undefined, addZoomMain: () => undefined, addZoomGross: () => undefined, noticeZoomError: () => undefined };
const ordering = new MainOrdering(new NoScreen(), noFeeds);
for (let i = 0; i < 1000; i++) ordering.noticeMainMessages([fillingCaption(i)]);
settleGarbage();
const h0 = process.memoryUsage().heapUsed;
for (let i = 1000; i < 11000; i++) ordering.noticeMainMessages([fillingCaption(i)]);
settleGarbage();
const h1 = process.memoryUsage().heapUsed;
console.log(`JS heap per caption in the ordering: ${((h1 - h0) / 10000).toFixed(0)} bytes`);
