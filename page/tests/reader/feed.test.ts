// Where the reader page takes an erased screen to start: only an index of one of the document's
// paragraphs counts; anything else the server might send means no erasure.
import { expect, it } from "vitest";
import { parseDocument } from "../../reader/feed";

it.each([
  ["an index in j", 1, 1],
  ["the last paragraph", 2, 2],
  ["none", -1, -1],
  ["beyond j", 3, -1],
  ["not whole", 1.5, -1],
  ["a text", "1", -1],
  ["missing", undefined, -1],
])("takes %s as the start of an erased screen: %j gives %i", (_case, e, erase) => {
  const doc = parseDocument(JSON.stringify({ c: 4, j: ["before", "", ""], s: 0, p: [0, 1, 2], e }));
  expect(doc?.erase).toBe(erase);
  expect(doc?.j).toEqual(["before", "", ""]);
});
