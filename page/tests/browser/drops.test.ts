// Drags that come from outside the page, as the web view hands them over:
// only text into a text field is left to the browser's own drop.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useBrowserFixture } from "./support/logged_in_page";

type Carried = "link" | "file" | "text";

interface Outcome {
  enter: boolean;
  over: boolean;
  dropEffect: string;
  drop: boolean;
}

// Dispatches dragenter, dragover and drop at the element `css`, carrying
// what a browser's link, a file manager's file or an editor's text carries;
// gives which of them the page cancelled and the drop effect it chose.
function dragOnto(page: Page, css: string, carried: Carried): Promise<Outcome> {
  return page.evaluate(
    ({ css, carried }) => {
      const data = new DataTransfer();
      if (carried === "link") {
        data.setData("text/uri-list", "http://10.213.0.2/page.html");
        data.setData("text/plain", "http://10.213.0.2/page.html");
      } else if (carried === "file") {
        data.items.add(new File(["<p>a page</p>"], "page.html", { type: "text/html" }));
      } else {
        data.setData("text/plain", "some words");
      }
      const target = document.querySelector(css)!;
      const fire = (type: string): boolean => {
        const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data });
        target.dispatchEvent(event);
        return event.defaultPrevented;
      };
      const enter = fire("dragenter");
      const over = fire("dragover");
      const dropEffect = data.dropEffect;
      return { enter, over, dropEffect, drop: fire("drop") };
    },
    { css, carried },
  );
}

const REFUSED: Outcome = { enter: true, over: true, dropEffect: "none", drop: true };
const LEFT_TO_THE_FIELD: Outcome = { enter: false, over: false, dropEffect: "none", drop: false };

describe("drops from outside the page", () => {
  const fixture = useBrowserFixture();
  // Synthetic drag events have no default action: one page serves every case.
  let page: Page | undefined;
  const started = async (): Promise<Page> => (page ??= await fixture().open({}, { width: 1000, height: 700 }));

  it.each<[string, Carried, string, Outcome]>([
    ["a link onto the main display", "link", "#main-scrollview-container", REFUSED],
    ["a file onto the main display", "file", "#main-scrollview-container", REFUSED],
    ["text onto the main display", "text", "#main-scrollview-container", REFUSED],
    ["text onto the chat log", "text", "#chat-log", REFUSED],
    ["text onto a pane's title bar", "text", "#monitor-titlebar", REFUSED],
    ["a file onto the input line", "file", "#input-1", REFUSED],
    ["text onto the input line", "text", "#input-1", LEFT_TO_THE_FIELD],
    ["a link onto the input line, as its text", "link", "#input-1", LEFT_TO_THE_FIELD],
    ["text onto the chat input", "text", "#chat-input", LEFT_TO_THE_FIELD],
  ])("%s", async (_what, carried, css, expected) => {
    expect(await dragOnto(await started(), css, carried)).toEqual(expected);
  });
});
