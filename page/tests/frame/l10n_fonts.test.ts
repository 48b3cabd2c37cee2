// Every language the page offers has an installed font that covers it;
// without one its labels are drawn as empty boxes.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { L10n } from "../../scripts/frame/l10n";

describe("the installed fonts", () => {
  const locales = L10n.getLocales().map((entry) => entry.locale);

  it("are asked for every language the page offers", () => {
    expect(locales).toEqual(expect.arrayContaining(["en", "ja", "th"]));
  });

  it.each(locales)("cover the language %s", (locale) => {
    const families = execFileSync("fc-list", [`:lang=${locale}`, "family"], { encoding: "utf8" }).trim();
    expect(
      families,
      `no installed font covers "${locale}" (fc-list :lang=${locale}); scripts/install-deps.sh installs one`,
    ).not.toBe("");
  });
});
