// The language the reader page starts with: the browser's, unless it names
// no language.
import { describe, expect, it } from "vitest";
import { languageOfBrowser } from "../../scripts/display/http_server_controls";

describe("the browser's language for the reader page", () => {
  it.each([
    ["en-US", "en-US"],
    ["ja", "ja"],
    ["zh-Hant-TW", "zh-Hant-TW"],
    ["fil", "fil"],
    // What a system set to no language gives its web view, and other codes that name none.
    ["C", ""],
    ["POSIX", ""],
    ["und", ""],
    ["en_US", ""],
    ["C.UTF-8", ""],
    ["", ""],
  ])("%j gives %j", (code, language) => {
    expect(languageOfBrowser(code)).toBe(language);
  });
});
