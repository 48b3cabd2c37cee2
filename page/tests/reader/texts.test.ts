// The reader page's words: every key its markup names is one the page has
// words for (in every language: the dictionaries' type holds that).
import { readFile } from "node:fs/promises";
import { expect, it } from "vitest";
import { isTextKey } from "../../reader/texts";

it("has words for every key the reader page's markup names", async () => {
  const html = await readFile(new URL("../../reader/index.html", import.meta.url), "utf8");
  const keys = Array.from(html.matchAll(/data-t(?:-label)?="([^"]*)"/g), (m) => m[1]!);
  expect(keys.length).toBeGreaterThan(30);
  expect(keys.filter((key) => !isTextKey(key))).toEqual([]);
});
